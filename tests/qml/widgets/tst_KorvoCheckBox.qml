import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "KorvoCheckBox"
    when: windowShown
    width: 500
    height: 300
    visible: true

    Component {
        id: formComponent
        Item {
            width: 400; height: 200
            property bool stored: false
            property alias box: box
            property alias next: next
            KorvoCheckBox { id: box; width: 300; text: "Remember me"; checked: parent.stored }
            TextInput { id: next; y: 150; width: 100; height: 20 }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function spy(target, name) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
    }

    function test_activation_data() {
        return [
            { tag: "mouse", action: "mouse", clicked: 1, pressed: 0 },
            { tag: "space", action: Qt.Key_Space, clicked: 1, pressed: 0 },
            { tag: "return", action: Qt.Key_Return, clicked: 0, pressed: 1 },
            { tag: "enter", action: Qt.Key_Enter, clicked: 0, pressed: 1 }
        ]
    }
    function test_activation(data) {
        var form = createTemporaryObject(formComponent, testCase)
        var box = form.box
        var clicked = spy(box, "clicked")
        var pressed = spy(box, "pressed")
        box.forceActiveFocus()
        if (data.action === "mouse")
            mouseClick(box.checkBox)
        else
            keyClick(data.action)
        compare([clicked.count, pressed.count], [data.clicked, data.pressed])
        compare(box.checked, true)
        compare(box.checkBox.checked, true, "the drawn box shows the value")
        verify(box.checkMark.visible)
        var signalled = data.clicked ? clicked : pressed
        compare(signalled.signalArguments[0][0], true)
    }

    function test_labelClickDoesNotToggle() {
        var box = createTemporaryObject(formComponent, testCase).box
        mouseClick(box.labelItem, box.labelItem.width - 5, 5)
        compare(box.checked, false)
    }

    function test_bindingReplacedByFirstToggle() {
        var form = createTemporaryObject(formComponent, testCase)
        form.stored = true
        compare(form.box.checked, true)
        mouseClick(form.box.checkBox)
        compare(form.box.checked, false)
        form.stored = false
        form.stored = true
        compare(form.box.checked, false, "the holder's binding is gone")
    }

    function test_writeAfterKeyboardToggleClearsTheMark() {
        var box = createTemporaryObject(formComponent, testCase).box
        box.forceActiveFocus()
        keyClick(Qt.Key_Return)
        verify(box.checkMark.visible)
        box.checked = false
        verify(!box.checkMark.visible)
        mouseClick(box.checkBox)
        box.checked = false
        verify(!box.checkBox.checked, "the drawn box follows writes after a mouse toggle too")
    }

    function test_focusBorderOnlyWithActiveFocus() {
        var form = createTemporaryObject(formComponent, testCase)
        form.next.forceActiveFocus()
        verify(!form.box.focusBorder.visible)
        form.box.forceActiveFocus()
        verify(form.box.focusBorder.visible)
        form.next.forceActiveFocus()
        verify(!form.box.focusBorder.visible)
    }

    function test_disabledTakesNothing() {
        var box = createTemporaryObject(formComponent, testCase).box
        box.forceActiveFocus()
        box.enabled = false
        mouseClick(box.checkBox)
        keyClick(Qt.Key_Return)
        compare(box.checked, false)
    }

    function test_tabNavigation() {
        var form = createTemporaryObject(formComponent, testCase)
        form.box.tabNavigation = form.next
        form.box.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(form.next.activeFocus)
    }

    function test_longLabelGrowsTheControl() {
        var box = createTemporaryObject(formComponent, testCase).box
        var oneLine = box.height
        box.text = "A recovery key that has been written down and stored somewhere safe, away from this computer, "
                   + "is the only way back in"
        verify(box.labelItem.lineCount > 1)
        compare(box.height, box.labelItem.height)
        verify(box.height > oneLine)
        fuzzyCompare(box.checkBox.y + box.checkBox.height / 2, box.labelItem.height / 2, 1)
    }
}
