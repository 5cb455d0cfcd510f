import QtQuick
import "Commons"
import "widgets"

// The card of the classic sign-in, registration and device-sync screens:
// header, optional icon, subjects and bodies, a primary button with an
// optional spinner, an alternate button and a back button. It only lays
// out what its user sets and reports the user's actions by its signals.
Rectangle {
    id: root

    property int panelInnerRectWidth: 335 * ScreenRM.scale
    property int panelInnerRectHeight: 560 * ScreenRM.scale
    property int panelInnerRectTopMargin: 30 * ScreenRM.scale
    property real panelOpacity: 0.8
    property int panelBorderWidth: 0
    property string panelBorderColor: Branding.palette_rgs_p6
    property int headerTopMargin: 28 * ScreenRM.scale
    property int headerHeight: 51 * ScreenRM.scale
    property string headerText: qsTr("HEADER TEXT")
    property real headerHorizontalPadding: 0
    property real popupHeaderFontWeight: Font.Normal
    property string headerImageResource: ""
    property string headerImageColorResource: Branding.palette_rgs_s1
    property int popupSubjectTopMargin: 40 * ScreenRM.scale
    property string popupSubjectText: qsTr("SUBJECT TEXT")
    property real popupSubjectFontWeight: Font.Normal
    property real popupSubjectHorizontalPadding: 0
    property real popupSubjectLineHeight: 1.05
    property int popupBodyMainTopMargin: 23 * ScreenRM.scale
    property string popupBodyMainText: ""
    property int popupBodyMainHeight: 44 * ScreenRM.scale
    property real popupBodyMainHorizontalPadding: 0
    property bool popupBodyMainUnderline: false
    property int popupBodyMainFontSize: 16 * ScreenRM.fontScale
    property real popupBodyMainFontWeight: Font.Normal
    property bool popupBodyMainIsLink: false
    property string popupBodyMainLinkTextColor: Branding.palette_rgs_p4
    property int popupSubjectSecondaryTopMargin: 40 * ScreenRM.scale
    property string popupSubjectSecondaryText: ""
    property real popupSubjectSecondaryFontWeight: Font.Normal
    property real popupSubjectSecondaryHorizontalPadding: 0
    property real popupSubjectSecondaryLineHeight: 1.05
    property int popupBodySecondaryTopMargin: 41 * ScreenRM.scale
    property string popupBodySecondaryText: ""
    property int popupBodySecondaryHeight: 44 * ScreenRM.scale
    property real popupBodySecondaryHorizontalPadding: 0
    property bool popupBodySecondaryUnderline: false
    property real popupBodySecondaryFontWeight: Font.Normal
    property int popupBodySecondaryFontSize: 16 * ScreenRM.fontScale
    property bool popupBodySecondaryIsLink: false
    property string popupBodySecondaryLinkTextColor: Branding.palette_rgs_p4
    property bool btnVisible: true
    property bool btnPrimary: true
    property string btnLabelText: qsTr("close")
    property int btnBottomMargin: (btn2Visible ? 70 : 31) * ScreenRM.scale
    property string btnStyle: "standard"
    property string btnBorderStyle: "thin"
    property string btnWt: "lg"
    property bool btnSpinnerEnabled: false
    property alias submitSpinner: submitSpinner
    property bool btn2Visible: false
    property string btn2LabelText: qsTr("alternate button")
    property int btn2BottomMargin: 26 * ScreenRM.scale
    property string btn2Style: "standard"
    property string btn2BorderStyle: "thin"
    property string btn2Wt: "lg"
    property bool backButtonEnabled: false
    // Bodies are plain text unless the owner vouches for their markup (its
    // link sentences, with any value inside escaped, see markup.js).
    property int textFormat: Text.PlainText

    property alias inner: innerRectangle
    property alias headerLabel: header
    property alias headerIcon: headerImage
    property alias subject: popupSubject
    property alias bodyMain: popupBodyMain
    property alias subjectSecondary: popupSubjectSecondary
    property alias bodySecondary: popupBodySecondary
    property alias primaryButton: primaryButton
    property alias alternateButton: alternateButton
    property alias backButton: backButton

    signal primaryPressed()
    signal alternatePressed()
    signal backButtonPressed()
    signal linkClicked(string url)
    signal mainLinkClicked()
    signal secondaryLinkClicked()

    // A claim or a registration goes out once: while the spinner shows the
    // request under way, further presses do nothing.
    function _primary() {
        if (btnSpinnerEnabled && submitSpinner.running)
            return
        if (btnSpinnerEnabled)
            submitSpinner.running = true
        primaryPressed()
    }

    width: 400 * ScreenRM.scale
    height: 675 * ScreenRM.scale
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    color: "transparent"
    visible: false
    KeyNavigation.tab: primaryButton

    Rectangle {
        anchors.fill: parent
        color: Branding.palette_rgs_p2
        opacity: root.panelOpacity
        border.width: root.panelBorderWidth
        border.color: root.panelBorderColor
    }

    BackButton {
        id: backButton
        anchors.top: parent.top
        anchors.topMargin: 15 * ScreenRM.scale
        anchors.left: parent.left
        anchors.leftMargin: 14 * ScreenRM.scale
        visible: root.backButtonEnabled
        onClicked: root.backButtonPressed()
    }

    Rectangle {
        id: innerRectangle
        width: root.panelInnerRectWidth
        height: root.panelInnerRectHeight
        anchors.top: parent.top
        anchors.topMargin: root.panelInnerRectTopMargin
        anchors.horizontalCenter: parent.horizontalCenter
        color: "transparent"

        Text {
            id: header
            anchors.top: parent.top
            anchors.topMargin: root.headerTopMargin
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - root.headerHorizontalPadding
            height: root.headerHeight
            text: root.headerText
            textFormat: Text.PlainText
            font.family: fonts.osLt
            font.weight: Font.Light
            font.pointSize: 30 * ScreenRM.fontScale
            lineHeight: 1
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p1
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        LayeredImage {
            id: headerImage
            anchors.top: header.bottom
            anchors.topMargin: 28 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.headerImageResource
            color: root.headerImageColorResource
            horizontalAlignment: Image.AlignHCenter
            visible: root.headerImageResource !== ""
        }

        Text {
            id: popupSubject
            anchors.top: headerImage.visible ? headerImage.bottom : header.bottom
            anchors.topMargin: headerImage.visible ? root.popupSubjectTopMargin : 100 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - root.popupSubjectHorizontalPadding
            text: root.popupSubjectText
            textFormat: Text.PlainText
            font.family: fonts.osReg
            font.weight: root.popupSubjectFontWeight
            font.pointSize: 20 * ScreenRM.fontScale
            lineHeight: root.popupSubjectLineHeight
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p1
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: root.popupSubjectText !== ""
        }

        Text {
            id: popupBodyMain
            anchors.top: popupSubject.visible ? popupSubject.bottom : (headerImage.visible ? headerImage.bottom : header.bottom)
            anchors.topMargin: popupSubject.visible || headerImage.visible ? root.popupBodyMainTopMargin : 100 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - root.popupBodyMainHorizontalPadding
            height: root.popupBodyMainHeight
            text: root.popupBodyMainText
            textFormat: root.textFormat
            font.family: fonts.osReg
            font.weight: root.popupBodyMainFontWeight
            font.pointSize: root.popupBodyMainFontSize
            font.underline: root.popupBodyMainUnderline
            lineHeight: 1
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p4
            linkColor: root.popupBodyMainLinkTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: root.popupBodyMainText !== ""
            onLinkActivated: (link) => root.linkClicked(link)

            MouseArea {
                anchors.fill: parent
                enabled: root.popupBodyMainIsLink
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.mainLinkClicked()
            }
        }

        Text {
            id: popupSubjectSecondary
            anchors.top: popupBodyMain.visible ? popupBodyMain.bottom : popupSubject.bottom
            anchors.topMargin: root.popupSubjectSecondaryTopMargin
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - root.popupSubjectSecondaryHorizontalPadding
            text: root.popupSubjectSecondaryText
            textFormat: Text.PlainText
            font.family: fonts.osReg
            font.weight: root.popupSubjectSecondaryFontWeight
            font.pointSize: 20 * ScreenRM.fontScale
            lineHeight: root.popupSubjectSecondaryLineHeight
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p1
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: root.popupSubjectSecondaryText !== ""
        }

        Text {
            id: popupBodySecondary
            anchors.top: popupSubjectSecondary.visible ? popupSubjectSecondary.bottom
                       : (popupBodyMain.visible ? popupBodyMain.bottom : popupSubject.bottom)
            anchors.topMargin: root.popupBodySecondaryTopMargin
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - root.popupBodySecondaryHorizontalPadding
            height: root.popupBodySecondaryHeight
            text: root.popupBodySecondaryText
            textFormat: root.textFormat
            font.family: fonts.osReg
            font.weight: root.popupBodySecondaryFontWeight
            font.pointSize: root.popupBodySecondaryFontSize
            font.underline: root.popupBodySecondaryUnderline
            lineHeight: 1
            lineHeightMode: Text.ProportionalHeight
            color: Branding.palette_rgs_p4
            linkColor: root.popupBodySecondaryLinkTextColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: root.popupBodySecondaryText !== ""
            onLinkActivated: (link) => root.linkClicked(link)

            MouseArea {
                anchors.fill: parent
                enabled: root.popupBodySecondaryIsLink
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.secondaryLinkClicked()
            }
        }
    }

    StandardButton {
        id: primaryButton
        primary: root.btnPrimary
        btnLabelText: root.btnLabelText
        style: root.btnStyle
        weight: root.btnWt
        borderStyle: root.btnBorderStyle
        visible: root.btnVisible
        enabled: visible
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.btnBottomMargin
        anchors.horizontalCenter: parent.horizontalCenter
        Accessible.role: Accessible.Button
        Accessible.name: root.btnLabelText
        KeyNavigation.tab: root.btn2Visible ? alternateButton : (root.backButtonEnabled ? backButton : null)
        KeyNavigation.backtab: backButton
        onClicked: root._primary()

        SpinningBusyIndicator {
            id: submitSpinner
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 10 * ScreenRM.scale
            running: false
        }
    }

    StandardButton {
        id: alternateButton
        primary: false
        btnLabelText: root.btn2LabelText
        style: root.btn2Style
        weight: root.btn2Wt
        borderStyle: root.btn2BorderStyle
        visible: root.btn2Visible
        enabled: visible
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.btn2BottomMargin
        anchors.horizontalCenter: parent.horizontalCenter
        KeyNavigation.tab: root.backButtonEnabled ? backButton : primaryButton
        onClicked: root.alternatePressed()
    }
}
