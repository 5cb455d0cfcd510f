import QtQuick
import "../Commons"

// A level between 0 and 1 as a row of small rounded squares lit from the
// left: square i lights once `value` reaches (i + 1) / `bubbleCount`.
Item {
    id: root

    property int bubbleCount: 16
    property real value: 0
    property alias bubbles: bubbleRepeater

    height: 12 * ScreenRM.scale
    width: contentRow.width

    Row {
        id: contentRow
        spacing: 1 * ScreenRM.scale

        Repeater {
            id: bubbleRepeater
            model: root.bubbleCount
            Rectangle {
                property bool hightlight: root.value >= (index + 1) / root.bubbleCount
                height: 12 * ScreenRM.scale
                width: height
                radius: 4 * ScreenRM.scale
                border.width: 0.5 * ScreenRM.scale
                border.color: Branding.palette_gbl_p4
                color: hightlight ? Branding.palette_ftr_p9 : Branding.palette_cal_p2
            }
        }
    }
}
