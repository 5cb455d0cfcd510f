import QtQuick
import QtTest
import "qrc:/qml"

// The modal message box outside both windows: answers by its buttons only.
Item {
    id: harness
    width: 800
    height: 600

    property var korvoWindow: null
    property var calls: []

    NewModalMessageBox { id: box; anchors.fill: parent; visible: false }

    TestCase {
        name: "NewModalMessageBoxNoWindow"
        when: windowShown

        function test_buttonsOnly() {
            keyboardShortcutHelper.clear()
            keyboardShortcutHelperCallWindow.clear()
            box.buttons = ["Cancel", "OK"]
            box.show(function (i) { harness.calls = harness.calls.concat([i]) })
            wait(300)
            compare(keyboardShortcutHelper.stackSize + keyboardShortcutHelperCallWindow.stackSize, 0)
            keyboardShortcutHelper.pressEscape()
            keyboardShortcutHelperCallWindow.pressEnter()
            verify(box.visible)
            waitForItemPolished(box.buttonRow)
            mouseClick(box.buttonRepeater.itemAt(1).button.plate)
            verify(!box.visible)
            compare(harness.calls, [1])
        }
    }
}
