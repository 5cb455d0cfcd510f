import QtQuick
import "Commons"
import QtQuick.Controls.Basic

// A self-contained fading tooltip: `show()` fades it in, and it fades out
// after `autoHideDelay`, on a click, when the mouse leaves it or when its
// parent signals `reset`; by default it destroys itself once faded out.
Rectangle {
    id: tooltip

    property alias text: tooltipText.text
    property alias textItem: tooltipText
    property int fadeInDelay: 500
    property int fadeOutDelay: 500
    property bool autoHide: true
    property alias autoHideDelay: hideTimer.interval
    property bool destroyOnHide: true

    function show() {
        state = "showing"
        if (hideTimer.running)
            hideTimer.restart()
    }

    function hide() {
        if (hideTimer.running)
            hideTimer.stop()
        state = "hidden"
    }

    width: tooltipText.width + 30 * ScreenRM.scale
    height: tooltipText.height + 30 * ScreenRM.scale
    color: Branding.palette_gbl_p2
    border.color: Branding.palette_hdr_p5
    radius: 0
    opacity: 0

    Text {
        id: tooltipText
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -4 * ScreenRM.scale
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        color: Branding.palette_hdr_p3
        font.pointSize: 12 * ScreenRM.fontScale
        font.family: typeof korvoWindow !== "undefined" ? korvoWindow.fonts.osReg : fonts.osReg
    }

    Connections {
        target: tooltip.parent
        ignoreUnknownSignals: true
        function onReset() { tooltip.hide() }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tooltip.hide()
        onEntered: hideTimer.stop()
        onExited: tooltip.hide()
    }

    Timer {
        id: hideTimer
        interval: 5000
        repeat: false
        running: false
        onTriggered: tooltip.hide()
    }

    states: [
        State {
            name: "showing"
            PropertyChanges { target: tooltip; opacity: 1 }
            onCompleted: {
                if (tooltip.autoHide)
                    hideTimer.start()
            }
        },
        State {
            name: "hidden"
            PropertyChanges { target: tooltip; opacity: 0 }
            onCompleted: {
                if (tooltip.destroyOnHide)
                    tooltip.destroy()
            }
        }
    ]

    transitions: [
        Transition {
            to: "showing"
            NumberAnimation { target: tooltip; property: "opacity"; duration: tooltip.fadeInDelay }
        },
        Transition {
            to: "hidden"
            NumberAnimation { target: tooltip; property: "opacity"; duration: tooltip.fadeOutDelay }
        }
    ]
}
