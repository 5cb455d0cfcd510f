import QtQuick
import "../Commons"

// A small notification card: optional icon, message, a close button or up
// to two text buttons, and optionally the star rating at its top. It only
// reports what the user does; showing, hiding and time-outs are its user's.
Rectangle {
    id: toast

    property bool starVisible: false
    property alias closeButton: closeButton
    property alias iconSource: icon.source
    property alias notificationText: notificationLabel.text
    property alias primaryButtonText: primaryButtonLabel.text
    property alias secondaryButtonText: secondaryButtonLabel.text
    property alias buttonRowWidth: buttonRow.width
    // The message is plain text unless its owner vouches for its markup.
    property alias textFormat: notificationLabel.textFormat

    property alias icon: icon
    property alias message: notificationLabel
    property alias star: star
    property alias buttonRow: buttonRow
    property alias primaryButton: primaryButton
    property alias secondaryButton: secondaryButton
    property alias closeBackground: starOuter1

    signal interacted()
    signal dismissed()
    signal rated(int rating)
    signal primaryButtonClicked()
    signal secondaryButtonClicked()

    readonly property bool _oneLine: notificationLabel.lineCount === 1

    function show() {
        visible = true
        forceActiveFocus()
        star.show()
    }

    width: Math.ceil(344 * ScreenRM.scale)
    height: {
        var s = ScreenRM.scale
        var b = buttonRow.visible ? 36 * s : 0
        var c = _oneLine ? 8 * s : 0
        var d = buttonRow.visible && notificationLabel.lineCount > 1 ? 4 * s : 0
        var e = star.visible ? star.height - 24 * s : 0
        return Math.max(40 * s, Math.ceil(16 * s + notificationLabel.height + b + c + d + e))
    }
    color: Branding.palette_gbl_p2
    radius: 4 * ScreenRM.scale
    border.width: 0
    KeyNavigation.tab: star
    KeyNavigation.backtab: closeButton

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: toast.interacted()
    }

    WrappedImage {
        id: icon
        width: 24 * ScreenRM.scale
        height: 24 * ScreenRM.scale
        x: 4 * ScreenRM.scale
        y: (notificationLabel.lineCount > 1 ? 11 : 7) * ScreenRM.scale
    }

    Item {
        id: closeButton
        property Item tabNavigation: star
        property Item backTabNavigation: star
        width: 28 * ScreenRM.scale
        height: 28 * ScreenRM.scale
        anchors.right: parent.right
        anchors.rightMargin: 4 * ScreenRM.scale
        anchors.verticalCenter: icon.verticalCenter
        visible: !buttonRow.visible
        KeyNavigation.tab: tabNavigation
        KeyNavigation.backtab: backTabNavigation
        Keys.onEnterPressed: toast.dismissed()
        Keys.onReturnPressed: toast.dismissed()

        WrappedImage {
            id: starOuter1
            anchors.centerIn: parent
            width: 28 * ScreenRM.scale
            height: 28 * ScreenRM.scale
            source: closeButton.activeFocus ? "qrc:/images/bg-focus.png"
                  : closeButtonMA.containsMouse && closeButtonMA.pressed ? "qrc:/images/bg-pressed.png"
                  : closeButtonMA.containsMouse ? "qrc:/images/bg-hover.png" : ""
        }

        WrappedImage {
            id: closeButtonImg
            anchors.centerIn: parent
            width: 10 * ScreenRM.scale
            height: 10 * ScreenRM.scale
            source: "qrc:/images/times.png"
        }

        MouseArea {
            id: closeButtonMA
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: toast.dismissed()
        }
    }

    StarRating {
        id: star
        anchors.top: parent.top
        anchors.topMargin: 8 * ScreenRM.scale
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 16 * ScreenRM.scale
        visible: toast.starVisible
        tabNavigation: closeButton
        backTabNavigation: closeButton
        onRated: (rating) => toast.rated(rating)
    }

    Text {
        id: notificationLabel
        y: (toast._oneLine ? 11 : 8) * ScreenRM.scale
        anchors.left: toast.iconSource != "" ? icon.right : parent.left
        anchors.leftMargin: (toast.iconSource != "" ? 4 : 12) * ScreenRM.scale
        anchors.right: closeButton.visible ? closeButton.left : parent.right
        anchors.rightMargin: 8 * ScreenRM.scale
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.family: fonts.osReg
        font.weight: Font.Normal
        font.pointSize: 11.8 * ScreenRM.fontScale
        color: Branding.palette_rgs_p1
        opacity: 0.87
        lineHeightMode: Text.FixedHeight
        lineHeight: 16 * ScreenRM.fontScale
        // Every line exactly the fixed height, the first one too.
        height: lineCount * 16 * ScreenRM.fontScale
    }

    Item {
        id: buttonRow
        visible: toast.primaryButtonText.length > 0 || toast.secondaryButtonText.length > 0
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8 * ScreenRM.scale
        anchors.right: parent.right
        anchors.rightMargin: 8 * ScreenRM.scale
        height: primaryButton.height
        width: secondaryButton.width + primaryButton.width + 8 * ScreenRM.scale

        Item {
            id: secondaryButton
            height: 32 * ScreenRM.scale
            width: secondaryButtonLabel.width + 16 * ScreenRM.scale
            anchors.right: primaryButton.left
            anchors.rightMargin: 8 * ScreenRM.scale
            anchors.top: parent.top

            Text {
                id: secondaryButtonLabel
                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.family: fonts.osReg
                font.weight: Font.Normal
                font.pointSize: 15.8 * ScreenRM.fontScale
                color: Branding.palette_gbl_p1
                opacity: 0.87
            }

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: toast.secondaryButtonClicked()
            }
        }

        Item {
            id: primaryButton
            height: 32 * ScreenRM.scale
            width: primaryButtonLabel.width + 16 * ScreenRM.scale
            anchors.right: parent.right
            anchors.top: parent.top

            Rectangle {
                anchors.fill: parent
                color: Branding.palette_gbl_s1
                opacity: 0.8
                radius: 4 * ScreenRM.scale
            }

            Text {
                id: primaryButtonLabel
                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.family: fonts.osReg
                font.weight: Font.Normal
                font.pointSize: 15.8 * ScreenRM.fontScale
                color: Branding.palette_gbl_p1
                opacity: 0.87
            }

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: toast.primaryButtonClicked()
            }
        }
    }
}
