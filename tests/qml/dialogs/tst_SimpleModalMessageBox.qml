import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "SimpleModalMessageBox"
    when: windowShown
    width: 800
    height: 700
    visible: true

    property var calls: []

    SimpleModalMessageBox { id: dialog }

    function init() {
        calls = []
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function ask(buttons, body) {
        dialog.showMessageBox("RESET APP", body === undefined ? "Are you sure?" : body, buttons,
                              function (i) { testCase.calls = testCase.calls.concat([i]) })
        tryCompare(dialog, "opened", true)
        waitForItemPolished(dialog.footer)
    }

    function test_answersAndStaysOpen() {
        ask(["CANCEL", "RESET"])
        compare(dialog.priButtonIndex, 1)
        verify(dialog.blist[0].activeFocus, "the first button holds the focus")
        keyClick(Qt.Key_Return)
        compare(calls, [0])
        mouseClick(dialog.buttonRepeater.itemAt(1))
        compare(calls, [0, 1])
        verify(dialog.opened, "only the callback closes it")
        keyClick(Qt.Key_Escape)
        mouseClick(testCase, 5, 5)
        verify(dialog.opened, "Escape and presses outside change nothing")
    }

    function test_tabWraps_data() {
        return [
            { tag: "one button, Tab", buttons: ["OK"], from: 0, key: Qt.Key_Tab, to: 0 },
            { tag: "one button, Backtab", buttons: ["OK"], from: 0, key: Qt.Key_Backtab, to: 0 },
            { tag: "three, Tab from the last", buttons: ["A", "B", "C"], from: 2, key: Qt.Key_Tab, to: 0 },
            { tag: "three, Backtab from the first", buttons: ["A", "B", "C"], from: 0, key: Qt.Key_Backtab, to: 2 },
            { tag: "three, Tab steps", buttons: ["A", "B", "C"], from: 0, key: Qt.Key_Tab, to: 1 },
        ]
    }

    function test_tabWraps(data) {
        ask(data.buttons)
        dialog.blist[data.from].forceActiveFocus()
        keyClick(data.key)
        verify(dialog.blist[data.to].activeFocus)
        compare(dialog.blist.length, data.buttons.length)
    }

    function test_rebuiltRowWraps() {
        ask(["A", "B", "C"])
        ask(["X", "Y"])
        compare(dialog.blist.length, 2)
        dialog.blist[1].forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(dialog.blist[0].activeFocus)
    }

    function test_emptyListKeepsButtons() {
        ask(["CANCEL", "RESET"])
        ask([])
        compare(dialog.buttons, ["CANCEL", "RESET"])
    }

    function test_height() {
        ask(["OK"], "short")
        var expected = dialog.messageText.height + dialog.header.height + dialog.footer.height + 100
        compare(dialog.height, expected)
        ask(["OK"], "a long message ".repeat(200))
        compare(dialog.height, 400)
    }

    function test_markupIsPlain() {
        ask(["OK"], "<b>x</b>")
        compare(dialog.messageText.textFormat, Text.PlainText)
    }
}
