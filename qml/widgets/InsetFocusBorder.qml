import QtQuick
import "../Commons"

// A focus outline inside its parent, white, blue and white, for buttons
// whose outer edge must stay untouched. Sizes keep their fractions.
Rectangle {
    id: outerWhiteRing

    property alias blueRing: blueRing
    property alias innerWhiteRing: innerWhiteRing

    anchors.centerIn: parent
    width: (parent ? parent.width : 0) - 6 * ScreenRM.scale
    height: (parent ? parent.height : 0) - 6 * ScreenRM.scale
    color: "transparent"
    border.color: "#FFFFFF"
    border.width: 1 * ScreenRM.scale
    radius: blueRing.radius + 1 * ScreenRM.scale

    Rectangle {
        id: blueRing
        anchors.centerIn: parent
        width: outerWhiteRing.width - 2 * ScreenRM.scale
        height: outerWhiteRing.height - 2 * ScreenRM.scale
        color: "transparent"
        border.color: "#008FFF"
        border.width: 4 * ScreenRM.scale
        radius: 4 * ScreenRM.scale

        Rectangle {
            id: innerWhiteRing
            anchors.centerIn: parent
            width: blueRing.width - 6 * ScreenRM.scale
            height: blueRing.height - 6 * ScreenRM.scale
            color: "transparent"
            border.color: "#FFFFFF"
            border.width: 1 * ScreenRM.scale
            radius: blueRing.radius - 1 * ScreenRM.scale
        }
    }
}
