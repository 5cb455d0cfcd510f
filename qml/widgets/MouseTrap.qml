import QtQuick

// Covers its parent and takes every mouse event, so nothing beneath an
// overlay reacts to the mouse. Keys pass untouched.
MouseArea {
    id: root

    signal mouseClicked()
    signal mouseEntered()

    anchors.fill: parent
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons

    onClicked: root.mouseClicked()
    onEntered: root.mouseEntered()
    onWheel: (wheel) => { wheel.accepted = true }
    onPressAndHold: (mouse) => { mouse.accepted = true }
    onDoubleClicked: (mouse) => { mouse.accepted = true }
}
