import QtQuick
import QtQuick.Controls.Basic
import "Commons"
import "widgets"
import "style.js" as KorvoStyle
import "dropBlocker.js" as DropBlocker

// The plain notice box: a dimmed window and a dark card with a title, a
// word-wrapped message (in a scroll view when it is long) and a row of
// buttons. A button or the owner's closeMessageBox closes it and answers
// the callback once.
Rectangle {
    id: messageBoxRoot

    property var callback: undefined
    property string titleText: qsTr("Notice")
    property string messageText: ""
    property var buttons: [qsTr("OK")]
    property bool shouldSetFocusBack: false
    // The message is plain text unless its owner vouches for its markup.
    property int textFormat: Text.PlainText
    // A message of more lines than this, counted at the scroll view's text
    // width, scrolls; a shorter one is shown plain.
    readonly property int plainLineLimit: 10
    readonly property bool longMessage: messageText !== "" && lineCounter.lineCount > plainLineLimit
    readonly property string dropBlockerName: DropBlocker.uniqueName("msgdialog")

    property alias card: messageBoxRect
    property alias column: itemsCol
    property alias titleLabel: titleTextLabel
    property alias scrollView: userMsgFlick
    property alias scrollText: userMsg
    property alias plainText: userMsgNoScroll
    property alias buttonRow: buttonRow
    property alias buttonRepeater: repeater

    signal setFocusBack()

    function _inMainWindow() { return typeof korvoWindow !== "undefined" && korvoWindow !== null }

    function show() {
        visible = true
        color = "#99999999"
        if (_inMainWindow())
            korvoWindow.dragDropArea.setBlocker(dropBlockerName)
        userMsg.forceActiveFocus()
    }

    function setButtonFocus(index) {
        var button = repeater.itemAt(index)
        if (button)
            button.forceActiveFocus()
    }

    function calcWidth() {
        var w = titleFontMetrics.advanceWidth(titleText)
        var m = msgFontMetrics.advanceWidth(messageText)
        if (m > w)
            w = m
        if (buttonRowHolder.width > w)
            w = buttonRowHolder.width
        w += 80 * ScreenRM.scale
        return Math.min(w, 520 * ScreenRM.scale)
    }

    // Answers once: the callback is taken now and cleared, and a hidden box
    // has nothing to answer. A function gets the index unchanged; a native
    // object only a number, since it would read anything else as 0.
    function closeMessageBox(index) {
        if (!visible)
            return
        var answer = callback
        callback = undefined
        visible = false
        if (shouldSetFocusBack)
            setFocusBack()
        if (typeof answer === "function")
            answer(index)
        else if (answer && typeof answer === "object" && typeof answer.msgBoxCallback === "function"
                 && typeof index === "number")
            answer.msgBoxCallback(index)
        if (_inMainWindow()) {
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
            korvoWindow.messageBoxClosed()
        }
    }

    width: 1024 * ScreenRM.scale
    height: 768 * ScreenRM.scale
    color: "transparent"
    focus: true

    Component.onDestruction: {
        if (visible && _inMainWindow())
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
    }

    FontMetrics {
        id: titleFontMetrics
        font.family: fonts.osReg
        font.pointSize: 18 * ScreenRM.fontScale
    }

    FontMetrics {
        id: msgFontMetrics
        font.family: fonts.osReg
        font.pointSize: 15 * ScreenRM.fontScale
    }

    // Counts the message's lines at the scroll view's text width.
    Text {
        id: lineCounter
        visible: false
        width: userMsg.width
        text: messageBoxRoot.messageText
        textFormat: messageBoxRoot.textFormat
        wrapMode: Text.WordWrap
        font: userMsg.font
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: messageBoxRoot.focus = true
    }

    Rectangle {
        id: overlayRect
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        color: KorvoStyle.blackBackground
        opacity: 0.3
        radius: 0
        border.width: 0
    }

    Rectangle {
        id: messageBoxRect
        anchors.centerIn: parent
        width: messageBoxRoot.calcWidth()
        height: itemsCol.height + 50 * ScreenRM.scale
        color: KorvoStyle.blackBackground
        opacity: 1.0
        radius: 0
        border.width: 0

        Column {
            id: itemsCol
            width: parent.width - 80 * ScreenRM.scale
            spacing: 15 * ScreenRM.scale
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 5 * ScreenRM.scale

            Text {
                id: titleTextLabel
                text: messageBoxRoot.titleText
                color: Branding.palette_hdr_p2
                font.family: fonts.osReg
                font.pointSize: 18 * ScreenRM.fontScale
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                visible: text !== ""
            }

            Flickable {
                id: userMsgFlick
                width: parent.width
                height: 273 * ScreenRM.scale
                contentHeight: userMsg.height
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                visible: messageBoxRoot.longMessage
                ScrollBar.vertical: ScrollBar {}

                Text {
                    id: userMsg
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.rightMargin: 16 * ScreenRM.scale
                    text: messageBoxRoot.messageText
                    wrapMode: Text.WordWrap
                    textFormat: messageBoxRoot.textFormat
                    horizontalAlignment: Text.AlignLeft
                    font.family: fonts.osReg
                    font.pointSize: 15 * ScreenRM.fontScale
                    color: Branding.palette_gbl_p4
                }
            }

            Text {
                id: userMsgNoScroll
                width: parent.width
                text: messageBoxRoot.messageText
                wrapMode: Text.WordWrap
                textFormat: messageBoxRoot.textFormat
                horizontalAlignment: Text.AlignLeft
                font.family: fonts.osReg
                font.pointSize: 15 * ScreenRM.fontScale
                color: Branding.palette_gbl_p4
                visible: messageBoxRoot.messageText !== "" && !messageBoxRoot.longMessage
            }

            Rectangle {
                id: buttonRowHolder
                color: KorvoStyle.blackBackground
                width: buttonRow.width
                height: buttonRow.height

                Row {
                    id: buttonRow
                    spacing: 20 * ScreenRM.scale
                    layoutDirection: Qt.LeftToRight
                    anchors.top: parent.top
                    anchors.topMargin: 1 * ScreenRM.scale
                    anchors.horizontalCenter: parent.horizontalCenter

                    Repeater {
                        id: repeater
                        model: messageBoxRoot.buttons

                        StandardButton {
                            id: btn
                            objectName: "button" + index
                            btnLabelText: modelData
                            btnColor: "transparent"
                            btnTextColorActive: Branding.palette_hdr_p2
                            btnTextColorInactive: Branding.palette_gbl_p4
                            primary: index === 0
                            style: "large"
                            onClicked: messageBoxRoot.closeMessageBox(index)

                            FocusBorder {
                                visible: btn.activeFocus
                            }
                        }
                    }
                }
            }
        }
    }
}
