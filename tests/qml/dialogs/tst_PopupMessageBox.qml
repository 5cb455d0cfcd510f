import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

// The popup notice in the main window: answers, check box, size and drop
// blocking, also when the popup closes itself.
MainWindowHarness {
    id: korvoWindow
    width: 1024
    height: 768

    property var calls: []
    function fn() { return function () { korvoWindow.calls = korvoWindow.calls.concat([Array.prototype.slice.call(arguments)]) } }
    function objectCallback() { return { msgBoxCallback: korvoWindow.fn() } }

    PopupMessageBox { id: box; anchors.centerIn: parent; visible: false }
    PopupMessageBox { id: other; anchors.centerIn: parent; visible: false }

    TestCase {
        id: testCase
        name: "PopupMessageBox"
        when: windowShown

        function init() {
            qmlTestHost.reset()
            korvoWindow.calls = []
            for (var b of [box, other]) {
                b.callback = undefined
                b.closeMessageBox(0)
                b.buttons = ["OK"]
                b.optionCheckboxEnabled = false
                b.optionCheckbox.checked = false
                b.optionCheckboxText = ""
            }
            korvoWindow.resetRecords()
        }

        function openBox(b, cb) {
            b.show(cb)
            tryCompare(b.popup, "opened", true)
            waitForItemPolished(b.buttonRow)
        }

        function test_defaultCard() {
            openBox(box)
            compare(box.titleLabel.text, "NOTICE")
            compare(box.column.width, 300)
            compare(box.card.width, 302)
            compare(box.popup.width, 302)
            verify(box.buttonRepeater.itemAt(0).button.primary)
            mouseClick(box.buttonRepeater.itemAt(0).button.plate)
            tryCompare(box.popup, "visible", false)
            compare(korvoWindow.calls, [])
        }

        function test_answers_data() {
            return [
                { tag: "function", kind: "function", check: false, expected: [[1]] },
                { tag: "function with check box", kind: "function", check: true, expected: [[1, true]] },
                { tag: "object with check box", kind: "object", check: true, expected: [[1, true]] },
                { tag: "object", kind: "object", check: false, expected: [[1]] },
            ]
        }

        function test_answers(data) {
            box.buttons = ["Cancel", "OK"]
            box.optionCheckboxEnabled = data.check
            box.optionCheckboxText = "Do not show again"
            openBox(box, data.kind === "function" ? korvoWindow.fn() : korvoWindow.objectCallback())
            if (data.check) {
                mouseClick(box.optionCheckbox)
                verify(box.optionCheckbox.checked)
            }
            mouseClick(box.buttonRepeater.itemAt(1).button.plate)
            compare(korvoWindow.calls, data.expected)
            verify(!box.popup.visible)
        }

        function test_answersOnce() {
            openBox(box, korvoWindow.fn())
            box.closeMessageBox(0)
            openBox(box)
            box.closeMessageBox(0)
            compare(korvoWindow.calls, [[0]], "a bare show() after show(f) calls nothing")
            box.callback = korvoWindow.fn()
            box.closeMessageBox(0)
            compare(korvoWindow.calls, [[0]], "a closed card answers nothing")
        }

        function test_nonNumberIndex_data() {
            return [
                { tag: "function gets it unchanged", kind: "function", expected: [[undefined]] },
                { tag: "object gets nothing", kind: "object", expected: [] },
            ]
        }

        function test_nonNumberIndex(data) {
            openBox(box, data.kind === "function" ? korvoWindow.fn() : korvoWindow.objectCallback())
            box.closeMessageBox()
            compare(korvoWindow.calls, data.expected)
        }

        function test_callbackMayShowAgain() {
            openBox(box, function () { box.show() })
            box.closeMessageBox(0)
            verify(box.popup.visible, "the card opened by the callback stays")
            verify(korvoWindow.dragDropArea.blocked)
            box.closeMessageBox(0)
        }

        function test_dropBlockers_data() {
            return [
                { tag: "closed by a button", how: "button" },
                { tag: "closed by Escape", how: "escape" },
                { tag: "closed by a press outside", how: "outside" },
            ]
        }

        function test_dropBlockers(data) {
            openBox(box, korvoWindow.fn())
            verify(korvoWindow.dragDropArea.blocked)
            if (data.how === "button")
                mouseClick(box.buttonRepeater.itemAt(0).button.plate)
            else if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(korvoWindow, 5, 5)
            tryCompare(box.popup, "visible", false)
            verify(!korvoWindow.dragDropArea.blocked)
            compare(korvoWindow.calls.length, data.how === "button" ? 1 : 0)
        }

        function test_twoCardsBlockApart() {
            openBox(box)
            other.show()
            other.closeMessageBox(0)
            verify(korvoWindow.dragDropArea.blocked)
            box.closeMessageBox(0)
            verify(!korvoWindow.dragDropArea.blocked)
        }

        function test_markup_data() {
            return [
                { tag: "plain", format: Text.PlainText, links: [] },
                { tag: "rich", format: Text.RichText, links: ["x"] },
            ]
        }

        function test_markup(data) {
            box.textFormat = data.format
            box.messageText = "<a href='x'>x</a>"
            openBox(box)
            waitForItemPolished(box.column)
            mouseClick(box.messageLabel, 3, box.messageLabel.height / 2)
            compare(korvoWindow.links, data.links)
            box.closeMessageBox(0)
        }
    }
}
