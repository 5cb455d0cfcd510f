import QtQuick
import "../Commons"

// An animated check box: turning on fills the square and wipes a cover bar
// off the check mark from left to right; turning off shows the empty square
// at once. The visual state lives in `priv`, leaving the root's `state` to
// the screen.
Item {
    id: root

    // An input at creation only; afterwards the control writes it.
    property bool checked: false
    property string label: ""
    property string onColor: Branding.palette_url
    property string offColor: "grey"
    property int transitionSpeed: visible ? 150 : 0
    property alias box: outer
    property alias cover: cover
    property alias labelItem: label

    signal valueChanged(var button, bool value)

    function forceState(newstate) {
        priv.state = newstate
    }
    function forceStateNoAnimation(newstate) {
        priv.animate = false
        priv.state = newstate
        priv.reanimateTimer.start()
    }
    function getState() {
        return priv.state
    }
    function __toggle() {
        priv.state = priv.state === "off" ? "on" : "off"
    }

    height: Math.max(outer.height, label.height)

    // Return and Enter act only while the control holds the focus, and go
    // on to the parents after the toggle.
    Keys.onPressed: (event) => {
        if (root.focus && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter))
            root.__toggle()
        event.accepted = false
    }

    Component.onCompleted: priv.state = checked ? "on" : "off"

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.__toggle()
    }

    Row {
        id: buttonRow
        spacing: 8

        LayeredImage {
            id: outer
            anchors.top: parent.top
            anchors.topMargin: 3 * screenRM.scale
            width: 14 * ScreenRM.scale
            height: 14 * ScreenRM.scale
            color: root.onColor

            Rectangle {
                id: cover
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: 10 * ScreenRM.scale
                width: 14 * ScreenRM.scale
                color: outer.color
                visible: false
            }
        }

        Text {
            id: label
            anchors.top: parent.top
            width: root.width - 52 * screenRM.scale
            text: root.label
            font.family: fonts.osReg
            font.pointSize: 13.8 * ScreenRM.fontScale
            color: Branding.palette_gbl_p1
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }
    }

    Item {
        id: priv

        property bool animate: true
        property alias reanimateTimer: reanimateTimer

        onStateChanged: {
            if (state === "off") {
                root.checked = false
                root.valueChanged(root, false)
            } else if (state === "on") {
                root.checked = true
                root.valueChanged(root, true)
            }
        }

        Timer {
            id: reanimateTimer
            interval: 500
            repeat: false
            onTriggered: priv.animate = true
        }

        states: [
            State {
                name: "on"
                PropertyChanges { target: outer; name: "check-square" }
                PropertyChanges { target: cover; width: 0.0; visible: true }
            },
            State {
                name: "off"
                PropertyChanges { target: outer; name: "square" }
                PropertyChanges { target: cover; width: 14.0 * ScreenRM.scale; visible: false }
            }
        ]

        transitions: [
            Transition {
                from: "on"
                to: "off"
                enabled: priv.animate
                NumberAnimation { target: cover; property: "width"; duration: root.transitionSpeed; easing.type: Easing.Linear }
            },
            Transition {
                from: "off"
                to: "on"
                enabled: priv.animate
                NumberAnimation { target: cover; property: "width"; duration: root.transitionSpeed; easing.type: Easing.Linear }
            }
        ]
    }
}
