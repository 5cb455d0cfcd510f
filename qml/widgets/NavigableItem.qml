import QtQuick
import "../Commons"

// A transparent item that hands the active focus to its neighbours on Tab,
// Back-Tab and the arrow keys, reports each of these keys, turns Return and
// Space into `keyboardClicked(true)` and shows a focus border while it has
// the active focus.
Rectangle {
    id: root

    property Item tabItem: null
    property Item backTabItem: null
    property Item leftItem: null
    property Item rightItem: null
    property Item upItem: null
    property Item downItem: null
    property int margin: 6 * ScreenRM.scale
    property int sideMargin: margin
    property bool showFocusBorder: true
    property alias focusBorder: focusBorder

    signal keyboardClicked(bool keyboardNav)
    signal navigatedAway()
    signal tab()
    signal backTab()
    signal upKey()
    signal downKey()
    signal leftKey()
    signal rightKey()

    color: "transparent"

    // An invisible neighbour never takes the focus; the key's own signal is
    // still emitted by the caller so the screen can react.
    function __moveTo(target) {
        if (!target)
            return
        if (!target.visible) {
            console.debug("navigable item error, item is not visible")
            return
        }
        target.forceActiveFocus()
        root.navigatedAway()
    }

    Keys.onTabPressed: (event) => { event.accepted = true; __moveTo(tabItem); root.tab() }
    Keys.onBacktabPressed: (event) => { event.accepted = true; __moveTo(backTabItem); root.backTab() }
    Keys.onLeftPressed: (event) => { event.accepted = true; __moveTo(leftItem); root.leftKey() }
    Keys.onRightPressed: (event) => { event.accepted = true; __moveTo(rightItem); root.rightKey() }
    Keys.onUpPressed: (event) => { event.accepted = true; __moveTo(upItem); root.upKey() }
    Keys.onDownPressed: (event) => { event.accepted = true; __moveTo(downItem); root.downKey() }
    Keys.onReturnPressed: (event) => { event.accepted = true; root.keyboardClicked(true) }
    Keys.onSpacePressed: (event) => { event.accepted = true; root.keyboardClicked(true) }

    FocusBorder {
        id: focusBorder
        height: root.height + 2 * root.margin
        width: root.width + 2 * root.sideMargin
        visible: root.showFocusBorder && root.activeFocus
        z: 100
    }
}
