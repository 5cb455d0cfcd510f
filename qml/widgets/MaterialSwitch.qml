import QtQuick
import com.korvo.widgets 1.0
import "../Commons"

// An animated on/off switch. The value lives in a native SwitchState, so a
// click flips it from the native side and a binding that the screen put on
// `checked` survives. With `forceState` "on" or "off" the switch is held:
// a click in the held position runs the thumb away and back.
Item {
    id: root

    property alias checked: mystate.checked
    // The switch's own flag: it changes only the mouse rule and the colours.
    property bool enabled: true
    property string forceState: ""
    property int trackHeight: 14 * ScreenRM.scale
    property string thumbOnColor: Branding.palette_gbl_s1
    property string thumbOffColor: Branding.palette_gbl_p8
    property string trackOnColor: Branding.palette_gbl_s3
    property string trackOffColor: Branding.palette_gbl_p5
    property int transitionSpeed: visible ? 150 : 0
    property alias track: track
    property alias thumb: thumb
    property alias forceStateTimer: forceStateTimer

    signal clicked()

    // The disabled form of a colour: same hue, saturation and alpha, the
    // lightness raised to at least 0.75.
    function lightenUp(colorString) {
        var c = Qt.darker(colorString, 1.0)
        return Qt.hsla(c.hslHue, c.hslSaturation, Math.max(Math.sqrt(c.hslLightness), 0.75), c.a)
    }

    width: 34 * ScreenRM.scale
    height: 20 * ScreenRM.scale
    state: mystate.checked ? "on" : "off"

    onStateChanged: {
        if (forceState !== "" && forceState !== state)
            forceStateTimer.start()
    }

    Timer {
        id: forceStateTimer
        interval: root.transitionSpeed * 2
        repeat: false
        // A hold released while the timer ran leaves the value to decide.
        onTriggered: root.state = root.forceState !== "" ? root.forceState : (mystate.checked ? "on" : "off")
    }

    SwitchState {
        id: mystate
        onCheckedChanged: root.state = checked ? "on" : "off"
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled || root.forceState !== ""
        onClicked: {
            var held = (!mystate.checked && root.forceState === "off") || (mystate.checked && root.forceState === "on")
            if (held) {
                root.state = mystate.checked ? "off" : "on"
                return
            }
            mystate.toggle()
            root.clicked()
        }
    }

    Rectangle {
        id: track
        height: root.trackHeight
        width: root.width
        radius: height / 2
    }

    Rectangle {
        id: thumb
        height: root.height
        width: height
        radius: height / 2
        anchors.verticalCenter: track.verticalCenter
    }

    states: [
        State {
            name: "on"
            PropertyChanges {
                target: track
                color: root.enabled ? root.trackOnColor : root.lightenUp(root.trackOnColor)
            }
            PropertyChanges {
                target: thumb
                color: root.enabled ? root.thumbOnColor : root.lightenUp(root.thumbOnColor)
                x: track.width - thumb.width
            }
        },
        State {
            name: "off"
            PropertyChanges {
                target: track
                color: root.enabled ? root.trackOffColor : root.lightenUp(root.trackOffColor)
            }
            PropertyChanges {
                target: thumb
                color: root.enabled ? root.thumbOffColor : root.lightenUp(root.thumbOffColor)
                x: 0
            }
        }
    ]

    transitions: [
        Transition {
            from: "on"
            to: "off"
            ParallelAnimation {
                ColorAnimation { target: track; property: "color"; duration: root.transitionSpeed }
                ColorAnimation { target: thumb; property: "color"; duration: root.transitionSpeed }
                NumberAnimation { target: thumb; property: "x"; duration: root.transitionSpeed; easing.type: Easing.InCubic }
            }
        },
        Transition {
            from: "off"
            to: "on"
            ParallelAnimation {
                ColorAnimation { target: track; property: "color"; duration: root.transitionSpeed }
                ColorAnimation { target: thumb; property: "color"; duration: root.transitionSpeed }
                NumberAnimation { target: thumb; property: "x"; duration: root.transitionSpeed; easing.type: Easing.InCubic }
            }
        }
    ]
}
