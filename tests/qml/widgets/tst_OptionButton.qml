import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "OptionButton"
    when: windowShown
    width: 500
    height: 200
    visible: true

    Component {
        id: rowComponent
        Item {
            width: 400; height: 100
            property alias row: row
            OptionButton { id: row; text: "Use the relay" }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_labelPaddingTruncates() {
        qmlTestHost.setScreen(120, 1)
        var row = createTemporaryObject(rowComponent, testCase).row
        compare(row.labelPadding, 37)
        compare(row.label.x, 37)
        compare(row.width, 400)
        compare(row.height, 75)
    }

    function test_clickRelayedOnce() {
        var row = createTemporaryObject(rowComponent, testCase).row
        var clicked = createTemporaryObject(spyComponent, testCase, { target: row, signalName: "clicked" })
        mouseClick(row.switchButton)
        compare(clicked.count, 1)
        compare(row.checked, true)
        mouseClick(row.label)
        mouseClick(row, 200, 30)
        compare(clicked.count, 1, "only the switch takes the mouse")
    }

    function test_ownEnabledFlag() {
        var row = createTemporaryObject(rowComponent, testCase).row
        var clicked = createTemporaryObject(spyComponent, testCase, { target: row, signalName: "clicked" })
        row.enabled = false
        verify(!row.switchButton.enabled)
        mouseClick(row.switchButton)
        compare(clicked.count, 0)
        row.forceState = "on"
        mouseClick(row.switchButton)
        compare(clicked.count, 1, "a held switch still takes clicks")
    }

    function test_labelAnchoredToSwitch() {
        var row = createTemporaryObject(rowComponent, testCase).row
        row.anchorLabelToSwitch = true
        compare(row.label.x + row.label.width, row.switchButton.x - 8)
        compare(row.switchButton.x + row.switchButton.width, 400 - 30)
    }

    function test_separator() {
        var row = createTemporaryObject(rowComponent, testCase).row
        verify(!row.separator.visible)
        row.showSeparator = true
        verify(row.separator.visible)
        compare(row.separator.width, 400)
        compare(row.separator.y, 0)
    }
}
