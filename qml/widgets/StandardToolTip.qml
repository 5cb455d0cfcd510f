import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../Commons"
import QtQuick.Controls.Basic

// A hover tooltip: a filled bubble with a title and an optional second
// line, sized to its text up to `maxWidth`. The width is measured each time
// the tooltip shows and kept while it stays shown.
ToolTip {
    id: notifyTip

    property int fixedWidth: 0
    property bool textBold: false
    property string textColor: Branding.palette_gbl_p1
    property real textPointSize: 11.8 * ScreenRM.fontScale
    property string subText: ""
    property bool subTextBold: false
    property string subTextColor: Branding.palette_gbl_p4
    property real subTextPointSize: 11.8 * ScreenRM.fontScale
    property string fillColor: Branding.palette_gbl_p2

    property alias bubble: notifyTipTextRec
    property alias column: itemsCol
    property alias titleItem: notifyTipText
    property alias subTextItem: notifyTipSubText

    x: 5 * ScreenRM.scale
    y: 5 * ScreenRM.scale
    delay: 500
    timeout: 3000
    text: qsTr("ToolTip!")

    onVisibleChanged: {
        if (visible)
            notifyTipTextRec.calculateWidth()
    }
    // A tooltip declared already visible is measured too.
    Component.onCompleted: {
        if (visible)
            notifyTipTextRec.calculateWidth()
    }

    contentItem: Rectangle {
        id: notifyTipItem
        color: "transparent"

        Rectangle {
            id: notifyTipTextRec

            property int maxWidth: notifyTip.fixedWidth !== 0 ? notifyTip.fixedWidth : 180 * ScreenRM.scale
            property int minWidth: notifyTip.subText !== "" ? maxWidth : 10 * ScreenRM.scale

            function __limited(width) {
                if (width > maxWidth)
                    width = maxWidth
                if (width < minWidth)
                    width = minWidth
                return width
            }

            function calculateWidth() {
                var target = __limited(Math.ceil(titleFM.boundingRect(notifyTip.text + "m").width))
                if (notifyTip.subText !== "")
                    target = Math.max(target, __limited(Math.ceil(titleFM.boundingRect(notifyTip.subText + "m").width)))
                itemsCol.width = target
            }

            anchors.horizontalCenter: parent.horizontalCenter
            height: itemsCol.height + 16 * ScreenRM.scale
            width: itemsCol.width + 16 * ScreenRM.scale
            color: notifyTip.fillColor
            radius: 4 * ScreenRM.scale

            Column {
                id: itemsCol
                anchors.centerIn: parent

                Text {
                    id: notifyTipText
                    anchors.left: parent.left
                    anchors.right: parent.right
                    text: notifyTip.text
                    wrapMode: Text.WordWrap
                    color: notifyTip.textColor
                    font.pointSize: notifyTip.textPointSize
                    font.family: fonts.osReg
                    font.weight: notifyTip.textBold ? Font.Bold : Font.Normal
                    horizontalAlignment: notifyTipSubText.visible ? Text.AlignLeft : Text.AlignHCenter
                }

                Text {
                    id: notifyTipSubText
                    anchors.left: parent.left
                    anchors.right: parent.right
                    text: notifyTip.subText
                    visible: notifyTip.subText.length > 0
                    wrapMode: Text.WordWrap
                    color: notifyTip.subTextColor
                    font.pointSize: notifyTip.subTextPointSize
                    font.family: fonts.osReg
                    font.weight: notifyTip.subTextBold ? Font.Bold : Font.Normal
                }
            }
        }
    }

    FontMetrics {
        id: titleFM
        font.family: notifyTipText.font.family
        font.pointSize: notifyTipText.font.pointSize
        font.weight: notifyTipText.font.weight
    }

    background: Rectangle {
        color: "transparent"
        implicitHeight: notifyTipTextRec.height
        implicitWidth: notifyTipTextRec.width + 10 * ScreenRM.scale
    }
}
