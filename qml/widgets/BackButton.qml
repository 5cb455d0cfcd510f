import QtQuick
import "../Commons"

// The "Back" icon-and-word button of the classic screens' header.
Rectangle {
    id: root

    signal clicked()

    color: "transparent"
    height: backButton.height
    width: backButton.width + backButtonText.width + 10 * ScreenRM.scale
    border.color: "black"
    border.width: focus ? 1 : 0

    Accessible.role: Accessible.Button
    Accessible.name: backButtonText.text

    Keys.onReturnPressed: (event) => { event.accepted = true; root.clicked() }

    LayeredImage {
        id: backButton
        anchors.left: parent.left
        anchors.top: parent.top
        name: "ic_back"
        color: Branding.palette_rgs_p5
        fillMode: Image.PreserveAspectFit
    }

    Text {
        id: backButtonText
        anchors.left: backButton.right
        anchors.verticalCenter: backButton.verticalCenter
        text: qsTr("Back")
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.NoWrap
        textFormat: Text.AutoText
        font.family: fonts.osReg
        font.pointSize: 11 * ScreenRM.fontScale
        color: Branding.palette_rgs_p5
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
