import QtQuick
import "../Commons"

// An animated radio button: a ring with a dot that grows in its centre. A
// click only turns it on; turning it off is for its group or for code.
Rectangle {
    id: root

    // An input at creation only; afterwards the button writes it.
    property bool checked: false
    property string label: ""
    property string buttonId: ""
    property var buttonGroup: undefined
    property string onColor: "red"
    property string offColor: "grey"
    property int radioButtonRadius: 20 * ScreenRM.scale
    property int transitionSpeed: visible ? 150 : 0
    property alias ring: outer
    property alias dot: inner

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

    color: "transparent"
    width: buttonRow.width
    height: Math.max(outer.height, label.height)

    Component.onCompleted: {
        priv.state = checked ? "on" : "off"
        if (buttonGroup !== undefined && buttonGroup !== null)
            buttonGroup.addButton(root)
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (priv.state === "off")
                priv.state = "on"
        }
    }

    Row {
        id: buttonRow
        spacing: 8

        Rectangle {
            id: outer
            color: "transparent"
            width: root.radioButtonRadius
            height: width
            radius: width / 2
            border.width: 2

            Rectangle {
                id: inner
                anchors.centerIn: parent
                width: root.radioButtonRadius / 2
                height: width
                radius: width / 2
                color: "transparent"
            }
        }

        Text {
            id: label
            anchors.verticalCenter: outer.verticalCenter
            text: root.label
            font.family: fonts.osReg
            font.pointSize: 15 * ScreenRM.fontScale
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
            interval: 50
            repeat: false
            onTriggered: priv.animate = true
        }

        states: [
            State {
                name: "on"
                PropertyChanges { target: outer; border.color: root.onColor }
                PropertyChanges { target: inner; color: root.onColor; scale: 1.0 }
            },
            State {
                name: "off"
                PropertyChanges { target: outer; border.color: root.offColor }
                PropertyChanges { target: inner; color: root.offColor; scale: 0 }
            }
        ]

        transitions: [
            Transition {
                from: "on"
                to: "off"
                enabled: priv.animate
                ParallelAnimation {
                    ColorAnimation { target: inner; property: "color"; duration: root.transitionSpeed }
                    ColorAnimation { target: outer; property: "border.color"; duration: root.transitionSpeed }
                    NumberAnimation { target: inner; property: "scale"; duration: root.transitionSpeed; easing.type: Easing.OutQuad }
                }
            },
            Transition {
                from: "off"
                to: "on"
                enabled: priv.animate
                ParallelAnimation {
                    ColorAnimation { target: inner; property: "color"; duration: root.transitionSpeed }
                    ColorAnimation { target: outer; property: "border.color"; duration: root.transitionSpeed }
                    NumberAnimation { target: inner; property: "scale"; duration: root.transitionSpeed; easing.type: Easing.OutQuad }
                }
            }
        ]
    }
}
