import QtQuick
import QtTest
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "Navigation"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component {
        id: navigableComponent
        Item {
            property alias nav: nav
            property alias target: target
            property var log: []
            NavigableItem {
                id: nav
                x: 20; y: 20; width: 100; height: 40
                onNavigatedAway: parent.log.push("navigatedAway:" + target.activeFocus)
                onTab: parent.log.push("tab")
                onBackTab: parent.log.push("backTab")
                onLeftKey: parent.log.push("left")
                onRightKey: parent.log.push("right")
                onUpKey: parent.log.push("up")
                onDownKey: parent.log.push("down")
                onKeyboardClicked: (keyboardNav) => parent.log.push("keyboardClicked:" + keyboardNav)
            }
            Rectangle { id: target; x: 200; y: 20; width: 50; height: 50; focus: false }
        }
    }

    Component { id: parentComponent; Item { width: 100; height: 40 } }
    Component { id: focusBorderComponent; FocusBorder {} }
    Component { id: insetComponent; InsetFocusBorder {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_keyMovesFocusThenSignals_data() {
        return [
            { tag: "tab", key: Qt.Key_Tab, modifiers: Qt.NoModifier, property: "tabItem", signal: "tab" },
            { tag: "backtab", key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier, property: "backTabItem", signal: "backTab" },
            { tag: "left", key: Qt.Key_Left, modifiers: Qt.NoModifier, property: "leftItem", signal: "left" },
            { tag: "right", key: Qt.Key_Right, modifiers: Qt.NoModifier, property: "rightItem", signal: "right" },
            { tag: "up", key: Qt.Key_Up, modifiers: Qt.NoModifier, property: "upItem", signal: "up" },
            { tag: "down", key: Qt.Key_Down, modifiers: Qt.NoModifier, property: "downItem", signal: "down" }
        ]
    }
    // The neighbour has the focus already when navigatedAway arrives, and the
    // key's own signal comes last.
    function test_keyMovesFocusThenSignals(data) {
        var host = createTemporaryObject(navigableComponent, testCase)
        host.nav[data.property] = host.target
        host.nav.forceActiveFocus()
        keyClick(data.key, data.modifiers)
        compare(host.log, ["navigatedAway:true", data.signal])
        verify(host.target.activeFocus)
    }

    function test_keyWithoutNeighbourOnlySignals() {
        var host = createTemporaryObject(navigableComponent, testCase)
        host.nav.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        compare(host.log, ["tab"])
        verify(host.nav.activeFocus)
    }

    function test_invisibleNeighbourLogsAndStays() {
        var host = createTemporaryObject(navigableComponent, testCase)
        host.target.visible = false
        host.nav.tabItem = host.target
        host.nav.forceActiveFocus()
        qmlTestHost.captureLog()
        keyClick(Qt.Key_Tab)
        compare(host.log, ["tab"])
        verify(host.nav.activeFocus)
        compare(qmlTestHost.logCount("navigable item error, item is not visible"), 1)
        keyClick(Qt.Key_Tab)
        compare(host.log, ["tab", "tab"])
        compare(qmlTestHost.logCount("navigable item error, item is not visible"), 2)
    }

    function test_activationKeys_data() {
        return [
            { tag: "return", key: Qt.Key_Return, log: ["keyboardClicked:true"] },
            { tag: "space", key: Qt.Key_Space, log: ["keyboardClicked:true"] },
            { tag: "keypad enter", key: Qt.Key_Enter, log: [] },
            { tag: "letter", key: Qt.Key_A, log: [] }
        ]
    }
    function test_activationKeys(data) {
        var host = createTemporaryObject(navigableComponent, testCase)
        host.nav.forceActiveFocus()
        keyClick(data.key)
        compare(host.log, data.log)
    }

    function test_focusBorderFollowsActiveFocus() {
        var host = createTemporaryObject(navigableComponent, testCase)
        verify(!host.nav.focusBorder.visible)
        host.nav.forceActiveFocus()
        verify(host.nav.focusBorder.visible)
        compare(host.nav.focusBorder.z, 100)
        compare(host.nav.focusBorder.width, 100 + 2 * 6)
        compare(host.nav.focusBorder.height, 40 + 2 * 6)
        host.nav.showFocusBorder = false
        verify(!host.nav.focusBorder.visible)
        host.nav.showFocusBorder = true
        host.target.forceActiveFocus()
        verify(!host.nav.focusBorder.visible)
    }

    function test_marginTruncatesAtScale125() {
        qmlTestHost.setScreen(120, 1)
        var host = createTemporaryObject(navigableComponent, testCase)
        compare(host.nav.margin, 7)
        compare(host.nav.sideMargin, 7)
        host.nav.margin = -3
        compare(host.nav.focusBorder.width, 100 - 6)
    }

    function test_focusBorderRings_data() {
        return [
            { tag: "100 wide at 1.5", dpi: 144, width: 109, border: 3, innerWidth: 103, innerBorder: 2, radius: 6, innerRadius: 4.5 },
            { tag: "100 wide at 1", dpi: 96, width: 106, border: 2, innerWidth: 102, innerBorder: 1, radius: 4, innerRadius: 3 }
        ]
    }
    function test_focusBorderRings(data) {
        qmlTestHost.setScreen(data.dpi, 1)
        var holder = createTemporaryObject(parentComponent, testCase)
        var ring = createTemporaryObject(focusBorderComponent, holder)
        compare(ring.width, data.width)
        compare(ring.border.width, data.border)
        compare(ring.innerRing.width, data.innerWidth)
        compare(ring.innerRing.border.width, data.innerBorder)
        compare(ring.radius, data.radius)
        compare(ring.innerRing.radius, data.innerRadius)
        compare(ring.border.color, "#008fff")
        compare(ring.innerRing.border.color, "#ffffff")
        // Centred on the parent (to the pixel).
        fuzzyCompare(ring.x + ring.width / 2, 50, 0.5)
    }

    function test_insetFocusBorderRings() {
        qmlTestHost.setScreen(96, 1)
        var holder = createTemporaryObject(parentComponent, testCase)
        var ring = createTemporaryObject(insetComponent, holder)
        compare([ring.width, ring.height], [94, 34])
        compare([ring.blueRing.width, ring.blueRing.height], [92, 32])
        compare([ring.innerWhiteRing.width, ring.innerWhiteRing.height], [86, 26])
        compare([ring.radius, ring.blueRing.radius, ring.innerWhiteRing.radius], [5, 4, 3])
        compare([ring.border.width, ring.blueRing.border.width, ring.innerWhiteRing.border.width], [1, 4, 1])
        compare(ring.blueRing.border.color, "#008fff")
    }
}
