import QtQuick
import QtQuick.Controls.Basic
import "../Commons"

// A single-line text entry with a floating label: low, as a placeholder,
// while the field is empty and unfocused; above the text otherwise. An
// accent line grows out of the centre while the field has focus. The
// control validates nothing; the screen sets `error` and `errorText`.
Rectangle {
    id: root

    property int fontSize: 18
    property string placeHolderText: ""
    property alias text: lineEdit.text
    property string textColor: Branding.palette_rgs_p1
    property string placeHolderTextColor: Branding.palette_rgs_p4
    property bool passwordMode: false
    property int editEchoMode: TextInput.Normal
    property alias maximumLength: lineEdit.maximumLength
    property alias readOnly: lineEdit.readOnly
    property alias validator: lineEdit.validator
    property bool error: false
    property string errorText: ""
    property bool redLine: false
    property int visibleHeight: 62 * ScreenRM.scale
    property bool showBottomLine: true
    property int textLeftMargin: 0
    property int textRightMargin: 0
    property bool isFileUpload: false
    property Item tabNavigation: null
    property Item backTabNavigation: null
    property alias lineE: lineEdit
    property alias label: placeHolderTextItem
    property alias accentLine: thickBottomline
    property alias errorLabel: errorTextItem

    signal returnKeyPressed()
    signal escapeKeyPressed()
    signal backspaceKeyPressed()
    signal textFieldChanged(string text)
    signal textFieldFocusChanged(bool lineEditFocus)

    function setFocus() {
        lineEdit.forceActiveFocus()
        lineEdit.checkState()
    }

    function clearLineEdit() {
        lineEdit.text = ""
        error = false
        errorText = ""
    }

    color: "transparent"
    width: 335 * ScreenRM.scale
    height: 62 * ScreenRM.scale
    state: "Empty"

    onActiveFocusChanged: {
        if (focus)
            lineEdit.forceActiveFocus()
    }

    Component.onCompleted: {
        if (lineEdit.text !== "")
            state = lineEdit.activeFocus ? "WithTextFocus" : "WithTextNoFocus"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: lineEdit.forceActiveFocus()
    }

    TextField {
        id: lineEdit

        // Keyed on `focus`, not on active focus: a window that loses
        // activation or a popup taking the focus leaves the look alone.
        function checkState() {
            if (lineEdit.focus)
                root.state = "WithTextFocus"
            else if (lineEdit.text === "")
                root.state = "Empty"
            else
                root.state = "WithTextNoFocus"
        }

        anchors.left: parent.left
        anchors.leftMargin: root.textLeftMargin
        anchors.right: parent.right
        anchors.rightMargin: root.textRightMargin
        anchors.bottom: root.showBottomLine ? parent.bottom : undefined
        anchors.bottomMargin: 5 * ScreenRM.scale
        anchors.verticalCenter: root.showBottomLine ? undefined : parent.verticalCenter
        font.family: fonts.osReg
        font.pointSize: root.fontSize * ScreenRM.fontScale
        font.letterSpacing: 0
        color: root.textColor
        placeholderText: ""
        selectByMouse: true
        selectedTextColor: "darkgrey"
        selectionColor: "lightgrey"
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        echoMode: root.passwordMode ? TextInput.Password : root.editEchoMode
        background: Rectangle {
            width: 0
            color: "transparent"
            border.color: "transparent"
            border.width: 0
        }
        KeyNavigation.tab: root.tabNavigation
        KeyNavigation.backtab: root.backTabNavigation
        Accessible.role: Accessible.NoRole
        Accessible.name: root.placeHolderText

        // Return is ours whatever the validator says; keypad Enter is not.
        Keys.onReturnPressed: (event) => { event.accepted = true; root.returnKeyPressed() }
        Keys.onEscapePressed: (event) => { event.accepted = true; root.escapeKeyPressed() }
        // Before the deletion, so the handler sees the old text.
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Backspace)
                root.backspaceKeyPressed()
            event.accepted = false
        }

        onFocusChanged: checkState()
        onTextChanged: {
            root.textFieldChanged(text)
            checkState()
        }
        onActiveFocusChanged: root.textFieldFocusChanged(focus)
    }

    Text {
        id: placeHolderTextItem
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.topMargin: 0
        text: root.placeHolderText
        font.family: fonts.osReg
        font.pointSize: 14 * ScreenRM.fontScale
        font.bold: root.error || lineEdit.focus
        color: root.error ? Branding.palette_rgs_u1
                          : (lineEdit.focus ? (root.isFileUpload ? "#000000" : Branding.palette_rgs_s1)
                                            : Branding.palette_rgs_p4)
    }

    Rectangle {
        id: thinBottomline
        anchors.bottom: parent.bottom
        width: root.width
        height: 1
        color: Branding.palette_rgs_p6
        visible: root.showBottomLine
    }

    Rectangle {
        id: thickBottomline
        anchors.bottom: thinBottomline.bottom
        anchors.horizontalCenter: thinBottomline.horizontalCenter
        height: 2 * ScreenRM.scale
        width: 10 * ScreenRM.scale
        color: root.error ? Branding.palette_rgs_u1 : Branding.palette_rgs_s1
        visible: root.showBottomLine
    }

    Text {
        id: errorTextItem
        anchors.left: placeHolderTextItem.left
        anchors.top: thickBottomline.bottom
        anchors.topMargin: 4 * ScreenRM.scale
        text: root.errorText
        font.family: fonts.osReg
        font.pointSize: 12 * ScreenRM.fontScale
        color: Branding.palette_rgs_u1
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        visible: root.error
    }

    states: [
        State {
            name: "Empty"
            PropertyChanges { target: placeHolderTextItem; anchors.topMargin: 30 * ScreenRM.scale }
            PropertyChanges { target: root; visibleHeight: 37 * ScreenRM.scale }
            PropertyChanges { target: thickBottomline; width: 0 }
        },
        State {
            name: "WithTextFocus"
            PropertyChanges { target: placeHolderTextItem; anchors.topMargin: 5 * ScreenRM.scale }
            PropertyChanges { target: root; visibleHeight: 68 * ScreenRM.scale }
            PropertyChanges { target: thickBottomline; width: root.width }
        },
        State {
            name: "WithTextNoFocus"
            PropertyChanges { target: placeHolderTextItem; anchors.topMargin: 5 * ScreenRM.scale }
            PropertyChanges { target: root; visibleHeight: 68 * ScreenRM.scale }
            PropertyChanges { target: thickBottomline; width: 0 }
        }
    ]

    transitions: [
        Transition {
            to: "Empty"
            NumberAnimation { properties: "anchors.topMargin, width, visibleHeight"; duration: 110; easing.type: Easing.Linear }
        },
        Transition {
            to: "WithTextFocus"
            NumberAnimation { properties: "anchors.topMargin, width, visibleHeight"; duration: 110; easing.type: Easing.Linear }
        },
        Transition {
            to: "WithTextNoFocus"
            NumberAnimation { properties: "anchors.topMargin, width, visibleHeight"; duration: 110; easing.type: Easing.Linear }
        }
    ]
}
