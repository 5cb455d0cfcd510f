import QtQuick
import QtQuick.Controls.Basic
import "../Commons"

// The labelled check box of the sign-in and recovery-key screens. The mouse
// and Space report through `clicked`, Return and Enter through `pressed`.
FocusScope {
    id: root

    property string text: ""
    property bool checked: false
    property real checkBoxHeight: 22 * ScreenRM.scale
    property real checkBoxWidth: 22 * ScreenRM.scale
    property var tabNavigation: null
    property var backtabNavigation: null
    property alias checkBox: cb
    property alias labelItem: labelTxt
    property alias focusBorder: focusBorder
    property alias checkMark: checkMark

    signal clicked(bool checked)
    signal pressed(bool checked)

    height: Math.max(labelTxt.height, cb.height)
    focus: true

    CheckBox {
        id: cb
        anchors.left: parent.left
        anchors.verticalCenter: labelTxt.verticalCenter
        text: ""
        checked: root.checked
        focus: true
        visible: true
        enabled: true
        KeyNavigation.tab: root.tabNavigation
        KeyNavigation.backtab: root.backtabNavigation

        indicator: Rectangle {
            id: cbOuterRect
            implicitWidth: root.checkBoxWidth
            implicitHeight: root.checkBoxHeight
            x: cb.leftPadding
            y: cb.height / 2 - height / 2
            radius: 3 * ScreenRM.scale
            color: "transparent"
            opacity: 0.9

            FocusBorder {
                id: focusBorder
                visible: cb.activeFocus
            }

            Rectangle {
                id: cbInnerRect
                anchors.centerIn: parent
                implicitWidth: cbOuterRect.width - 4 * ScreenRM.scale
                implicitHeight: cbOuterRect.height - 4 * ScreenRM.scale
                border.width: 1
                border.color: Branding.palette_gbl_p14
                radius: 2 * ScreenRM.scale
                color: cb.checked ? Branding.palette_gbl_p14 : "transparent"

                LayeredImage {
                    id: checkMark
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 2 * ScreenRM.scale
                    width: 16 * ScreenRM.scale
                    height: 12 * ScreenRM.scale
                    name: "icon_check_mark_orange"
                    color: Branding.palette_rgs_p2
                    visible: cb.checked
                }
            }
        }

        // The box's own click toggled its state and so ended the binding;
        // bind it again so later writes of `checked` keep reaching it.
        onClicked: {
            root.checked = cb.checked
            cb.checked = Qt.binding(function () { return root.checked })
            root.clicked(root.checked)
        }

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                root.checked = !root.checked
                root.pressed(root.checked)
            }
            event.accepted = false
        }
    }

    Text {
        id: labelTxt
        anchors.left: cb.right
        anchors.leftMargin: -8 * ScreenRM.scale
        anchors.right: parent.right
        anchors.top: parent.top
        text: root.text
        font.family: fonts.osReg
        font.pointSize: 12 * ScreenRM.fontScale
        color: Branding.palette_rgs_p4
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
