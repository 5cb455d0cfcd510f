import QtQuick
import QtQuick.Controls
import "../Commons"
import QtQuick.Controls.Basic

// A dark bubble with a diamond pointer on the edge that faces its item: the
// lower edge while the tooltip lies above the item, else the upper edge.
// When the bubble is pushed sideways to stay in the main window the pointer
// slides along the edge to keep pointing at the item's centre.
ToolTip {
    id: notifyTip

    property int fixedWidth: 0
    property bool textBold: false
    property string textColor: Branding.palette_gbl_p2
    property real textPointSize: 12 * ScreenRM.fontScale
    property bool pointsDown: y < 0
    property int baseNudge: notifyTip.width / 2 - Math.ceil(arrow1.rotatedWidth / 2) - 2
    property int leftNudge: baseNudge

    property alias bubble: notifyTipTextRec
    property alias arrow: arrow1
    property alias innerArrow: arrow2
    property alias textItem: notifyTipText
    property alias column: itemsCol

    delay: 0
    timeout: 3000
    text: qsTr("ToolTip!")

    function __windowX(item) {
        return item.mapToGlobal(0, 0).x - korvoWindow.x
    }

    function calculateNudge() {
        if (!visible || typeof korvoWindow === "undefined")
            return
        var parentPosXInWindow = __windowX(parent)
        var parentXCenter = parentPosXInWindow + parent.width / 2
        var xshift
        if (width > parentPosXInWindow) {
            xshift = parentXCenter - __windowX(notifyTipTextRec)
            xshift = Math.max(12 * ScreenRM.scale, xshift)
            leftNudge = xshift - leftMargin
            return
        }
        var thisItemXCenter = __windowX(notifyTipTextRec) + notifyTipTextRec.width / 2
        if (thisItemXCenter !== parentXCenter) {
            xshift = parentXCenter - thisItemXCenter
            var newXPos = (notifyTip.width / 2 - Math.ceil(arrow1.rotatedWidth / 2)) + xshift
            newXPos = Math.min(newXPos, notifyTipTextRec.width - 20 * ScreenRM.scale)
            leftNudge = newXPos - 2 * ScreenRM.scale
            return
        }
        leftNudge = baseNudge
    }

    onXChanged: calculateNudge()
    onWidthChanged: calculateNudge()
    onVisibleChanged: __measure()
    // A tooltip declared already visible is measured too.
    Component.onCompleted: __measure()

    function __measure() {
        if (!visible)
            return
        notifyTipTextRec.calculateWidth()
        calculateNudge()
    }

    contentItem: Rectangle {
        id: notifyTipTextRec

        property int maxWidth: notifyTip.fixedWidth !== 0 ? notifyTip.fixedWidth : 180 * ScreenRM.scale
        property int minWidth: 10 * ScreenRM.scale

        function calculateWidth() {
            var titleWidth = Math.ceil(titleFM.boundingRect(notifyTip.text).width) + 8 * ScreenRM.scale
            if (titleWidth > maxWidth)
                titleWidth = maxWidth + 8 * ScreenRM.scale
            if (titleWidth < minWidth)
                titleWidth = minWidth
            notifyTipText.width = titleWidth
        }

        anchors.centerIn: parent
        height: notifyTip.height - 16 * ScreenRM.scale
        width: notifyTip.width - 12 * ScreenRM.scale
        color: Branding.palette_gbl_p2
        radius: 5 * ScreenRM.scale

        Rectangle {
            id: arrow1
            property int rotatedWidth: Math.sqrt(arrow1.width * arrow1.width * 2)
            width: 12 * ScreenRM.scale
            height: 12 * ScreenRM.scale
            rotation: 45
            color: Branding.palette_gbl_p2
            state: notifyTip.pointsDown ? "downArrow" : "upArrow"
            states: [
                State {
                    name: "downArrow"
                    AnchorChanges { target: arrow1; anchors.bottom: notifyTipTextRec.bottom; anchors.left: notifyTipTextRec.left }
                    PropertyChanges { target: arrow1; anchors.bottomMargin: -5 * ScreenRM.scale; anchors.leftMargin: notifyTip.leftNudge }
                },
                State {
                    name: "upArrow"
                    AnchorChanges { target: arrow1; anchors.top: notifyTipTextRec.top; anchors.left: notifyTipTextRec.left }
                    PropertyChanges { target: arrow1; anchors.topMargin: -5 * ScreenRM.scale; anchors.leftMargin: notifyTip.leftNudge }
                }
            ]
        }

        Rectangle {
            id: fill
            width: parent.width - 2 * ScreenRM.scale
            height: parent.height - 2 * ScreenRM.scale
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.leftMargin: 1 * ScreenRM.scale
            anchors.topMargin: 1 * ScreenRM.scale
            color: "#121212"
            radius: 4 * ScreenRM.scale

            Rectangle {
                id: arrow2
                width: 12 * ScreenRM.scale
                height: 12 * ScreenRM.scale
                rotation: 45
                color: "#121212"
                state: notifyTip.pointsDown ? "downArrow" : "upArrow"
                states: [
                    State {
                        name: "downArrow"
                        AnchorChanges { target: arrow2; anchors.bottom: fill.bottom; anchors.left: fill.left }
                        PropertyChanges { target: arrow2; anchors.bottomMargin: -4.5 * ScreenRM.scale; anchors.leftMargin: notifyTip.leftNudge - 1 * ScreenRM.scale }
                    },
                    State {
                        name: "upArrow"
                        AnchorChanges { target: arrow2; anchors.top: fill.top; anchors.left: fill.left }
                        PropertyChanges { target: arrow2; anchors.topMargin: -4.5 * ScreenRM.scale; anchors.leftMargin: notifyTip.leftNudge - 1 * ScreenRM.scale }
                    }
                ]
            }
        }

        Column {
            id: itemsCol
            anchors.centerIn: parent
            width: notifyTipText.contentWidth + 8 * ScreenRM.scale

            Text {
                id: notifyTipText
                anchors.horizontalCenter: parent.horizontalCenter
                text: notifyTip.text
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: notifyTip.textColor
                font.pointSize: notifyTip.textPointSize
                font.family: fonts.osReg
                font.weight: notifyTip.textBold ? Font.Bold : Font.Normal
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    FontMetrics {
        id: titleFM
        font.family: notifyTipText.font.family
        font.pointSize: notifyTipText.font.pointSize
        font.weight: notifyTipText.font.weight
    }

    background: Item {
        id: bg
        implicitHeight: itemsCol.height + 20 * ScreenRM.scale
        implicitWidth: itemsCol.width + 20 * ScreenRM.scale
    }
}
