import QtQuick
import QtQuick.Controls.Basic
import "Commons"
import "widgets"
import "style.js" as KorvoStyle
import "dropBlocker.js" as DropBlocker

// The modal box through which a window asks or tells the user something: a
// dimmed backdrop over the whole window and a card with title, message,
// optional switch and text entry, and a row of equal buttons. The answer
// goes to a callback once, when the box closes.
Rectangle {
    id: messageBoxRoot

    property var callback: undefined
    property string titleText: qsTr("NOTICE")
    property string messageText: ""
    property string detailText: ""
    property var buttons: [qsTr("OK")]
    property bool xOutAvailable: false
    property real titleTextMaxWidth: 0
    property real msgTextMaxWidth: 0
    property real detailTextMaxWidth: 0
    property string titleFontColor: Branding.palette_gbl_p1
    property string titleFontFamily: fonts.osReg
    property string msgFontFamily: fonts.osReg
    property string detailFontFamily: fonts.osReg
    property real titleFontPointSize: 14 * ScreenRM.fontScale
    property real msgFontPointSize: 12 * ScreenRM.fontScale
    property real detailFontPointSize: 12 * ScreenRM.fontScale
    property string primaryBtnActiveColor: Branding.palette_gbl_s1
    property string primaryBtnInactiveColor: Branding.palette_gbl_p5
    property string secondaryBtnActiveColor: Branding.palette_gbl_p2
    property string primaryBtnActiveTextColor: Branding.palette_gbl_p2
    property string secondaryBtnActiveTextColor: Branding.palette_gbl_p4
    property string primaryBtnInactiveTextColor: Branding.palette_gbl_p2
    property string secondaryBtnInactiveTextColor: Branding.palette_gbl_p4
    property string primaryBtnRolloverColor: Branding.palette_gbl_p1
    property string secondaryBtnRolloverColor: Branding.palette_gbl_p1
    property bool optionSwitchEnabled: false
    property bool optionSwitchDefaultState: false
    property string optionSwitchText: ""
    property real titlePad: 90 * ScreenRM.scale
    property real msgPad: 60 * ScreenRM.scale
    property int primaryIndex: 0
    property bool alignCenter: false
    property int msgBoxRadius: 0
    property real modalWidth: 300 * ScreenRM.scale
    property bool requireTextInput: false
    property bool requireTextInputValidateFile: false
    property bool requireTextInputPasswordMode: false
    property string requireTextInputPlaceholderText: ""
    property alias requireTextInputInitialText: textEntry.text
    property var filenamevalidator: fileNameInputValidator
    property string fileExtension: ""
    property bool shouldSetFocusBack: false
    // The message is plain text unless its owner vouches for its markup.
    property int textFormat: Text.PlainText

    // Refused passwords in a row; each one keeps the primary button off for
    // a while, doubling up to 30 s, because every check derives the key.
    property int passwordRefusals: 0
    readonly property bool passwordBackingOff: backoffTimer.running
    property bool _passwordAccepted: false
    readonly property string dropBlockerName: DropBlocker.uniqueName("msgdialog")

    property alias titleLabel: titleTextLabel
    property alias messageLabel: userMsg
    property alias messageArea: userMsgFlick
    property alias card: messageBoxRect
    property alias column: itemsCol
    property alias buttonHolder: buttonRowHolder
    property alias buttonRepeater: repeater
    property alias buttonRow: buttonRow
    property alias optionSwitch: optionSwitch
    property alias switchRow: optionSwitchContainer
    property alias textEntry: textEntry

    signal setFocusBack()

    function _inMainWindow() { return typeof korvoWindow !== "undefined" && korvoWindow !== null }
    function _inCallWindow() { return typeof audioVideoWall !== "undefined" && audioVideoWall !== null }
    function _shortcutHelper() {
        if (_inMainWindow())
            return typeof keyboardShortcutHelper !== "undefined" ? keyboardShortcutHelper : null
        if (_inCallWindow())
            return typeof keyboardShortcutHelperCallWindow !== "undefined" ? keyboardShortcutHelperCallWindow : null
        return null
    }
    function _buttonCount() { return buttons === undefined || buttons === null ? 0 : buttons.length }
    function _passwordMode() { return requireTextInput && requireTextInputPasswordMode }
    function _primaryEnabled() {
        return !(requireTextInput && textEntry.error) && !passwordBackingOff
    }

    function show(newCallback) {
        if (newCallback)
            callback = newCallback
        visible = true
        color = "#99999999"
        if (_inMainWindow())
            korvoWindow.dragDropArea.setBlocker(dropBlockerName)
    }

    // Hides and resets the box and answers the callback taken now, once. A
    // hidden box has nothing to answer; without an index nothing is called;
    // another index that is no number reaches a function unchanged and a
    // native object not at all (it would read it as 0, the first button).
    function closeMessageBox(index) {
        if (!visible)
            return
        var withText = requireTextInput
        var passwordMode = _passwordMode()
        var text = textEntry.text
        var switchState = optionSwitch.checked
        var answer = callback
        callback = undefined
        visible = false

        requireTextInput = false
        requireTextInputValidateFile = false
        requireTextInputPasswordMode = false
        requireTextInputPlaceholderText = ""
        fileExtension = ""
        textEntry.text = ""
        textEntry.error = false
        textEntry.errorText = ""
        optionSwitchDefaultState = false
        optionSwitch.checked = false
        optionSwitchText = ""

        if (_inMainWindow()) {
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
            korvoWindow.messageBoxClosed()
        }
        // A password goes out only with the answer it was checked for.
        if (passwordMode && !_passwordAccepted)
            text = ""
        _passwordAccepted = false
        _answer(answer, index, withText, text, switchState)
        optionSwitchEnabled = false
    }

    function _answer(answer, index, withText, text, switchState) {
        if (!answer || index === undefined)
            return
        var record = { "button": index, "switchState": switchState }
        if (typeof answer === "function") {
            if (optionSwitchEnabled)
                answer(record)
            else if (withText)
                answer(index, text)
            else
                answer(index)
            return
        }
        if (typeof index !== "number" || typeof answer !== "object" || typeof answer.msgBoxCallback !== "function")
            return
        answer.msgBoxCallback(optionSwitchEnabled ? record : index)
    }

    function setButtonFocus(index) {
        var cell = repeater.itemAt(index)
        if (cell)
            cell.setBtnFocus()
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
        if (buttons === undefined || buttons === null)
            return 0
        var count = buttons.length
        if (count === 0)
            return 0
        return calcButtonMinWidth() * count + (count - 1) * buttonRow.spacing
    }

    function calcWidth() {
        var w = modalWidth
        if (calcButtonRowMinWidth() > w)
            w = calcButtonRowMinWidth()
        if (optionSwitch.width > w)
            w = optionSwitch.width
        if (textEntry.visible && w < textEntry.width)
            w = textEntry.width + 50 * ScreenRM.scale
        return w
    }

    function calcTitleTextWidth(parentWidth, impWidth) {
        var maxWidth = titleTextMaxWidth > 0 && titleTextMaxWidth + titlePad < parentWidth
                ? titleTextMaxWidth : parentWidth - titlePad
        return impWidth > maxWidth ? maxWidth : impWidth + 10
    }

    // The card draws no border, yet its default border width of 1 is taken
    // off, and a shown switch counts twice: the card's known sizes rest on it.
    function calcHeight() {
        var gaps = optionSwitchContainer.visible ? 3 : 2
        var s = optionSwitchContainer.visible ? optionSwitch.height : 0
        var e = textEntry.visible ? textEntry.height + 30 * ScreenRM.scale : 0
        var r = optionSwitchContainer.visible ? optionSwitchContainer.height : 0
        return (35 * ScreenRM.scale - messageBoxRect.border.width) + titleTextLabel.height
                + 22 * ScreenRM.scale * gaps + userMsgFlick.height + s + e + r
    }

    function _buttonClicked(index) {
        if (_passwordMode() && index === primaryIndex) {
            if (!_primaryEnabled() || textEntry.text.length < 4)
                return
            if (korvoDashboardData.checkPassword(textEntry.text)) {
                passwordRefusals = 0
                _passwordAccepted = true
                textEntry.clearError()
                closeMessageBox(index)
            } else {
                textEntry.setError(qsTr("The password you entered is incorrect"))
                backoffTimer.interval = Math.min(1000 * Math.pow(2, passwordRefusals), 30000)
                passwordRefusals += 1
                backoffTimer.restart()
            }
            return
        }
        if (!(requireTextInput && index === primaryIndex))
            textEntry.clearError()
        closeMessageBox(index)
    }

    function _escape(helper) {
        if (!helper.isTopLevel(messageBoxRoot))
            return
        if (_passwordMode())
            _buttonClicked(0)
        else
            closeMessageBox(0)
    }

    // Enter answers as the highlighted button would: nothing without one,
    // nothing while it is disabled, nothing in a row of more than three.
    function _enter(helper) {
        if (!helper.isTopLevel(messageBoxRoot))
            return
        if (_buttonCount() > 3 || primaryIndex < 0 || primaryIndex >= _buttonCount())
            return
        if (!_primaryEnabled())
            return
        _buttonClicked(primaryIndex)
    }

    function _checkFileName(text) {
        var matches = fileExtension === "" || text.endsWith(fileExtension)
        var name = matches || text === "" ? text : text + fileExtension
        var valid = fileNameValidator.validateFileName(name)
        var length = name.length
        textEntry.error = !valid
        if (length === 0)
            textEntry.errorText = qsTr("Please enter a file name")
        else if (length > fileNameValidator.maxLength)
            textEntry.errorText = qsTr("File name with extension cannot exceed %1 characters").arg(fileNameValidator.maxLength)
        else
            textEntry.errorText = qsTr("File name must contain only valid characters")
    }

    width: 1024 * ScreenRM.scale
    height: 768 * ScreenRM.scale
    color: "transparent"

    onButtonsChanged: {
        if (buttons !== undefined && buttons !== null)
            primaryIndex = buttons.length - 1
    }

    onVisibleChanged: {
        var helper = _shortcutHelper()
        if (visible) {
            regTimer.restart()
        } else {
            regTimer.stop()
            if (helper)
                helper.unregisterTopLevelItem(messageBoxRoot)
        }
    }

    onOptionSwitchDefaultStateChanged: optionSwitch.checked = optionSwitchDefaultState

    Component.onDestruction: {
        if (visible && _inMainWindow())
            korvoWindow.dragDropArea.clearBlocker(dropBlockerName)
    }

    FontMetrics {
        id: buttonFontMetrics
        font.family: fonts.osReg
        font.pointSize: 18 * ScreenRM.fontScale
        font.weight: Font.DemiBold
    }

    Connections {
        target: messageBoxRoot.visible && messageBoxRoot._inMainWindow() && typeof keyboardShortcutHelper !== "undefined"
                ? keyboardShortcutHelper : null
        function onHideWindow() { messageBoxRoot._escape(keyboardShortcutHelper) }
        function onAccept() { messageBoxRoot._enter(keyboardShortcutHelper) }
    }

    Connections {
        target: messageBoxRoot.visible && !messageBoxRoot._inMainWindow() && messageBoxRoot._inCallWindow()
                && typeof keyboardShortcutHelperCallWindow !== "undefined" ? keyboardShortcutHelperCallWindow : null
        function onHideWindow() { messageBoxRoot._escape(keyboardShortcutHelperCallWindow) }
        function onAccept() { messageBoxRoot._enter(keyboardShortcutHelperCallWindow) }
    }

    // Boxes can be stacked: a box takes the keys only a moment after it
    // appeared, so the key that closed one box never reaches the next.
    Timer {
        id: regTimer
        interval: 250
        onTriggered: {
            var helper = messageBoxRoot._shortcutHelper()
            if (messageBoxRoot.visible && helper)
                helper.registerTopLevelItem(messageBoxRoot)
        }
    }

    Timer {
        id: backoffTimer
        interval: 1000
    }

    RegularExpressionValidator {
        id: fileNameInputValidator
        regularExpression: /^[^<>:;,?"*|/]+$/
    }

    MouseTrap {
        onMouseEntered: {
            if (!messageBoxRoot.requireTextInput)
                messageBoxRoot.focus = true
        }
    }

    Rectangle {
        id: overlayRect
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        color: KorvoStyle.blackBackground
        radius: 0
        border.width: 0
        opacity: 0.3
    }

    Rectangle {
        id: messageBoxRect
        anchors.centerIn: parent
        width: itemsCol.width
        height: itemsCol.height + buttonRowHolder.height
        color: Branding.palette_gbl_p2
        opacity: 1.0

        Column {
            id: itemsCol
            spacing: 22 * ScreenRM.scale
            width: messageBoxRoot.calcWidth()
            height: messageBoxRoot.calcHeight()
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 35 * ScreenRM.scale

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
                color: messageBoxRoot.titleFontColor
                visible: text !== ""
            }

            Flickable {
                id: userMsgFlick
                height: Math.min(273 * ScreenRM.scale, userMsg.height + detailsMsg.height + 5 * ScreenRM.scale)
                width: userMsg.width
                anchors.horizontalCenter: parent.horizontalCenter
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                contentWidth: width
                contentHeight: userMsg.height + 5 * ScreenRM.scale + detailsMsg.height
                ScrollBar.vertical: ScrollBar {}

                Text {
                    id: userMsg
                    width: itemsCol.width - messageBoxRoot.msgPad * ScreenRM.scale
                    height: messageBoxRoot.messageText !== "" ? contentHeight : 0
                    text: messageBoxRoot.messageText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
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

                Text {
                    id: detailsMsg
                    anchors.top: userMsg.bottom
                    anchors.topMargin: 5 * ScreenRM.scale
                    width: userMsg.width
                    height: messageBoxRoot.detailText !== "" ? contentHeight : 0
                    text: messageBoxRoot.detailText
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    horizontalAlignment: userMsg.horizontalAlignment
                    font.family: messageBoxRoot.detailFontFamily
                    font.pointSize: messageBoxRoot.detailFontPointSize
                    color: Branding.palette_gbl_p1
                    visible: messageBoxRoot.detailText !== ""
                }
            }

            Rectangle {
                id: optionSwitchContainer
                color: "transparent"
                width: userMsg.width
                x: userMsgFlick.x
                height: Math.max(optionSwitchLabel.height, optionSwitch.height)
                visible: messageBoxRoot.optionSwitchText !== ""

                Text {
                    id: optionSwitchLabel
                    anchors.left: parent.left
                    anchors.right: optionSwitch.left
                    anchors.rightMargin: 20 * ScreenRM.scale
                    height: contentHeight
                    text: messageBoxRoot.optionSwitchText
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font.family: messageBoxRoot.msgFontFamily
                    font.pointSize: messageBoxRoot.msgFontPointSize
                    color: Branding.palette_gbl_p1
                }

                MaterialSwitch {
                    id: optionSwitch
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: messageBoxRoot.optionSwitchText !== ""
                }
            }

            MaterialLineEdit {
                id: textEntry

                function setError(err) {
                    if (!messageBoxRoot.requireTextInputPasswordMode)
                        return
                    errorText = err
                    error = true
                }
                function clearError() {
                    if (!messageBoxRoot.requireTextInputPasswordMode)
                        return
                    errorText = ""
                    error = false
                }

                width: 301 * ScreenRM.scale
                anchors.horizontalCenter: parent.horizontalCenter
                state: "WithTextFocus"
                placeHolderText: messageBoxRoot.requireTextInputPlaceholderText
                passwordMode: messageBoxRoot.requireTextInputPasswordMode
                validator: messageBoxRoot.requireTextInputPasswordMode ? null : messageBoxRoot.filenamevalidator
                visible: messageBoxRoot.requireTextInput
                onVisibleChanged: {
                    if (visible)
                        forceActiveFocus()
                }
                onTextFieldChanged: (text) => {
                    if (!messageBoxRoot.requireTextInput)
                        return
                    if (messageBoxRoot.requireTextInputPasswordMode)
                        clearError()
                    else if (messageBoxRoot.requireTextInputValidateFile)
                        messageBoxRoot._checkFileName(text)
                }
            }
        }

        Rectangle {
            id: buttonRowHolder
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: buttonRow.height + buttonRow.anchors.topMargin
            color: Branding.palette_gbl_p6
            visible: messageBoxRoot._buttonCount() > 0

            Row {
                id: buttonRow
                anchors.top: parent.top
                anchors.topMargin: 0 * ScreenRM.scale
                anchors.left: parent.left
                anchors.right: parent.right
                layoutDirection: Qt.LeftToRight
                spacing: messageBoxRoot._buttonCount() > 2 ? 1 * ScreenRM.scale : 0

                Repeater {
                    id: repeater
                    model: messageBoxRoot.buttons

                    Rectangle {
                        id: cell
                        function setBtnFocus() { btn.focus = true; btn.forceActiveFocus() }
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
                            enabled: !(cell.isPrimary && !messageBoxRoot._primaryEnabled())
                            btnColor: cell.isPrimary ? (enabled ? messageBoxRoot.primaryBtnActiveColor
                                                                : messageBoxRoot.primaryBtnInactiveColor)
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
                            onClicked: messageBoxRoot._buttonClicked(index)
                            Keys.onReturnPressed: {
                                if (messageBoxRoot.shouldSetFocusBack)
                                    messageBoxRoot.setFocusBack()
                            }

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
