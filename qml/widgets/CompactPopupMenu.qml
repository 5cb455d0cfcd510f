import QtQuick
import QtQuick.Controls.Basic
import com.korvo.interfaces 1.0
import "../Commons"

// The small popup menu: one compact row per entry of `menuItems`, as wide as
// its widest label, scrolling above 130 units, optionally held inside a
// bounding item. A choice is posted as `menuItemClicked` and arrives after
// the click, before the 50 ms closing fade ends with `closed()`.
Popup {
    id: root

    property var menuItems: undefined
    // Capped at 130 units; the menu scrolls while the cap is in force.
    property real calculatedHeight: scrollingMode ? __availableHeight : __neededHeight
    property bool scrollingMode: __availableHeight < __neededHeight
    readonly property real __neededHeight: __rowsHeight(menuRepeater.count, ScreenRM.scale) + 16 * ScreenRM.scale
    readonly property real __availableHeight: 130 * ScreenRM.scale
    property var bottomBounds: undefined
    property bool manualPosition: false
    property int subMenuWidth: 0
    property bool anchorRight: false
    property bool anchorLeft: false
    property int rightMarginFromParent: 8
    property var lastSubMenu: undefined
    property string menuSelectionId: ""
    property bool stealsFocus: false
    property int bottomBuffer: 10 * ScreenRM.scale
    property bool closed: true

    property alias menuRepeater: menuRepeater
    property alias menuFlickable: menuFlickable
    property alias mainRect: mainRect
    property alias scrollBar: scrollBar

    signal menuItemClicked(string item, point gpos, int subMenuState)

    width: 100 * ScreenRM.scale
    height: calculatedHeight
    padding: 0
    focus: stealsFocus
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    visible: false
    x: anchorRight ? -width
                   : (anchorLeft ? 0 : Math.round(((parent ? parent.width : 0) - width) / 2)
                                       - (width / 2 + rightMarginFromParent) * ScreenRM.scale)
    y: 0
    background: Rectangle { color: "transparent"; border.color: "transparent" }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; duration: 50 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; duration: 50 } }

    onOpened: closed = false
    onClosed: closed = true
    onHeightChanged: calculateY()
    onWidthChanged: calculateX()
    onVisibleChanged: {
        if (!visible)
            return
        calculateY()
        calculateX()
        if (stealsFocus)
            forceActiveFocus()
    }

    // The column's height: every row is a compact one, the next whole pixel
    // up from 30 units. Counted rather than read from the column, which is
    // laid out only while shown.
    function __rowsHeight(count, scale) {
        return count * Math.ceil(30 * scale)
    }

    function toggle() {
        if (closed)
            open()
        else
            close()
    }

    function __row(index) {
        return index >= 0 && index < menuRepeater.count ? menuRepeater.itemAt(index) : null
    }

    function focusFirstItem() {
        var row = __row(0)
        if (row)
            row.forceActiveFocus()
    }

    function __focusRow(index) {
        var row = __row(index)
        if (!row)
            return
        row.forceActiveFocus()
        scrollToItem(index)
    }

    function goUp(currentIndex) {
        __focusRow(currentIndex <= 0 ? menuRepeater.count - 1 : currentIndex - 1)
    }

    function goDown(currentIndex) {
        __focusRow(currentIndex >= menuRepeater.count - 1 ? 0 : currentIndex + 1)
    }

    function scrollToItem(itemIndex) {
        var row = __row(itemIndex)
        if (!scrollingMode || !row || !menuFlickable)
            return
        var top = row.y + 8 * ScreenRM.scale
        var bottom = top + row.height
        if (top < menuFlickable.contentY)
            menuFlickable.contentY = Math.max(0, top - 10 * ScreenRM.scale)
        else if (bottom > menuFlickable.contentY + menuFlickable.height)
            menuFlickable.contentY = Math.min(menuFlickable.contentHeight - menuFlickable.height,
                                              bottom - menuFlickable.height + 10 * ScreenRM.scale)
    }

    function __parentIsLoader() {
        return !!parent && parent.toString().indexOf("QQuickLoader") === 0
    }

    function calculateY() {
        if (height === 0)
            return
        if (__parentIsLoader() && typeof korvoWindow !== "undefined") {
            if (bottomBounds !== undefined) {
                var global = parent.mapToGlobal(x, y)
                if (Math.abs(global.y - korvoWindow.y) > bottomBounds.height - height - bottomBuffer)
                    y = y - height
            }
            return
        }
        if (bottomBounds === undefined || !parent) {
            if (!manualPosition)
                y = 0
            return
        }
        var top = Math.abs(parent.mapFromItem(bottomBounds, 0, 0).y)
        if (top > bottomBounds.height - height - bottomBuffer) {
            y = parent.height - height
            var below = bottomBounds.height - top
            if (below < parent.height + bottomBuffer)
                y = y - ((parent.height + bottomBuffer) - below)
        } else if (!manualPosition) {
            y = 0
        }
    }

    function calculateX() {
        if (width === 0 || !__parentIsLoader() || bottomBounds === undefined)
            return
        var total = width + subMenuWidth
        var left = parent.mapToItem(bottomBounds, x, y).x
        var room = Math.abs(bottomBounds.width - left)
        if (room < total)
            x = subMenuWidth !== 0 ? x - (total - room) : x - width
    }

    // Posts the choice and, for a row without sub-menu, closes at once.
    function __activate(menuItemId, hasSubMenu, subMenuState) {
        var gpos = mainRect.mapToItem(null, mainRect.width - 3, 0)
        __pending = { item: String(menuItemId), gpos: Qt.point(gpos.x, gpos.y), state: subMenuState }
        Qt.callLater(__emitPending)
        if (!hasSubMenu)
            close()
    }

    // Several posts before the event loop runs are merged into one emission
    // carrying the last values.
    property var __pending: null
    function __emitPending() {
        var pending = __pending
        __pending = null
        if (pending)
            menuItemClicked(pending.item, pending.gpos, pending.state)
    }

    Connections {
        target: typeof korvoWindow !== "undefined" ? korvoWindow
                                                   : (typeof audioVideoWall !== "undefined" ? audioVideoWall : null)
        ignoreUnknownSignals: true
        function onSigClosePopups() { root.close() }
    }

    contentItem: Item {
        MouseArea {
            anchors.fill: parent
            onWheel: (wheel) => { wheel.accepted = true }
        }

        Rectangle {
            id: shadowRect
            width: root.width
            height: root.height
            color: Branding.palette_ftr_p2
            radius: 4 * ScreenRM.scale
            opacity: 1.0
        }

        Rectangle {
            id: mainRect
            width: root.width
            height: root.height
            color: Branding.palette_ftr_p10
            clip: true

            Flickable {
                id: menuFlickable
                width: mainRect.width
                height: root.height
                interactive: root.scrollingMode
                // The column's padding above and below counts, so the last
                // row can be scrolled fully into view.
                contentHeight: menuItemsCol.height + 16 * ScreenRM.scale
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    id: scrollBar
                    active: root.scrollingMode
                    policy: root.scrollingMode ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Column {
                    id: menuItemsCol
                    y: 8 * ScreenRM.scale
                    width: menuFlickable.width

                    Repeater {
                        id: menuRepeater
                        model: root.menuItems
                        MessageAreaInsertMenuItem {
                            mini: true
                            title: model.description
                            subMenu: model.menuItemSubMenu
                            showSep: model.showSeperator !== undefined ? model.showSeperator : false
                            iconImg: model.iconImgName !== undefined ? model.iconImgName : ""
                            selected: model.selectedItem !== undefined ? model.selectedItem : ""
                            disabled: model.disabledItem !== undefined ? model.disabledItem : ""
                            warning: model.isWarning !== undefined ? model.isWarning : false
                            showMenuCheck: root.menuSelectionId === model.menuItemId

                            onExpandWidth: (expandedWidth) => {
                                if (expandedWidth > root.width)
                                    root.width = expandedWidth
                            }
                            onUpKey: root.goUp(index)
                            onDownKey: root.goDown(index)
                            function clickAction(subMenuState) {
                                root.__activate(model.menuItemId, subMenuIndicator, subMenuState)
                            }

                            onKeyboardClicked: clickAction(KorvoReactionItem.NONE)
                            onClicked: (subMenuState) => clickAction(subMenuState)
                            onUpdateLastSubMenu: (subMenu) => { root.lastSubMenu = subMenu }
                            onCloseLastSubMenu: {
                                if (root.lastSubMenu !== undefined)
                                    root.lastSubMenu.close()
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            width: root.width
            height: root.height
            color: "transparent"
            border.width: 1 * ScreenRM.scale
            border.color: Branding.palette_ftr_p6
            radius: shadowRect.radius
        }
    }
}
