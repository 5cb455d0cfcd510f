import QtQuick
import "Commons"
import "widgets"

// An information panel that a screen lays over its middle: header, optional
// picture, subject, two bodies that can each act as one link, and a close
// button. It reports only through its signals.
Rectangle {
    id: root

    property real panelOpacity: 0.8
    property int panelBorderWidth: 0
    property string panelBorderColor: Branding.palette_rgs_p6
    property int headerHeight: 51
    property string headerText: qsTr("HEADER TEXT")
    property string headerImageResource: ""
    property string popupSubjectText: qsTr("SUBJECT TEXT")
    property int popupSubjectFontSize: 20
    property string popupBodyMainText: qsTr("BODY TEXT")
    property int popupBodyMainHeight: 44
    property bool popupBodyMainUnderline: false
    property bool popupBodyMainIsLink: false
    property string popupBodySecondaryText: qsTr("SUB-BODY TEXT")
    property int popupBodySecondaryHeight: 44
    property bool popupBodySecondaryUnderline: false
    property bool popupBodySecondaryIsLink: false
    property bool primaryButtonMode: false
    property string primaryButtonText: qsTr("close")
    property string primaryButtonStyle: "standard"
    property string primaryButtonBorderStyle: "thin"
    property string primaryButtonWt: "lg"
    // Texts are plain unless the owner vouches for its markup (a link
    // sentence with its values escaped, see markup.js).
    property int textFormat: Text.PlainText

    property alias inner: innerRectangle
    property alias headerLabel: header
    property alias headerPicture: headerImage
    property alias subject: popupSubject
    property alias bodyMain: popupBodyMain
    property alias bodySecondary: popupBodySecondary
    property alias closeButton: submitButton

    signal mainLinkClicked()
    signal secondaryLinkClicked()
    signal closed()

    color: "transparent"
    width: 400 * ScreenRM.scale
    height: 675 * ScreenRM.scale
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    visible: false
    KeyNavigation.tab: submitButton

    Rectangle {
        anchors.fill: parent
        color: Branding.palette_rgs_p2
        opacity: root.panelOpacity
        border.width: root.panelBorderWidth
        border.color: root.panelBorderColor
    }

    Rectangle {
        id: innerRectangle
        color: "transparent"
        width: root.width - 65 * ScreenRM.scale
        height: 560 * ScreenRM.scale
        anchors.top: parent.top
        anchors.topMargin: 30 * ScreenRM.scale
        anchors.horizontalCenter: parent.horizontalCenter

        Text {
            id: header
            width: root.width - 80 * ScreenRM.scale
            height: root.headerHeight
            anchors.top: parent.top
            anchors.topMargin: 28 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.headerText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: fonts.osReg
            font.pointSize: 30 * ScreenRM.fontScale
            lineHeight: 1.5
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p1
        }

        WrappedImage {
            id: headerImage
            width: 160 * ScreenRM.scale
            height: 160 * ScreenRM.scale
            anchors.top: header.bottom
            anchors.topMargin: 5 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Image.AlignHCenter
            source: root.headerImageResource
            visible: root.headerImageResource !== ""
        }

        Text {
            id: popupSubject
            width: root.width - 20 * ScreenRM.scale
            anchors.top: headerImage.visible ? headerImage.bottom : header.bottom
            anchors.topMargin: (headerImage.visible ? 45 : 100) * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.popupSubjectText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: fonts.osReg
            font.pointSize: root.popupSubjectFontSize * ScreenRM.fontScale
            lineHeight: 1.05
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p1
        }

        Text {
            id: popupBodyMain
            width: root.width - 100 * ScreenRM.scale
            height: root.popupBodyMainHeight
            anchors.top: popupSubject.bottom
            anchors.topMargin: 23 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.popupBodyMainText
            textFormat: root.textFormat
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: fonts.osReg
            font.pointSize: 16 * ScreenRM.fontScale
            font.underline: root.popupBodyMainUnderline
            color: Branding.palette_rgs_p4
            linkColor: Branding.palette_rgs_p4
            visible: root.popupBodyMainText !== ""

            MouseArea {
                anchors.fill: parent
                enabled: root.popupBodyMainIsLink
                hoverEnabled: enabled
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.mainLinkClicked()
            }
        }

        Text {
            id: popupBodySecondary
            width: root.width - 100 * ScreenRM.scale
            height: root.popupBodySecondaryHeight
            anchors.top: popupBodyMain.visible ? popupBodyMain.bottom : popupSubject.bottom
            anchors.topMargin: 41 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.popupBodySecondaryText
            textFormat: root.textFormat
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.family: fonts.osReg
            font.pointSize: 16 * ScreenRM.fontScale
            font.underline: root.popupBodySecondaryUnderline
            color: Branding.palette_rgs_p4
            linkColor: Branding.palette_rgs_p4
            visible: root.popupBodySecondaryText !== ""

            MouseArea {
                anchors.fill: parent
                enabled: root.popupBodySecondaryIsLink
                hoverEnabled: enabled
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.secondaryLinkClicked()
            }
        }
    }

    StandardButton {
        id: submitButton
        anchors.top: innerRectangle.bottom
        anchors.topMargin: 21 * ScreenRM.scale
        anchors.horizontalCenter: parent.horizontalCenter
        primary: root.primaryButtonMode
        btnLabelText: root.primaryButtonText
        style: root.primaryButtonStyle
        borderStyle: root.primaryButtonBorderStyle
        weight: root.primaryButtonWt
        KeyNavigation.tab: submitButton
        onClicked: {
            root.visible = false
            root.closed()
        }
    }
}
