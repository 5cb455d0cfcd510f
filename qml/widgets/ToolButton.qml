import QtQuick
import "../Commons"

// The icon-only button at the top right of the classic screens' header.
Rectangle {
    id: root

    property string imageName: "ic_netsettings"
    property string accessibilityName: qsTr("Network status")
    property bool hoverState: false
    property alias icon: toolButton

    signal clicked()

    color: "transparent"
    height: toolButton.height
    width: toolButton.width + 10 * ScreenRM.scale
    border.color: "black"
    border.width: focus ? 1 : 0

    Accessible.role: Accessible.Button
    Accessible.name: accessibilityName

    Keys.onReturnPressed: (event) => { event.accepted = true; root.clicked() }

    LayeredImage {
        id: toolButton
        anchors.centerIn: parent
        name: root.imageName
        fillMode: Image.PreserveAspectFit
        color: root.focus || root.hoverState ? Branding.palette_rgs_s1 : Branding.palette_rgs_p6
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: root.hoverState = true
        onExited: root.hoverState = false
        onClicked: root.clicked()
    }
}
