import QtQuick
import QtTest
import "qrc:/qml"

// The modal message box in the call window: its own shortcut object, no
// main-window services.
Item {
    id: audioVideoWall
    width: 1024
    height: 768

    // The test host publishes a main window to every file; the call window
    // cannot reach one.
    property var korvoWindow: null
    property var calls: []
    function fn() { return function () { audioVideoWall.calls = audioVideoWall.calls.concat([Array.prototype.slice.call(arguments)]) } }

    NewModalMessageBox { id: box; anchors.fill: parent; visible: false }

    TestCase {
        name: "NewModalMessageBoxCallWindow"
        when: windowShown

        function init() {
            keyboardShortcutHelper.clear()
            keyboardShortcutHelperCallWindow.clear()
            audioVideoWall.calls = []
            box.callback = undefined
            box.closeMessageBox()
            box.buttons = ["Cancel", "OK"]
            box.textFormat = Text.PlainText
        }

        function showAndRegister() {
            box.show(audioVideoWall.fn())
            tryVerify(function () { return keyboardShortcutHelperCallWindow.isTopLevel(box) }, 1000)
            waitForItemPolished(box.column)
        }

        function test_keysOfTheCallWindow_data() {
            return [
                { tag: "Escape", press: "pressEscape", expected: [[0]] },
                { tag: "Enter", press: "pressEnter", expected: [[1]] },
            ]
        }

        function test_keysOfTheCallWindow(data) {
            showAndRegister()
            compare(keyboardShortcutHelper.stackSize, 0)
            keyboardShortcutHelper[data.press]()
            verify(box.visible, "the main window's keys do not reach it")
            keyboardShortcutHelperCallWindow[data.press]()
            verify(!box.visible)
            compare(audioVideoWall.calls, data.expected)
        }

        function test_enterWaitsOnEntryError() {
            box.requireTextInput = true
            box.requireTextInputValidateFile = true
            box.requireTextInputInitialText = "a\\b"
            showAndRegister()
            verify(box.textEntry.error)
            keyboardShortcutHelperCallWindow.pressEnter()
            verify(box.visible)
            keyboardShortcutHelperCallWindow.pressEscape()
            compare(audioVideoWall.calls, [[0, "a\\b"]])
        }

        function test_linksGoNowhere() {
            box.textFormat = Text.RichText
            box.messageText = "<a href='x'>x</a>"
            showAndRegister()
            mouseClick(box.messageLabel, 3, box.messageLabel.height / 2)
            box.closeMessageBox(1)
            compare(audioVideoWall.calls, [[1]])
        }
    }
}
