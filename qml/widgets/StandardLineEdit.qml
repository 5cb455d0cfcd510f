import QtQuick
import QtQuick.Controls.Basic
import "../Commons"

// A plain single-line text entry with its own placeholder, an optional
// image at its right end that reports clicks, and a line under the field
// that can turn red.
Rectangle {
    id: root

    property int fontSize: 18
    property string placeHolderText: ""
    property alias text: lineEdit.text
    property string textColor: Branding.palette_gbl_p2
    property string placeHolderTextColor: Branding.palette_gbl_p4
    property string iconImgFileName: ""
    property int editEchoMode: TextInput.Normal
    property alias maximumLength: lineEdit.maximumLength
    property alias readOnly: lineEdit.readOnly
    property bool redLine: false
    property alias bottomlineVisible: bottomline.visible
    property bool limitTextBoundary: false
    property Item tabNavigation: null
    property Item backTabNavigation: null
    property alias lineE: lineEdit
    property alias iconImg: iconImg
    property alias bottomline: bottomline
    property alias row: lineEditRow

    signal returnKeyPressed()
    signal escapeKeyPressed()
    signal textFieldChanged(string text)
    signal textFieldFocusChanged(bool lineEditFocus)
    signal imageClicked()

    function setFocus() {
        lineEdit.forceActiveFocus()
    }

    function clearLineEdit() {
        lineEdit.text = ""
    }

    color: Branding.palette_gbl_p1
    width: 500 * ScreenRM.scale
    height: visible ? innerRect.height + 20 * ScreenRM.scale : 0

    onActiveFocusChanged: {
        if (focus)
            lineEdit.forceActiveFocus()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: lineEdit.forceActiveFocus()
    }

    Rectangle {
        id: innerRect
        anchors.centerIn: parent
        color: "transparent"
        width: root.width - 20 * ScreenRM.scale
        height: lineEditColumn.height

        Column {
            id: lineEditColumn
            spacing: 5 * ScreenRM.scale

            Rectangle {
                id: lineEditRow
                color: "transparent"
                width: innerRect.width
                height: lineEdit.height

                TextField {
                    id: lineEdit
                    anchors.left: parent.left
                    anchors.right: root.limitTextBoundary ? iconImg.left : parent.right
                    anchors.rightMargin: root.limitTextBoundary ? 10 * ScreenRM.scale : -30 * ScreenRM.scale
                    font.family: fonts.osSemiBold
                    font.pointSize: root.fontSize * ScreenRM.fontScale
                    font.letterSpacing: echoMode === TextInput.Password && text !== "" ? 3 * ScreenRM.scale : 0
                    echoMode: root.editEchoMode
                    color: text !== "" ? root.textColor : root.placeHolderTextColor
                    placeholderText: root.placeHolderText
                    selectByMouse: true
                    background: Rectangle {
                        width: 0
                        color: "transparent"
                        border.color: "transparent"
                        border.width: 0
                    }
                    KeyNavigation.tab: root.tabNavigation
                    KeyNavigation.backtab: root.backTabNavigation

                    Keys.onReturnPressed: (event) => { event.accepted = true; root.returnKeyPressed() }
                    Keys.onEscapePressed: (event) => { event.accepted = true; root.escapeKeyPressed() }

                    onTextChanged: root.textFieldChanged(text)
                    onActiveFocusChanged: root.textFieldFocusChanged(focus)
                }

                WrappedImage {
                    id: iconImg
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    source: root.iconImgFileName

                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.imageClicked()
                    }
                }
            }

            Rectangle {
                id: bottomline
                width: lineEditRow.width
                height: 1
                color: root.redLine ? "red" : Branding.palette_rgs_p5
            }
        }
    }
}
