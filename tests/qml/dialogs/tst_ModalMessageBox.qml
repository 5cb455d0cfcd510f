import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

// The notice box in the main window: its width and message forms, answers
// and drop blocking.
MainWindowHarness {
    id: korvoWindow
    width: 1024
    height: 768

    property var calls: []
    function fn() { return function () { korvoWindow.calls = korvoWindow.calls.concat([Array.prototype.slice.call(arguments)]) } }
    function objectCallback() { return { msgBoxCallback: korvoWindow.fn() } }

    ModalMessageBox { id: box; anchors.fill: parent; visible: false }
    ModalMessageBox { id: other; anchors.fill: parent; visible: false }

    TestCase {
        id: testCase
        name: "ModalMessageBox"
        when: windowShown

        function init() {
            qmlTestHost.reset()
            korvoWindow.calls = []
            korvoWindow.resetRecords()
            for (var b of [box, other]) {
                b.callback = undefined
                b.closeMessageBox(0)
                b.titleText = "Notice"
                b.messageText = ""
                b.buttons = ["OK"]
                b.textFormat = Text.PlainText
                b.shouldSetFocusBack = false
            }
        }

        function lines(n) {
            var list = []
            for (var i = 0; i < n; ++i)
                list.push("line " + i)
            return list.join("\n")
        }

        function test_messageForms_data() {
            return [
                { tag: "empty", lines: 0, plain: false, scroll: false },
                { tag: "one line", lines: 1, plain: true, scroll: false },
                { tag: "ten lines", lines: 10, plain: true, scroll: false },
                { tag: "eleven lines", lines: 11, plain: false, scroll: true },
            ]
        }

        function test_messageForms(data) {
            box.messageText = lines(data.lines)
            box.show()
            compare(box.plainText.visible, data.plain)
            compare(box.scrollView.visible, data.scroll)
            if (data.scroll)
                compare(box.scrollView.height, 273)
        }

        function test_width_data() {
            return [
                { tag: "capped at 520", message: "word ".repeat(200), width: 520, scale: 1 },
                { tag: "capped at 1.5", message: "word ".repeat(200), width: 780, scale: 1.5 },
            ]
        }

        function test_width(data) {
            qmlTestHost.setScreen(96 * data.scale, 1)
            box.messageText = data.message
            box.show()
            compare(box.card.width, data.width)
            compare(box.column.width, data.width - 80 * data.scale)
            compare(box.scrollText.width, data.width - 96 * data.scale)
        }

        function test_narrowBoxFitsTitleAndButton() {
            box.show()
            waitForItemPolished(box.buttonRow)
            var expected = Math.max(box.titleLabel.implicitWidth, box.buttonRow.width) + 80
            verify(Math.abs(box.card.width - expected) < 1, box.card.width + " vs " + expected)
        }

        function test_answers_data() {
            return [
                { tag: "button to function", kind: "function", index: "click", expected: [[0]] },
                { tag: "button to object", kind: "object", index: "click", expected: [[0]] },
                { tag: "empty text to function", kind: "function", index: "", expected: [[""]] },
                { tag: "empty text not to object", kind: "object", index: "", expected: [] },
                { tag: "other callback", kind: "other", index: 0, expected: [] },
            ]
        }

        function test_answers(data) {
            box.callback = data.kind === "function" ? korvoWindow.fn()
                         : data.kind === "object" ? korvoWindow.objectCallback() : "not callable"
            box.show()
            if (data.index === "click") {
                waitForItemPolished(box.buttonRow)
                mouseClick(box.buttonRepeater.itemAt(0))
            } else {
                box.closeMessageBox(data.index)
            }
            verify(!box.visible)
            compare(korvoWindow.calls, data.expected)
            compare(korvoWindow.messageBoxClosedCount, 1)
        }

        function test_answersOnceAndNotWhenHidden() {
            box.shouldSetFocusBack = true
            var spy = createTemporaryObject(spyComponent, testCase, { target: box, signalName: "setFocusBack" })
            box.callback = korvoWindow.fn()
            box.closeMessageBox(0)
            compare(korvoWindow.calls, [], "closing a hidden box calls nothing")
            compare(spy.count, 0)
            box.show()
            box.closeMessageBox(0)
            box.show()
            box.closeMessageBox(0)
            compare(korvoWindow.calls, [[0]], "the callback answers one use")
            compare(spy.count, 2)
        }

        function test_dropBlockers() {
            box.show()
            other.show()
            other.closeMessageBox(0)
            verify(korvoWindow.dragDropArea.blocked, "the other box still blocks")
            box.closeMessageBox(0)
            verify(!korvoWindow.dragDropArea.blocked)
        }

        // Markup shows as typed unless the owner asks for it; this box hands
        // no link on either way.
        function test_markup() {
            box.messageText = "<b>x</b>"
            box.show()
            var literal = box.plainText.implicitWidth
            box.textFormat = Text.RichText
            verify(box.plainText.implicitWidth < literal / 3, "rich text renders the markup")
            box.messageText = "<a href='x'>x</a>"
            waitForItemPolished(box.column)
            mouseClick(box.plainText, 3, box.plainText.height / 2)
            compare(korvoWindow.links, [])
        }

        Component { id: spyComponent; SignalSpy {} }
    }
}
