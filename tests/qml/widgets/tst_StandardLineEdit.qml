import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "StandardLineEdit"
    when: windowShown
    width: 600
    height: 300
    visible: true

    Component {
        id: formComponent
        Item {
            width: 550; height: 200
            property alias edit: edit
            property alias other: other
            property int escapesSeen: 0
            property int returnsSeen: 0
            Keys.onEscapePressed: escapesSeen++
            Keys.onReturnPressed: returnsSeen++
            StandardLineEdit { id: edit; placeHolderText: "Invite code" }
            TextInput { id: other; y: 150; width: 100; height: 20 }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function spy(target, name) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
    }

    function test_fieldBoundary_data() {
        return [
            { tag: "limited", limit: true, right: -10 },
            { tag: "not limited", limit: false, right: 30 }
        ]
    }
    // Right edge of the field against the row's right edge, empty image.
    function test_fieldBoundary(data) {
        var edit = createTemporaryObject(formComponent, testCase).edit
        edit.limitTextBoundary = data.limit
        compare(edit.lineE.x + edit.lineE.width - edit.row.width, data.right)
        compare(edit.row.width, 480)
    }

    function test_passwordSpacingAndColours() {
        qmlTestHost.setScreen(120, 1)
        var edit = createTemporaryObject(formComponent, testCase).edit
        edit.editEchoMode = TextInput.Password
        compare(edit.lineE.font.letterSpacing, 0)
        verify(Qt.colorEqual(edit.lineE.color, Branding.palette_gbl_p4))
        edit.text = "s"
        compare(edit.lineE.font.letterSpacing, 3.75)
        verify(Qt.colorEqual(edit.lineE.color, Branding.palette_gbl_p2))
        edit.text = ""
        verify(Qt.colorEqual(edit.lineE.color, Branding.palette_gbl_p4))
    }

    function test_height() {
        var edit = createTemporaryObject(formComponent, testCase).edit
        var withLine = edit.height
        compare(withLine, edit.lineE.height + 5 + 1 + 20)
        edit.bottomlineVisible = false
        tryCompare(edit, "height", withLine - 5 - 1)
        edit.redLine = true
        verify(Qt.colorEqual(edit.bottomline.color, "red"))
        edit.visible = false
        compare(edit.height, 0)
    }

    function test_imageClickChangesNothing() {
        var form = createTemporaryObject(formComponent, testCase)
        var edit = form.edit
        edit.iconImgFileName = "image://standardiconprovider/ic_search_grey:#000000"
        edit.text = "abc"
        form.other.forceActiveFocus()
        var clicks = spy(edit, "imageClicked")
        waitForRendering(edit)
        mouseClick(edit.iconImg)
        compare(clicks.count, 1)
        verify(form.other.activeFocus)
        compare(edit.text, "abc")
        edit.limitTextBoundary = true
        compare(edit.lineE.x + edit.lineE.width, edit.iconImg.x - 10)
    }

    function test_keys() {
        var form = createTemporaryObject(formComponent, testCase)
        var returns = spy(form.edit, "returnKeyPressed")
        var escapes = spy(form.edit, "escapeKeyPressed")
        form.edit.text = "ab"
        form.edit.setFocus()
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Escape)
        keyClick(Qt.Key_Enter)
        compare([returns.count, escapes.count], [1, 1])
        compare([form.returnsSeen, form.escapesSeen], [0, 0])
        keyClick(Qt.Key_Backspace)
        compare(form.edit.text, "a")
    }

    function test_signalsAndFocus() {
        var form = createTemporaryObject(formComponent, testCase)
        var texts = spy(form.edit, "textFieldChanged")
        form.edit.forceActiveFocus()
        verify(form.edit.lineE.activeFocus)
        keyClick(Qt.Key_X)
        compare(texts.signalArguments[texts.count - 1][0], "x")
        form.edit.clearLineEdit()
        compare(texts.signalArguments[texts.count - 1][0], "")
        form.edit.tabNavigation = form.other
        keyClick(Qt.Key_Tab)
        verify(form.other.activeFocus)
    }
}
