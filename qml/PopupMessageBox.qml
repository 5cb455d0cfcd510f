import QtQuick
import QtQuick.Controls.Basic
import "Commons"
import "widgets"
import "dropBlocker.js" as DropBlocker

// A small notice card in a popup that dims the window: title, message, an
// optional check box and a row of equal buttons. A button closes it and
// answers the callback once with the index (and the check box's state).
Rectangle {
    id: messageBoxRoot

    property var callback: undefined
    property string titleText: qsTr("NOTICE")
    property string messageText: ""
    property var buttons: [qsTr("OK")]
    property bool xOutAvailable: false
    property real titleTextMaxWidth: 0
    property real msgTextMaxWidth: 0
    property string titleFontFamily: fonts.osReg
    property string msgFontFamily: fonts.osReg
    property real titleFontPointSize: 14 * ScreenRM.fontScale
    property real msgFontPointSize: 12 * ScreenRM.fontScale
    property string primaryBtnActiveColor: Branding.palette_gbl_s1
    property string secondaryBtnActiveColor: Branding.palette_gbl_p2
    property string primaryBtnActiveTextColor: Branding.palette_gbl_p2
    property string secondaryBtnActiveTextColor: Branding.palette_gbl_p4
    property string primaryBtnInactiveTextColor: Branding.palette_gbl_p2
    property string secondaryBtnInactiveTextColor: Branding.palette_gbl_p4
    property string primaryBtnRolloverColor: Branding.palette_gbl_p1
    property string secondaryBtnRolloverColor: Branding.palette_gbl_p1
    property bool optionCheckboxEnabled: false
    property string optionCheckboxText: ""
    property real titlePad: 90 * ScreenRM.scale
    property real msgPad: 60 * ScreenRM.scale
    property int primaryIndex: 0
    property bool alignCenter: false
    property int msgBoxRadius: 0
    property real modalWidth: 300 * ScreenRM.scale
    // The message is plain text unless its owner vouches for its markup.
    property int textFormat: Text.PlainText
    readonly property string dropBlockerName: DropBlocker.uniqueName("msgdialog")

    property alias popup: messageBoxPopup
    property alias card: messageBoxRect
    property alias column: itemsCol
    property alias titleLabel: titleTextLabel
    property alias messageArea: userMsgFlick
    property alias messageLabel: userMsg
    property alias optionCheckbox: optionCheckbox
    property alias buttonRow: buttonRow
    property alias buttonRepeater: repeater

    function _inMainWindow() { return typeof korvoWindow !== "undefined" && korvoWindow !== null }
    function _buttonCount() { return buttons === undefined || buttons === null ? 0 : buttons.length }

    function show(newCallback) {
        if (newCallback)
            callback = newCallback
        userMsg.forceActiveFocus()
        if (_inMainWindow())
            korvoWindow.dragDropArea.setBlocker(dropBlockerName)
        messageBoxPopup.open()
    }

    // Closes the card first, so that the callback may show it again, then
    // answers the callback taken now, once. A closed card has nothing to
    // answer. A function gets the index unchanged; a native object only a
    // number, since it would read anything else as 0.
    function closeMessageBox(index) {
        if (!messageBoxPopup.opened && !messageBoxPopup.visible)
            return
        var answer = callback
        var withCheck = optionCheckboxEnabled
        var checked = optionCheckbox.checked
        callback = undefined
        visible = false
        messageBoxPopup.close()
        if (typeof answer === "function") {
            if (withCheck)
                answer(index, checked)
            else
                answer(index)
        } else if (answer && typeof answer === "object" && typeof answer.msgBoxCallback === "function"
                   && typeof index === "number") {
            if (withCheck)
                answer.msgBoxCallback(index, checked)
            else
                answer.msgBoxCallback(index)
        }
    }

    function calcButtonMinWidth() {
        if (_buttonCount() === 0)
            return 40 * ScreenRM.scale
        var widest = 0
        for (var i = 0; i < buttons.length; ++i)
            widest = Math.max(widest, buttonFontMetrics.boundingRect(String(buttons[i]).toUpperCase()).width)
        return widest + 40 * ScreenRM.scale
    }

    function calcButtonRowMinWidth() {
        var count = _buttonCount()
        if (count === 0)
            return 0
        return calcButtonMinWidth() * count + (count - 1) * buttonRow.spacing
    }

    function calcWidth() {
        var w = modalWidth
        if (calcButtonRowMinWidth() > w)
            w = calcButtonRowMinWidth()
        if (optionCheckbox.width > w)
            w = optionCheckbox.width
        return w
    }

    function calcTitleTextWidth(parentWidth, impWidth) {
        var maxWidth = titleTextMaxWidth > 0 && titleTextMaxWidth + titlePad < parentWidth
                ? titleTextMaxWidth : parentWidth - titlePad
        return impWidth > maxWidth ? maxWidth : impWidth
    }

    function calcHeight() {
        var gaps = optionCheckbox.visible ? 3 : 2
        var checkHeight = optionCheckbox.visible ? optionCheckbox.height : 0
        return (itemsCol.anchors.topMargin - messageBoxRect.border.width) + titleTextLabel.height
                + itemsCol.spacing * gaps + userMsgFlick.height + checkHeight + buttonRowHolder.height
    }

    width: messageBoxPopup.width
    height: messageBoxPopup.height
    focus: true

    Component.onDestruction: {
        if (_inMainWindow())
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
    }

    FontMetrics {
        id: buttonFontMetrics
        font.family: fonts.osReg
        font.pointSize: 18 * ScreenRM.fontScale
        font.weight: Font.DemiBold
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: messageBoxRoot.focus = true
    }

    Popup {
        id: messageBoxPopup
        width: messageBoxRect.width
        height: messageBoxRect.height
        dim: true
        padding: 0
        // Every close, also by Escape or a press outside, lifts this card's
        // own drop block; only closeMessageBox answers.
        onClosed: {
            if (messageBoxRoot._inMainWindow())
                korvoWindow.dragDropArea.clearBlocker(messageBoxRoot.dropBlockerName)
        }

        Rectangle {
            id: messageBoxRect
            anchors.centerIn: parent
            width: itemsCol.width + 2 * border.width
            height: itemsCol.height + 2 * border.width
            color: Branding.palette_gbl_p2
            opacity: 1.0
            radius: messageBoxRoot.msgBoxRadius
            border.width: 1 * ScreenRM.scale

            Column {
                id: itemsCol
                spacing: 22
                width: messageBoxRoot.calcWidth()
                height: messageBoxRoot.calcHeight()
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 35

                Text {
                    id: titleTextLabel
                    text: messageBoxRoot.titleText.toUpperCase()
                    width: messageBoxRoot.calcTitleTextWidth(parent.width, implicitWidth)
                    anchors.horizontalCenter: parent.horizontalCenter
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.family: messageBoxRoot.titleFontFamily
                    font.pointSize: messageBoxRoot.titleFontPointSize
                    font.weight: Font.DemiBold
                    color: Branding.palette_gbl_p1
                    visible: text !== ""
                }

                Flickable {
                    id: userMsgFlick
                    height: Math.min(273 * ScreenRM.scale, userMsg.height)
                    width: userMsg.width
                    anchors.horizontalCenter: parent.horizontalCenter
                    contentHeight: userMsg.height
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar {}

                    Text {
                        id: userMsg
                        width: itemsCol.width - messageBoxRoot.msgPad * ScreenRM.scale
                        height: contentHeight
                        text: messageBoxRoot.messageText
                        wrapMode: Text.WordWrap
                        textFormat: messageBoxRoot.textFormat
                        horizontalAlignment: messageBoxRoot.alignCenter ? Text.AlignHCenter : Text.AlignLeft
                        font.family: messageBoxRoot.msgFontFamily
                        font.pointSize: messageBoxRoot.msgFontPointSize
                        color: Branding.palette_gbl_p1
                        onLinkActivated: (link) => {
                            if (messageBoxRoot._inMainWindow())
                                korvoWindow.hyperlinkClicked(link)
                        }
                    }
                }

                CheckBox {
                    id: optionCheckbox
                    height: 35
                    checked: false
                    text: messageBoxRoot.optionCheckboxText
                    visible: messageBoxRoot.optionCheckboxEnabled

                    indicator: Rectangle {
                        implicitWidth: 15
                        implicitHeight: 15
                        x: optionCheckbox.leftPadding
                        y: (optionCheckbox.height - height) / 2
                        radius: 3
                        opacity: 0.9
                        border.width: 1
                        border.color: Branding.palette_rgs_p4
                        color: "transparent"

                        LayeredImage {
                            name: "icon_check_mark_orange"
                            color: Branding.palette_rgs_s1
                            width: 18
                            height: 15
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.left: parent.left
                            anchors.leftMargin: 3
                            visible: optionCheckbox.checked
                        }
                    }

                    contentItem: Text {
                        id: optionText
                        text: optionCheckbox.text
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font.pointSize: 12 * ScreenRM.fontScale
                        font.family: fonts.osReg
                        color: Branding.palette_rgs_p4
                        leftPadding: optionCheckbox.indicator.width + 10
                        verticalAlignment: Text.AlignVCenter
                    }
                }

                Rectangle {
                    id: buttonRowHolder
                    width: parent.width
                    height: buttonRow.height + 1
                    color: Branding.palette_gbl_p6
                    visible: messageBoxRoot._buttonCount() > 0

                    Row {
                        id: buttonRow
                        anchors.top: parent.top
                        anchors.topMargin: 1
                        anchors.left: parent.left
                        anchors.right: parent.right
                        layoutDirection: Qt.LeftToRight
                        spacing: messageBoxRoot._buttonCount() > 2 ? 1 : 0

                        Repeater {
                            id: repeater
                            model: messageBoxRoot.buttons

                            Rectangle {
                                id: cell
                                readonly property bool isPrimary: index === messageBoxRoot.primaryIndex
                                property alias button: btn
                                color: "transparent"
                                width: (buttonRow.width - buttonRow.spacing * (repeater.count - 1)) / repeater.count
                                height: btn.height

                                ModalMsgButton {
                                    id: btn
                                    objectName: "button" + index
                                    btnLabelText: String(modelData).toUpperCase()
                                    primary: cell.isPrimary
                                    btnColor: cell.isPrimary ? messageBoxRoot.primaryBtnActiveColor
                                                             : messageBoxRoot.secondaryBtnActiveColor
                                    btnTextColorActive: cell.isPrimary ? messageBoxRoot.primaryBtnActiveTextColor
                                                                       : messageBoxRoot.secondaryBtnActiveTextColor
                                    btnTextColorInactive: cell.isPrimary ? messageBoxRoot.primaryBtnInactiveTextColor
                                                                         : messageBoxRoot.secondaryBtnInactiveTextColor
                                    btnRolloverColor: cell.isPrimary ? messageBoxRoot.primaryBtnRolloverColor
                                                                     : messageBoxRoot.secondaryBtnRolloverColor
                                    rolloverEnabled: true
                                    borderStyle: "none"
                                    noBtnPadding: true
                                    fillParent: true
                                    textBackgroundButton: true
                                    btnCustomFontWeight: Font.DemiBold
                                    style: "large"
                                    onClicked: messageBoxRoot.closeMessageBox(index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
