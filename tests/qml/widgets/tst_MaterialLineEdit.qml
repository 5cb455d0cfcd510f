import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "MaterialLineEdit"
    when: windowShown
    width: 500
    height: 300
    visible: true

    Component {
        id: formComponent
        Item {
            width: 400; height: 200
            property alias edit: edit
            property alias other: other
            property alias popup: popup
            property int escapesSeen: 0
            property int returnsSeen: 0
            property var backspaceTexts: []
            Keys.onEscapePressed: escapesSeen++
            Keys.onReturnPressed: returnsSeen++
            FocusScope {
                width: 400; height: 140
                MaterialLineEdit {
                    id: edit
                    placeHolderText: "E-mail"
                    onBackspaceKeyPressed: backspaceTexts.push(text)
                }
                TextInput { id: other; y: 120; width: 100; height: 20 }
            }
            FocusScope {
                id: popup
                y: 150; width: 100; height: 30
                TextInput { id: popupField; anchors.fill: parent; focus: true }
            }
        }
    }
    Component { id: spyComponent; SignalSpy {} }
    Component { id: rejectAll; RegularExpressionValidator { regularExpression: /[0-9]+/ } }

    function cleanup() {
        qmlTestHost.reset()
    }

    function makeForm() {
        return createTemporaryObject(formComponent, testCase)
    }
    function spy(target, name) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
    }
    function settle(edit) {
        wait(150)
    }

    function test_states_data() {
        return [
            { tag: "empty without focus", text: "", focus: false, error: false, state: "Empty", label: "rgs_p4", bold: false, accent: false },
            { tag: "empty with focus", text: "", focus: true, error: false, state: "WithTextFocus", label: "rgs_s1", bold: true, accent: true },
            { tag: "text without focus", text: "a@b.c", focus: false, error: false, state: "WithTextNoFocus", label: "rgs_p4", bold: false, accent: false },
            { tag: "text with focus", text: "a@b.c", focus: true, error: false, state: "WithTextFocus", label: "rgs_s1", bold: true, accent: true },
            { tag: "error without focus", text: "x", focus: false, error: true, state: "WithTextNoFocus", label: "rgs_u1", bold: true, accent: false },
            { tag: "error with focus", text: "x", focus: true, error: true, state: "WithTextFocus", label: "rgs_u1", bold: true, accent: true },
            { tag: "file upload with focus", text: "", focus: true, error: false, upload: true, state: "WithTextFocus", label: "#000000", bold: true, accent: true }
        ]
    }
    function test_states(data) {
        var form = makeForm()
        var edit = form.edit
        edit.text = data.text
        edit.error = data.error
        edit.errorText = data.error ? "Not an address" : ""
        edit.isFileUpload = !!data.upload
        if (data.focus)
            edit.setFocus()
        settle()
        compare(edit.state, data.state)
        var expected = data.label.indexOf("rgs_") === 0 ? Branding["palette_" + data.label] : data.label
        verify(Qt.colorEqual(edit.label.color, expected), "label " + edit.label.color + " expected " + expected)
        compare(edit.label.font.bold, data.bold)
        compare(edit.accentLine.width, data.accent ? edit.width : 0)
        compare(edit.errorLabel.visible, data.error)
        if (data.error)
            verify(Qt.colorEqual(edit.accentLine.color, Branding.palette_rgs_u1))
    }

    function test_focusRaisesLabelAndLeavingLowersIt() {
        var form = makeForm()
        var edit = form.edit
        compare(edit.label.anchors.topMargin, 30)
        edit.lineE.forceActiveFocus()
        compare(edit.state, "WithTextFocus")
        tryCompare(edit.label.anchors, "topMargin", 5, 300)
        form.other.forceActiveFocus()
        compare(edit.state, "Empty")
        tryCompare(edit.label.anchors, "topMargin", 30, 300)
    }

    // The look keys on focus, not on active focus: focus moving into another
    // focus scope, as when a popup takes it or the window loses activation,
    // leaves it alone.
    function test_otherFocusScopeKeepsTheLook() {
        var form = makeForm()
        form.edit.setFocus()
        form.popup.forceActiveFocus()
        verify(!form.edit.lineE.activeFocus)
        verify(form.edit.lineE.focus)
        compare(form.edit.state, "WithTextFocus")
        verify(form.edit.label.font.bold)
    }

    function test_visibleHeightAtScale125() {
        qmlTestHost.setScreen(120, 1)
        var form = makeForm()
        var edit = form.edit
        compare(edit.visibleHeight, 46)
        edit.setFocus()
        tryCompare(edit, "visibleHeight", 85, 300)
        edit.lineE.focus = false
        edit.text = "x"
        tryCompare(edit, "visibleHeight", 85, 300)
        compare(edit.state, "WithTextNoFocus")
        edit.state = ""
        tryCompare(edit, "visibleHeight", 77, 300)
        compare(edit.accentLine.width, 12.5)
    }

    function test_backspaceSeesOldText() {
        var form = makeForm()
        form.edit.text = "ab"
        form.edit.setFocus()
        form.edit.lineE.cursorPosition = 2
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Backspace)
        compare(form.backspaceTexts, ["ab", "a", ""])
        compare(form.edit.text, "")
        form.edit.text = "kept"
        form.edit.readOnly = true
        form.edit.lineE.cursorPosition = 4
        keyClick(Qt.Key_Backspace)
        compare(form.backspaceTexts.length, 4)
        compare(form.edit.text, "kept")
    }

    function test_keys_data() {
        return [
            { tag: "return with rejected text", key: Qt.Key_Return, returns: 1, escapes: 0, parentReturns: 0 },
            { tag: "keypad enter", key: Qt.Key_Enter, returns: 0, escapes: 0, parentReturns: 0 },
            { tag: "escape stays inside", key: Qt.Key_Escape, returns: 0, escapes: 1, parentEscapes: 0 }
        ]
    }
    function test_keys(data) {
        var form = makeForm()
        form.edit.validator = createTemporaryObject(rejectAll, testCase)
        form.edit.text = "abc"
        var returns = spy(form.edit, "returnKeyPressed")
        var escapes = spy(form.edit, "escapeKeyPressed")
        form.edit.setFocus()
        keyClick(data.key)
        compare(returns.count, data.returns)
        compare(escapes.count, data.escapes)
        compare(form.escapesSeen, 0)
        if (data.key === Qt.Key_Return)
            compare(form.returnsSeen, 0)
    }

    function test_echoModes_data() {
        return [
            { tag: "normal", password: false, echo: TextInput.Normal, result: TextInput.Normal },
            { tag: "password mode wins", password: true, echo: TextInput.Normal, result: TextInput.Password },
            { tag: "password echo", password: false, echo: TextInput.Password, result: TextInput.Password },
            { tag: "no echo", password: false, echo: TextInput.NoEcho, result: TextInput.NoEcho }
        ]
    }
    function test_echoModes(data) {
        var form = makeForm()
        form.edit.passwordMode = data.password
        form.edit.editEchoMode = data.echo
        compare(form.edit.lineE.echoMode, data.result)
    }

    function test_clearLineEdit_data() {
        return [
            { tag: "with focus", focus: true, state: "WithTextFocus" },
            { tag: "without focus", focus: false, state: "Empty" }
        ]
    }
    function test_clearLineEdit(data) {
        var form = makeForm()
        form.edit.text = "abc"
        form.edit.error = true
        form.edit.errorText = "Wrong"
        if (data.focus)
            form.edit.setFocus()
        var changed = spy(form.edit, "textFieldChanged")
        form.edit.clearLineEdit()
        compare(changed.count, 1)
        compare(changed.signalArguments[0][0], "")
        compare(form.edit.state, data.state)
        compare(form.edit.error, false)
        compare(form.edit.errorText, "")
    }

    function test_screenSetStateWithoutFocus() {
        var form = makeForm()
        form.edit.state = "WithTextFocus"
        tryCompare(form.edit.accentLine, "width", form.edit.width, 300)
        verify(!form.edit.label.font.bold)
        verify(Qt.colorEqual(form.edit.label.color, Branding.palette_rgs_p4))
    }

    function test_focusPassesToTheFieldAndIsReported() {
        var form = makeForm()
        var focusChanges = spy(form.edit, "textFieldFocusChanged")
        form.edit.forceActiveFocus()
        verify(form.edit.lineE.activeFocus)
        compare(focusChanges.signalArguments[0][0], true)
        form.other.forceActiveFocus()
        compare(focusChanges.signalArguments[focusChanges.count - 1][0], false)
        mouseClick(form.edit, 5, 5)
        verify(form.edit.lineE.activeFocus, "a click above the field focuses it")
    }

    function test_tabNavigation() {
        var form = makeForm()
        form.edit.tabNavigation = form.other
        form.edit.setFocus()
        keyClick(Qt.Key_Tab)
        verify(form.other.activeFocus)
    }

    function test_createdWithText() {
        var edit = createTemporaryQmlObject('import "qrc:/qml/widgets"; MaterialLineEdit { text: "stored@example.com" }', testCase)
        compare(edit.state, "WithTextNoFocus")
        compare(edit.label.anchors.topMargin, 5)
    }

    function test_errorTextBelowTheControl() {
        var form = makeForm()
        form.edit.error = true
        form.edit.errorText = "A long message that runs past the edge of the control on one line"
        form.edit.showBottomLine = false
        compare(form.edit.errorLabel.y, form.edit.height + 4)
        verify(form.edit.errorLabel.width > form.edit.width)
        compare(form.edit.errorLabel.lineCount, 1)
    }
}
