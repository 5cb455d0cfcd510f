import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "PointingToolTip"
    when: windowShown
    width: 600
    height: 300
    visible: true

    // A button the tooltip belongs to, placed by the test.
    Component {
        id: buttonComponent
        Rectangle {
            y: 150
            width: 20; height: 20
            property alias tip: tip
            PointingToolTip { id: tip; text: "Back" }
        }
    }

    // A main window whose screen position is that of the test's window.
    Component {
        id: windowComponent
        QtObject {
            property real x: testCase.mapToGlobal(0, 0).x - testCase.mapToItem(null, 0, 0).x
            signal sigClosePopups()
        }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function inWindowAt(x) {
        var button = windowScopes.create(buttonComponent, testCase,
                                         { korvoWindow: createTemporaryObject(windowComponent, testCase) })
        button.x = x
        return button
    }

    function windowX(item) {
        return item.mapToItem(null, 0, 0).x
    }

    function test_pointsUpAtZero() {
        var tip = createTemporaryObject(buttonComponent, testCase, { x: 300 }).tip
        tip.visible = true
        tryCompare(tip, "opened", true)
        verify(tip.pointsDown, "placed above its item by default")
        compare(tip.arrow.state, "downArrow")
        compare(tip.innerArrow.state, "downArrow")
        tip.y = 0
        verify(!tip.pointsDown)
        compare(tip.arrow.state, "upArrow")
        compare(tip.innerArrow.state, "upArrow")
        compare(tip.arrow.y, -5)
    }

    function test_textWidths_data() {
        return [
            { tag: "empty", text: "", width: 10 },
            { tag: "long", text: "Go back to the list of conversations and close this panel for now", width: 188 }
        ]
    }

    function test_textWidths(data) {
        var tip = createTemporaryObject(buttonComponent, testCase, { x: 300 }).tip
        tip.text = data.text
        tip.visible = true
        tryCompare(tip, "opened", true)
        compare(tip.textItem.width, data.width)
        if (data.text !== "")
            verify(tip.textItem.lineCount > 1, "wrapped")
    }

    function test_leftEdgeNudge() {
        var button = inWindowAt(10)
        var tip = button.tip
        tip.visible = true
        tryCompare(tip, "opened", true)
        var xshift = Math.max(12, windowX(button) + button.width / 2 - windowX(tip.bubble))
        compare(tip.leftNudge, Math.trunc(xshift - tip.leftMargin))
        button.destroy()
    }

    function test_cappedNudge() {
        var button = inWindowAt(testCase.width - 22)
        var tip = button.tip
        tip.text = "Close the panel"
        tip.visible = true
        tryCompare(tip, "opened", true)
        verify(windowX(tip.bubble) + tip.bubble.width / 2 < windowX(button) + 10, "pushed left by the window edge")
        compare(tip.leftNudge, Math.trunc(tip.bubble.width - 22))
        button.destroy()
    }

    function test_centredNudge() {
        var button = inWindowAt(290)
        var tip = button.tip
        tip.visible = true
        tryCompare(tip, "opened", true)
        compare(tip.leftNudge, tip.baseNudge)
        compare(tip.baseNudge, Math.trunc(tip.width / 2 - 8 - 2))
        button.destroy()
    }

    function test_baseNudgeWithoutMainWindow() {
        var button = windowScopes.create(buttonComponent, testCase, {}, ["korvoWindow"])
        button.x = 10
        var tip = button.tip
        tip.visible = true
        tryCompare(tip, "opened", true)
        compare(tip.leftNudge, Math.trunc(tip.width / 2 - 8 - 2))
        tip.visible = false
        tryCompare(tip, "visible", false)
        tip.text = "A longer text for the call window"
        tip.visible = true
        tryCompare(tip, "opened", true)
        compare(tip.leftNudge, Math.trunc(tip.width / 2 - 8 - 2), "follows the width")
        button.destroy()
    }
}
