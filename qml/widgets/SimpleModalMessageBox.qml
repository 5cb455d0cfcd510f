import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../Commons"

// A small modal dialog of the sign-in screens: title, message and a row of
// buttons in the caller's order. It never closes itself; the callback gets
// the pressed button's index and closes it.
Dialog {
    id: root

    property string headerText: ""
    property string bodyText: ""
    property var buttons: [qsTr("OK")]
    property var callback: undefined
    property int priButtonIndex: 0
    property var blist: []
    property int maxContentHeight: 400
    property string priButtonColor: Branding.palette_hdr_u1
    property string secButtonColor: Branding.palette_gbl_p8
    property string priButtonTextColor: Branding.palette_gbl_p2
    property string secButtonTextColor: Branding.palette_gbl_p1
    property string buttonBorderColor: Branding.palette_gbl_p1
    property real buttonFontPointSize: 16 * ScreenRM.fontScale
    property int buttonFontWeight: Font.Normal
    property string headerTextFont: fonts.osReg
    property real headerFontPointSize: 14 * ScreenRM.fontScale
    property int headerFontWeight: Font.DemiBold
    property string contentTextFont: fonts.osReg
    property real contentFontPointSize: 12 * ScreenRM.fontScale
    property int contentFontWeight: Font.Normal
    // The message is plain text unless its owner vouches for its markup.
    property int textFormat: Text.PlainText

    property alias messageText: ctext
    property alias messageView: crect
    property alias buttonRepeater: repeater

    function showMessageBox(newHeaderText, newBodyText, newButtons, newCallback) {
        headerText = newHeaderText
        bodyText = newBodyText
        if (newButtons && newButtons.length > 0)
            buttons = newButtons
        callback = newCallback
        crect.ScrollBar.vertical.position = 0
        open()
    }

    function calcHeight() {
        var h = ctext.height + hrect.height + buttonLayout.height + 100
        return h > maxContentHeight ? maxContentHeight : h
    }

    function _press(index) {
        if (typeof callback === "function")
            callback(index)
    }

    function _focusButton(index) {
        var count = blist.length
        if (count === 0)
            return
        var target = blist[(index + count) % count]
        if (target)
            target.forceActiveFocus()
    }

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    width: 320 * ScreenRM.scale
    height: calcHeight()
    padding: 25 * ScreenRM.scale
    anchors.centerIn: parent

    onButtonsChanged: priButtonIndex = buttons.length - 1

    background: Rectangle {
        color: "white"
        border.width: 1 * ScreenRM.scale
        border.color: "black"
    }

    header: Rectangle {
        id: hrect
        color: "transparent"
        anchors.top: parent ? parent.top : undefined
        height: htextMetrics.tightBoundingRect.height + 35 * ScreenRM.scale
        width: htextMetrics.tightBoundingRect.width + 20 * ScreenRM.scale

        Text {
            id: htext
            anchors.fill: parent
            anchors.margins: 2 * ScreenRM.scale
            anchors.topMargin: 35 * ScreenRM.scale
            font.family: root.headerTextFont
            font.pointSize: root.headerFontPointSize
            font.weight: root.headerFontWeight
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: root.headerText
        }

        TextMetrics {
            id: htextMetrics
            font: htext.font
            text: htext.text
        }
    }

    contentItem: ScrollView {
        id: crect
        width: root.width
        contentWidth: availableWidth
        clip: true

        Text {
            id: ctext
            width: crect.availableWidth - 4 * ScreenRM.scale
            x: 2 * ScreenRM.scale
            y: 2 * ScreenRM.scale
            font.family: root.contentTextFont
            font.pointSize: root.contentFontPointSize
            font.weight: root.contentFontWeight
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: root.textFormat
            text: root.bodyText
        }
    }

    footer: Rectangle {
        id: buttonLayout
        color: "transparent"
        height: 50 * ScreenRM.scale
        width: parent ? parent.width : root.width

        RowLayout {
            anchors.fill: parent
            anchors.bottomMargin: 2 * ScreenRM.scale
            anchors.leftMargin: 2 * ScreenRM.scale
            anchors.rightMargin: 2 * ScreenRM.scale
            spacing: 2 * ScreenRM.scale
            clip: true

            Repeater {
                id: repeater
                model: root.buttons

                // blist holds exactly the row's current buttons; the first
                // takes the focus after each addition.
                function collect(without) {
                    var list = []
                    for (var i = 0; i < count; ++i) {
                        var item = itemAt(i)
                        if (item && item !== without)
                            list.push(item)
                    }
                    root.blist = list
                }
                onItemAdded: (index, item) => {
                    collect(null)
                    if (root.blist.length > 0)
                        root.blist[0].forceActiveFocus()
                }
                onItemRemoved: (index, item) => collect(item)

                Button {
                    id: db1
                    objectName: "button" + index
                    readonly property bool isPrimary: index === root.priButtonIndex
                    Layout.fillHeight: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100 * ScreenRM.scale
                    text: modelData

                    contentItem: Text {
                        text: db1.text
                        textFormat: Text.PlainText
                        color: db1.isPrimary ? root.priButtonTextColor : root.secButtonTextColor
                        font.pointSize: root.buttonFontPointSize
                        font.weight: root.buttonFontWeight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }

                    background: Rectangle {
                        color: db1.isPrimary ? root.priButtonColor : root.secButtonColor
                        border.color: root.buttonBorderColor
                        border.width: db1.activeFocus ? 2 : 0
                    }

                    onClicked: root._press(index)
                    Keys.onReturnPressed: root._press(index)
                    Keys.onTabPressed: root._focusButton(index + 1)
                    Keys.onBacktabPressed: root._focusButton(index - 1)

                }
            }
        }
    }
}
