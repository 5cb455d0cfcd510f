import QtQuick
import "Commons"
import "widgets"

// The framed panel of the classic sign-in and registration screens: a
// background in the edition's colours, a centred title, a divider and an
// optional back button and tool button.
Rectangle {
    id: root

    property string headerText: qsTr("PLACEHOLDER")
    property string headerTextColor: Branding.palette_rgs_p3
    property string headerDivisionColor: Branding.palette_rgs_p6
    property string bgColor: Branding.palette_rgs_p2
    property real bgColorOpacity: korvoSettings.isPro ? 1.0 : 0.85
    property bool backBtnEnable: false
    property bool toolBtnEnable: false
    property alias headerDivision: headerDivision
    property alias background: background
    property alias backButton: backButton
    property alias toolButton: toolButton
    property alias header: header

    signal goBack()
    signal goTools()

    width: 500 * ScreenRM.scale
    height: 500 * ScreenRM.scale
    color: "transparent"
    border.width: 1 * ScreenRM.scale
    border.color: Branding.palette_rgs_p6

    // Only this layer is see-through; title, buttons and content are not.
    Rectangle {
        id: background
        anchors.fill: parent
        color: root.bgColor
        opacity: root.bgColorOpacity
        border.width: 1 * ScreenRM.scale
        border.color: Branding.palette_rgs_p6
    }

    BackButton {
        id: backButton
        anchors.top: parent.top
        anchors.topMargin: 15 * ScreenRM.scale
        anchors.left: parent.left
        anchors.leftMargin: 14 * ScreenRM.scale
        visible: root.backBtnEnable
        onClicked: root.goBack()
    }

    ToolButton {
        id: toolButton
        anchors.top: parent.top
        anchors.topMargin: 15 * ScreenRM.scale
        anchors.right: parent.right
        anchors.rightMargin: 14 * ScreenRM.scale
        visible: root.toolBtnEnable
        onClicked: root.goTools()
    }

    Text {
        id: header
        anchors.top: parent.top
        anchors.topMargin: 35 * ScreenRM.scale
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.NoWrap
        textFormat: Text.AutoText
        text: root.headerText
        font.family: fonts.osReg
        font.weight: Font.DemiBold
        font.pointSize: 16 * ScreenRM.fontScale
        font.letterSpacing: 1.2
        lineHeight: 1.19
        lineHeightMode: Text.ProportionalHeight
        color: root.headerTextColor
    }

    Rectangle {
        id: headerDivision
        anchors.top: parent.top
        anchors.topMargin: 83 * ScreenRM.scale
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.width
        height: 1 * ScreenRM.scale
        color: root.headerDivisionColor
    }
}
