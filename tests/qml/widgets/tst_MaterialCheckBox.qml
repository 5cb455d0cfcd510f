import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "MaterialCheckBox"
    when: windowShown
    width: 400
    height: 200
    visible: true

    Component {
        id: boxComponent
        Item {
            width: 300; height: 100
            property alias box: box
            property var log: []
            property int returnsSeen: 0
            Keys.onReturnPressed: (event) => { returnsSeen++; event.accepted = false }
            MaterialCheckBox {
                id: box
                width: 300
                label: "Use the camera"
                onValueChanged: (button, value) => parent.log.push({ same: button === box, value: value })
            }
        }
    }
    Component {
        id: checkedComponent
        Item {
            width: 300; height: 100
            property alias box: box
            property var log: []
            MaterialCheckBox {
                id: box
                width: 300
                checked: true
                onValueChanged: (button, value) => parent.log.push({ same: button === box, value: value })
            }
        }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_createdCheckedShowsAtOnce() {
        var holder = createTemporaryObject(checkedComponent, testCase)
        compare(holder.log.length, 1)
        verify(holder.log[0].same)
        compare(holder.log[0].value, true)
        compare(holder.box.getState(), "on")
        compare(holder.box.box.name, "check-square")
        compare(holder.box.cover.width, 0)
    }

    function test_createdUncheckedReportsOff() {
        var holder = createTemporaryObject(boxComponent, testCase)
        compare(holder.log.length, 1)
        compare(holder.log[0].value, false)
        compare(holder.box.box.name, "square")
        verify(!holder.box.cover.visible)
    }

    // Off to on: the filled square at once, the cover shrinking over 150 ms.
    function test_wipe() {
        var holder = createTemporaryObject(boxComponent, testCase)
        mouseClick(holder.box, 5, 8)
        compare(holder.box.box.name, "check-square")
        verify(holder.box.cover.visible)
        compare(holder.box.checked, true)
        compare(holder.log[holder.log.length - 1].value, true)
        wait(75)
        var width = holder.box.cover.width
        verify(width > 1 && width < 13, "cover at " + width + " part way through")
        tryCompare(holder.box.cover, "width", 0, 500)
    }

    function test_secondClickDuringWipeEndsOffAtOnce() {
        var holder = createTemporaryObject(boxComponent, testCase)
        mouseClick(holder.box, 5, 8)
        wait(40)
        mouseClick(holder.box, 5, 8)
        compare(holder.box.getState(), "off")
        compare(holder.box.box.name, "square")
        verify(!holder.box.cover.visible)
        compare(holder.box.checked, false)
    }

    function test_hiddenChangesAreInstant() {
        var holder = createTemporaryObject(boxComponent, testCase)
        holder.box.visible = false
        compare(holder.box.transitionSpeed, 0)
        holder.box.forceState("on")
        compare(holder.box.cover.width, 0)
    }

    function test_noAnimationWindow() {
        var holder = createTemporaryObject(boxComponent, testCase)
        holder.box.forceStateNoAnimation("on")
        compare(holder.box.cover.width, 0)
        mouseClick(holder.box, 5, 8)
        mouseClick(holder.box, 5, 8)
        compare(holder.box.cover.width, 0, "clicks inside the window apply at once")
        wait(550)
        mouseClick(holder.box, 5, 8)
        wait(200)
        mouseClick(holder.box, 5, 8)
        verify(holder.box.cover.width > 0, "animated again after 500 ms")
    }

    function test_keys_data() {
        return [
            { tag: "return with focus", key: Qt.Key_Return, focus: true, state: "on" },
            { tag: "enter with focus", key: Qt.Key_Enter, focus: true, state: "on" },
            { tag: "space with focus", key: Qt.Key_Space, focus: true, state: "off" },
            { tag: "return without focus", key: Qt.Key_Return, focus: false, state: "off" }
        ]
    }
    function test_keys(data) {
        var holder = createTemporaryObject(boxComponent, testCase)
        if (data.focus)
            holder.box.forceActiveFocus()
        else
            holder.forceActiveFocus()
        keyClick(data.key)
        compare(holder.box.getState(), data.state)
        if (data.key === Qt.Key_Return)
            compare(holder.returnsSeen, 1, "Return travels on to the parent")
    }

    function test_laterWritesOfCheckedChangeNothing() {
        var holder = createTemporaryObject(boxComponent, testCase)
        holder.box.checked = true
        compare(holder.box.getState(), "off")
        compare(holder.box.box.name, "square")
        compare(holder.log.length, 1)
        holder.box.offColor = "red"
        compare(holder.box.box.color, holder.box.onColor)
    }
}
