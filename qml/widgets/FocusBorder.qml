import QtQuick
import "../Commons"

// A focus outline around the outside of its parent: a blue ring with a thin
// white ring inside it. The user binds `visible` to its control's focus.
Rectangle {
    id: root

    property alias innerRing: innerRing

    anchors.centerIn: parent
    width: Math.ceil((parent ? parent.width : 0) + 6 * ScreenRM.scale)
    height: Math.ceil((parent ? parent.height : 0) + 6 * ScreenRM.scale)
    color: "transparent"
    border.color: "#008FFF"
    border.width: Math.ceil(2 * ScreenRM.scale)
    radius: 4 * ScreenRM.scale

    Rectangle {
        id: innerRing
        anchors.centerIn: parent
        width: Math.ceil(root.width - 4 * ScreenRM.scale)
        height: Math.ceil(root.height - 4 * ScreenRM.scale)
        color: "transparent"
        border.color: "#FFFFFF"
        border.width: Math.ceil(1 * ScreenRM.scale)
        radius: root.radius - 1 * ScreenRM.scale
    }
}
