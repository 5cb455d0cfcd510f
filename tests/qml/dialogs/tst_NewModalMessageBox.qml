import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

// The modal message box in the main window: answers, keys, the text entry's
// checks, drop blocking and markup.
MainWindowHarness {
    id: korvoWindow
    width: 1024
    height: 768

    property var calls: []
    function record() { calls = calls.concat([Array.prototype.slice.call(arguments)]) }
    function fn() { return function () { korvoWindow.record.apply(null, arguments) } }
    function objectCallback() {
        return { msgBoxCallback: function () { korvoWindow.record.apply(null, arguments) } }
    }

    NewModalMessageBox { id: boxA; anchors.fill: parent; visible: false }
    NewModalMessageBox { id: boxB; anchors.fill: parent; visible: false }

    TestCase {
        id: testCase
        name: "NewModalMessageBox"
        when: windowShown

        function init() {
            qmlTestHost.reset()
            keyboardShortcutHelper.clear()
            keyboardShortcutHelperCallWindow.clear()
            korvoWindow.calls = []
            korvoWindow.resetRecords()
            for (var box of [boxA, boxB]) {
                box.callback = undefined
                box.closeMessageBox()
                box.buttons = [qsTr("OK")]
                box.messageText = ""
                box.detailText = ""
                box.textFormat = Text.PlainText
                box.modalWidth = 300 * ScreenRM.scale
            }
        }

        // The rows and columns place their items when the scene is polished.
        function settle(box) {
            waitForItemPolished(box.column)
            waitForItemPolished(box.buttonRow)
        }
        function show(box, cb) {
            box.show(cb)
            settle(box)
        }
        function button(box, i) { return box.buttonRepeater.itemAt(i).button }
        function click(box, i) {
            settle(box)
            mouseClick(button(box, i).plate)
        }
        function waitRegistered(box) { tryVerify(function () { return keyboardShortcutHelper.isTopLevel(box) }, 1000) }

        function test_callbacks_data() {
            var rows = []
            for (var kind of ["function", "object", "other"]) {
                for (var sw of [true, false]) {
                    for (var entry of [true, false]) {
                        var expected
                        if (kind === "other")
                            expected = []
                        else if (sw)
                            expected = [[{ button: 1, switchState: false }]]
                        else if (entry && kind === "function")
                            expected = [[1, "notes"]]
                        else
                            expected = [[1]]
                        rows.push({ tag: kind + (sw ? ", switch" : "") + (entry ? ", entry" : ""),
                                    kind: kind, sw: sw, entry: entry, expected: expected })
                    }
                }
            }
            return rows
        }

        function test_callbacks(data) {
            boxA.buttons = ["Cancel", "OK"]
            if (data.sw) {
                boxA.optionSwitchEnabled = true
                boxA.optionSwitchText = "Remember"
                boxA.optionSwitchDefaultState = true
            }
            if (data.entry) {
                boxA.requireTextInput = true
                boxA.requireTextInputInitialText = "notes"
            }
            var cb = data.kind === "function" ? korvoWindow.fn()
                   : data.kind === "object" ? korvoWindow.objectCallback() : { notACallback: true }
            show(boxA, cb)
            if (data.sw) {
                verify(boxA.optionSwitch.checked)
                waitForItemPolished(boxA.optionSwitch)
                mouseClick(boxA.optionSwitch)
                verify(!boxA.optionSwitch.checked)
            }
            click(boxA, 1)
            verify(!boxA.visible)
            compare(korvoWindow.calls, data.expected)
            compare(korvoWindow.messageBoxClosedCount, 1)
            // The next use starts with the entry and switch reset.
            verify(!boxA.requireTextInput)
            compare(boxA.requireTextInputInitialText, "")
            verify(!boxA.optionSwitchEnabled)
            verify(!boxA.optionSwitch.checked)
        }

        function test_callbackAnswersOnce() {
            show(boxA, korvoWindow.fn())
            boxA.closeMessageBox(0)
            compare(korvoWindow.calls, [[0]])
            show(boxA)
            click(boxA, 0)
            compare(korvoWindow.calls, [[0]], "a bare show() after show(f) calls nothing")
            show(boxA, korvoWindow.fn())
            mouseDoubleClickSequence(button(boxA, 0).plate)
            compare(korvoWindow.calls, [[0], [0]], "a double click answers once")
        }

        function test_hiddenBoxCloseCallsNothing() {
            boxA.callback = korvoWindow.fn()
            boxA.closeMessageBox(0)
            compare(korvoWindow.calls, [])
            compare(korvoWindow.messageBoxClosedCount, 0)
        }

        function test_nonNumberIndex_data() {
            return [
                { tag: "function gets the empty text", kind: "function", expected: [[""]] },
                { tag: "object gets nothing", kind: "object", expected: [] },
            ]
        }

        function test_nonNumberIndex(data) {
            show(boxA, data.kind === "function" ? korvoWindow.fn() : korvoWindow.objectCallback())
            boxA.closeMessageBox("")
            verify(!boxA.visible)
            compare(korvoWindow.calls, data.expected)
        }

        function test_defaultLook() {
            show(boxA)
            compare(boxA.titleLabel.text, "NOTICE")
            compare(boxA.buttonRepeater.count, 1)
            verify(button(boxA, 0).primary)
            compare(boxA.card.width, 300)
            compare(boxA.messageArea.height, 5)
            compare(boxA.color, Qt.rgba(0x99 / 255, 0x99 / 255, 0x99 / 255, 0x99 / 255))
        }

        function test_sizes_data() {
            return [
                { tag: "plain at 1", dpi: 96, setup: {}, card: 300 },
                { tag: "plain at 1.5", dpi: 144, setup: {}, card: 450 },
                { tag: "entry widens to 351", dpi: 96, setup: { requireTextInput: true }, card: 351 },
                { tag: "entry at 1.5", dpi: 144, setup: { requireTextInput: true }, card: 526.5 },
                { tag: "320 stays with entry", dpi: 96, setup: { requireTextInput: true, modalWidth: 320 }, card: 320 },
            ]
        }

        function test_sizes(data) {
            qmlTestHost.setScreen(data.dpi, 1)
            var scale = data.dpi / 96
            boxA.modalWidth = 300 * scale
            for (var key in data.setup)
                boxA[key] = data.setup[key]
            show(boxA)
            compare(boxA.card.width, data.card)
            // The inset is the pad, itself scaled, times the scale once more.
            compare(boxA.messageLabel.width, data.card - 60 * scale * scale)
            compare(boxA.buttonHolder.height, 50 * scale)
            compare(boxA.column.y, 35 * scale)
        }

        function test_titleAndInset_data() {
            return [
                { tag: "short title is 10 wider", title: "Saved", cap: 0, wraps: false },
                { tag: "long title wraps at column less pad", title: "word ".repeat(30), cap: 0, wraps: true, width: 210 },
                { tag: "cap below the column", title: "word ".repeat(30), cap: 150, wraps: true, width: 150 },
                { tag: "cap too wide is ignored", title: "word ".repeat(30), cap: 280, wraps: true, width: 210 },
            ]
        }

        function test_titleAndInset(data) {
            boxA.titleText = data.title
            boxA.titleTextMaxWidth = data.cap
            show(boxA)
            var label = boxA.titleLabel
            if (data.wraps) {
                compare(label.width, data.width)
                verify(label.lineCount > 1)
            } else {
                compare(label.width, label.implicitWidth + 10)
                compare(label.lineCount, 1)
            }
            compare(boxA.messageLabel.width, 300 - 60)
            boxA.msgPad = 45
            compare(boxA.messageLabel.width, 300 - 45)
            boxA.msgPad = 60 * ScreenRM.scale
            boxA.titleTextMaxWidth = 0
            boxA.titleText = "Notice"
        }

        function test_messageArea() {
            show(boxA)
            compare(boxA.messageArea.height, 5)
            boxA.messageText = "line\n".repeat(40)
            boxA.detailText = "detail"
            settle(boxA)
            compare(boxA.messageArea.height, 273)
            verify(boxA.messageArea.contentHeight > 273)
        }

        function test_buttonRow_data() {
            return [
                { tag: "one", buttons: ["OK"], spacing: 0, primary: 0 },
                { tag: "two touch", buttons: ["Cancel", "OK"], spacing: 0, primary: 1 },
                { tag: "three with gaps", buttons: ["A", "B", "C"], spacing: 1, primary: 2 },
                { tag: "empty", buttons: [], spacing: 0, primary: -1 },
            ]
        }

        function test_buttonRow(data) {
            boxA.primaryIndex = 0
            boxA.buttons = data.buttons
            show(boxA)
            compare(boxA.primaryIndex, data.primary)
            compare(boxA.buttonHolder.visible, data.buttons.length > 0)
            if (data.buttons.length === 0)
                return
            settle(boxA)
            var first = boxA.buttonRepeater.itemAt(0)
            var last = boxA.buttonRepeater.itemAt(data.buttons.length - 1)
            compare(last.x + last.width, boxA.card.width)
            if (data.buttons.length > 1)
                compare(boxA.buttonRepeater.itemAt(1).x - first.width, data.spacing)
        }

        function test_keys_data() {
            return [
                { tag: "Escape answers 0", buttons: ["Cancel", "OK"], key: "escape", expected: [[0]] },
                { tag: "Enter answers the primary", buttons: ["Cancel", "OK"], key: "enter", expected: [[1]] },
                { tag: "Enter with primaryIndex 0", buttons: ["Cancel", "OK"], primary: 0, key: "enter", expected: [[0]] },
                { tag: "Enter with four buttons", buttons: ["A", "B", "C", "D"], key: "enter", expected: [], stays: true },
                { tag: "Escape with four buttons", buttons: ["A", "B", "C", "D"], key: "escape", expected: [[0]] },
                { tag: "Enter without buttons", buttons: [], key: "enter", expected: [], stays: true },
            ]
        }

        function test_keys(data) {
            boxA.buttons = data.buttons
            if (data.primary !== undefined)
                boxA.primaryIndex = data.primary
            show(boxA, korvoWindow.fn())
            waitRegistered(boxA)
            if (data.key === "escape")
                keyboardShortcutHelper.pressEscape()
            else
                keyboardShortcutHelper.pressEnter()
            compare(korvoWindow.calls, data.expected)
            compare(boxA.visible, !!data.stays)
        }

        function test_stackedBoxes() {
            show(boxA, korvoWindow.fn())
            waitRegistered(boxA)
            show(boxB, korvoWindow.fn())
            waitRegistered(boxB)
            keyboardShortcutHelper.pressEscape()
            verify(!boxB.visible)
            verify(boxA.visible, "one Escape closes one box")
            keyboardShortcutHelper.pressEscape()
            verify(boxA.visible, "the closed box stays on top a moment")
            compare(korvoWindow.calls, [[0]])
            waitRegistered(boxA)
            keyboardShortcutHelper.pressEscape()
            verify(!boxA.visible)
            compare(korvoWindow.calls, [[0], [0]])
        }

        function test_callbackOpensAnotherBox() {
            show(boxA, function (i) { boxB.show(korvoWindow.fn()) })
            waitRegistered(boxA)
            keyboardShortcutHelper.pressEscape()
            verify(!boxA.visible)
            verify(boxB.visible, "the key that closed the first box leaves the second")
            keyboardShortcutHelper.pressEscape()
            verify(boxB.visible)
            waitRegistered(boxB)
            keyboardShortcutHelper.pressEscape()
            verify(!boxB.visible)
            compare(korvoWindow.calls, [[0]])
        }

        function test_quickCloseNeverRegisters() {
            show(boxA)
            waitRegistered(boxA)
            show(boxB)
            boxB.closeMessageBox(0)
            wait(350)
            compare(keyboardShortcutHelper.stackSize, 1)
            verify(keyboardShortcutHelper.isTopLevel(boxA), "the box beneath keeps the keys")
        }

        function test_callWindowHelperUntouched() {
            show(boxA)
            waitRegistered(boxA)
            compare(keyboardShortcutHelperCallWindow.stackSize, 0)
            keyboardShortcutHelperCallWindow.pressEscape()
            verify(boxA.visible)
        }

        function test_fileNames_data() {
            return [
                { tag: "report with .pdf", ext: ".pdf", text: "report", error: false, answer: "report" },
                { tag: "already has it", ext: ".pdf", text: "report.pdf", error: false, answer: "report.pdf" },
                { tag: "empty", ext: ".pdf", text: "", error: true, errorText: "Please enter a file name" },
                { tag: "257 with extension", ext: ".pdf", text: "a".repeat(253), error: true,
                  errorText: "File name with extension cannot exceed 256 characters" },
                { tag: "256 with extension", ext: ".pdf", text: "a".repeat(252), error: false, answer: "a".repeat(252) },
                { tag: "backslash", ext: "", text: "a\\b", error: true, errorText: "File name must contain only valid characters" },
                { tag: "dot", ext: "", text: ".", error: true, errorText: "File name must contain only valid characters" },
                { tag: "dot dot", ext: "", text: "..", error: true, errorText: "File name must contain only valid characters" },
                { tag: "device name", ext: "", text: "CON", error: true, errorText: "File name must contain only valid characters" },
                { tag: "control character", ext: "", text: "a\u0001b", error: true, errorText: "File name must contain only valid characters" },
                { tag: "trailing dot", ext: "", text: "name.", error: true, errorText: "File name must contain only valid characters" },
            ]
        }

        function test_fileNames(data) {
            boxA.buttons = ["Cancel", "Save"]
            boxA.requireTextInput = true
            boxA.requireTextInputValidateFile = true
            boxA.fileExtension = data.ext
            boxA.requireTextInputInitialText = "x"
            boxA.requireTextInputInitialText = data.text
            show(boxA, korvoWindow.fn())
            compare(boxA.textEntry.error, data.error)
            compare(button(boxA, 1).enabled, !data.error)
            if (data.error) {
                compare(boxA.textEntry.errorText, data.errorText)
                waitRegistered(boxA)
                keyboardShortcutHelper.pressEnter()
                click(boxA, 1)
                verify(boxA.visible, "neither Enter nor the primary button closes it")
                click(boxA, 0)
                compare(korvoWindow.calls, [[0, data.text]])
            } else {
                click(boxA, 1)
                compare(korvoWindow.calls, [[1, data.answer]])
            }
        }

        function test_typedRefusedCharacter() {
            boxA.requireTextInput = true
            boxA.requireTextInputValidateFile = true
            show(boxA)
            tryVerify(function () { return boxA.textEntry.lineE.activeFocus })
            keyClick("a")
            keyClick("<")
            keyClick("b")
            compare(boxA.requireTextInputInitialText, "ab")
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_password() {
            boxA.buttons = ["Cancel", "Unlock"]
            boxA.requireTextInput = true
            boxA.requireTextInputPasswordMode = true
            show(boxA, korvoWindow.fn())
            tryVerify(function () { return boxA.textEntry.lineE.activeFocus })
            var checks = korvoDashboardData.passwordChecks

            typeText("abc")
            click(boxA, 1)
            verify(boxA.visible, "three characters do nothing")
            verify(!boxA.textEntry.error)
            compare(korvoDashboardData.passwordChecks, checks)

            typeText("d")
            click(boxA, 1)
            verify(boxA.visible)
            verify(boxA.textEntry.error)
            compare(boxA.textEntry.errorText, "The password you entered is incorrect")
            verify(!button(boxA, 1).enabled)
            compare(korvoDashboardData.passwordChecks, checks + 1)

            keyClick(Qt.Key_Backspace)
            verify(!boxA.textEntry.error, "a keystroke clears the error")
            verify(!button(boxA, 1).enabled, "the back-off still holds")
            click(boxA, 1)
            compare(korvoDashboardData.passwordChecks, checks + 1, "no check while backing off")
            tryCompare(button(boxA, 1), "enabled", true, 1500)

            typeText("x")
            click(boxA, 1)
            verify(boxA.textEntry.error)
            keyClick(Qt.Key_Backspace)
            wait(1200)
            verify(!button(boxA, 1).enabled, "the second back-off is longer")
            tryCompare(button(boxA, 1), "enabled", true, 1500)

            boxA.requireTextInputInitialText = "open sesame"
            click(boxA, 1)
            verify(!boxA.visible)
            compare(korvoWindow.calls, [[1, "open sesame"]])
        }

        function test_passwordCancelGivesNoText() {
            boxA.buttons = ["Cancel", "Unlock"]
            boxA.requireTextInput = true
            boxA.requireTextInputPasswordMode = true
            boxA.requireTextInputInitialText = "open sesame"
            show(boxA, korvoWindow.fn())
            click(boxA, 0)
            compare(korvoWindow.calls, [[0, ""]])
        }

        function test_passwordEnterRunsTheCheck() {
            boxA.buttons = ["Unlock"]
            boxA.requireTextInput = true
            boxA.requireTextInputPasswordMode = true
            boxA.requireTextInputInitialText = "wrong one"
            show(boxA, korvoWindow.fn())
            waitRegistered(boxA)
            keyboardShortcutHelper.pressEscape()
            verify(boxA.visible)
            verify(boxA.textEntry.error)
            compare(korvoWindow.calls, [])
            boxA.closeMessageBox(0)
            compare(korvoWindow.calls, [[0, ""]], "an unchecked close gives no text")
        }

        function test_dropBlockers() {
            show(boxA)
            show(boxB)
            verify(korvoWindow.dragDropArea.blocked)
            boxB.closeMessageBox(0)
            verify(korvoWindow.dragDropArea.blocked, "the other box still blocks")
            boxA.closeMessageBox(0)
            verify(!korvoWindow.dragDropArea.blocked)
        }

        function test_markup_data() {
            return [
                { tag: "plain by default", format: Text.PlainText, links: [] },
                { tag: "rich on request", format: Text.RichText, links: ["x"] },
            ]
        }

        function test_markup(data) {
            boxA.textFormat = data.format
            boxA.messageText = "<a href='x'>x</a>"
            show(boxA)
            if (data.format === Text.PlainText)
                compare(boxA.messageLabel.contentWidth > 50, true, "the markup shows literally")
            mouseClick(boxA.messageLabel, 3, boxA.messageLabel.height / 2)
            compare(korvoWindow.links, data.links)
        }

        function test_setButtonFocus() {
            boxA.buttons = ["Cancel", "OK"]
            boxA.shouldSetFocusBack = true
            show(boxA)
            var spy = createTemporaryObject(spyComponent, testCase, { target: boxA, signalName: "setFocusBack" })
            boxA.setButtonFocus(0)
            verify(button(boxA, 0).activeFocus)
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            verify(boxA.visible, "Return on a focused button only hands the focus back")
        }

        Component { id: spyComponent; SignalSpy {} }
    }
}
