import QtQuick
import "../Commons"

// A settings row: a label and a switch near its right end, with an
// optional separator along its top. The switch holds the state.
Rectangle {
    id: root

    property string text: ""
    property alias checked: switchButton.checked
    property alias forceState: switchButton.forceState
    // The row's own flag, handed to the switch; the row itself stays enabled.
    property bool enabled: true
    property int labelPadding: 30 * ScreenRM.scale
    property bool labelBold: false
    property bool showSeparator: false
    property bool anchorLabelToSwitch: false
    property alias label: label
    property alias switchButton: switchButton
    property alias separator: separator

    signal clicked()

    color: "transparent"
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    height: 60 * ScreenRM.scale

    Rectangle {
        id: separator
        anchors.top: parent.top
        height: 1 * ScreenRM.scale
        width: root.parent ? root.parent.width : 0
        color: Branding.palette_gbl_p6
        visible: root.showSeparator
    }

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: root.anchorLabelToSwitch ? undefined : parent.left
        anchors.leftMargin: root.anchorLabelToSwitch ? 0 : root.labelPadding
        anchors.right: root.anchorLabelToSwitch ? switchButton.left : undefined
        anchors.rightMargin: 8 * ScreenRM.scale
        text: root.text
        font.family: fonts.osReg
        font.pointSize: 14 * ScreenRM.fontScale
        font.bold: root.labelBold
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
    }

    MaterialSwitch {
        id: switchButton
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 30 * ScreenRM.scale
        enabled: root.enabled
        onClicked: root.clicked()
    }
}
