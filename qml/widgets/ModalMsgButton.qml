import QtQuick
import "../Commons"

// The flat button of the message boxes' button rows: a plate with an
// optional border, a thin top line on secondary buttons, and an upper-case
// label with an optional icon. Its own `enabled` replaces the item's: a
// disabled button can still hold focus and run its user's key handlers.
Rectangle {
    id: root

    property bool enabled: true
    property bool rolloverEnabled: false
    property string btnLabelText: ""
    property string btnLabelIcon: ""
    property int btnLabelIconHeight: 0
    property int btnLabelIconWidth: 0
    property string style: "normal"
    property string borderStyle: "thin"
    property bool noBtnPadding: true
    property bool primary: false
    property bool fillParent: false
    property string fontName: fonts.osReg
    property string btnColor: Branding.palette_gbl_p2
    property string btnRolloverColor: btnColor
    property string btnTextColorActive: Branding.palette_gbl_p1
    property string btnTextColorInactive: Branding.palette_gbl_p4
    property int btnCustomFontWeight: Font.Normal
    property alias btnCustomFontSpacing: labelTxt.font.letterSpacing
    property bool textBackgroundButton: false
    property string btnBorderColorPrimaryEnabled: Branding.palette_gbl_s1
    property string btnBorderColorEnabled: Branding.palette_rgs_p5
    property string btnBorderColorDisabled: Branding.palette_rgs_p6
    property bool hoverState: false

    // For tests and owners that draw on the plate.
    property alias plate: outerborder
    property alias label: labelTxt
    property alias icon: labelicon

    signal clicked(string text)

    // Design values by style, in the order normal, large, login, video.
    readonly property var _styles: ["normal", "large", "login", "video"]
    function _pick(values) {
        var i = _styles.indexOf(style)
        return i < 0 ? values[0] : values[i]
    }

    function btnFontSize() { return _pick([13, 14, 18, 18]) * ScreenRM.fontScale }
    function btnHeight() { return _pick([30, 50, 40, 40]) * ScreenRM.scale }
    function btnMinWidth() { return _pick([100, 120, 360, 300]) * ScreenRM.scale }
    function btnTxtPadding() { return _pick([30, 40, 40, 40]) * ScreenRM.scale }
    function btnIconPadding() { return _pick([8, 10, 10, 10]) * ScreenRM.scale }
    function btnPadding() { return noBtnPadding ? 0 : _pick([10, 20, 0, 0]) * ScreenRM.scale }

    function borderWidth(hovered) {
        if (borderStyle === "none")
            return 0
        if (borderStyle === "thin")
            return (hovered ? 2 : 1) * ScreenRM.scale
        return (style === "normal" ? (hovered ? 2.1 : 1.1) : (hovered ? 3.1 : 2.1)) * ScreenRM.scale
    }

    function btnBorderColor() {
        if (!enabled)
            return btnBorderColorDisabled
        return primary ? btnBorderColorPrimaryEnabled : btnBorderColorEnabled
    }

    function btnTextColor() { return enabled ? btnTextColorActive : btnTextColorInactive }

    // The plate's width: the parent's less the padding in fill mode, else
    // the label's with its padding but at least the style's minimum.
    function btnWidth() {
        if (fillParent)
            return (parent ? parent.width : 0) - 2 * btnPadding()
        var natural = labelRect.width + 2 * btnTxtPadding()
        return natural < btnMinWidth() ? btnMinWidth() : natural
    }

    function _iconSource() {
        if (btnLabelIcon === "")
            return ""
        if (!enabled)
            return btnLabelIcon.replace("_active", "_inactive")
        return hoverState ? btnLabelIcon.replace("_active", "_hover") : btnLabelIcon
    }

    color: "transparent"
    width: fillParent ? (parent ? parent.width : 0) : outerborder.width
    height: visible ? outerborder.height + btnPadding() : 0

    onEnabledChanged: {
        if (!enabled)
            hoverState = false
    }

    Component.onCompleted: {
        if (btnLabelIconHeight > 0 || btnLabelIconWidth > 0) {
            labelicon.height = btnLabelIconHeight
            labelicon.width = btnLabelIconWidth
        }
    }

    Rectangle {
        id: outerborder
        // Centred without rounding: half the padding above, half below.
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: root.btnWidth()
        height: root.btnHeight()
        color: root.btnColor
        border.width: root.borderWidth(root.hoverState)
        border.color: root.btnBorderColor()

        Rectangle {
            objectName: "topLine"
            anchors.top: parent.top
            width: parent.width
            height: 1 * ScreenRM.scale
            color: Branding.palette_gbl_p6
            visible: !root.primary
        }

        Rectangle {
            id: labelRect
            anchors.centerIn: parent
            width: labelRow.width
            height: labelRow.height
            color: root.textBackgroundButton ? root.btnColor : "transparent"

            Row {
                id: labelRow
                spacing: root.btnIconPadding()

                WrappedImage {
                    id: labelicon
                    anchors.verticalCenter: parent.verticalCenter
                    source: root._iconSource()
                }

                Text {
                    id: labelTxt
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.btnLabelText
                    textFormat: Text.PlainText
                    font.family: root.fontName
                    font.pointSize: root.btnFontSize()
                    font.weight: root.btnCustomFontWeight
                    font.capitalization: Font.AllUppercase
                    color: root.btnTextColor()
                    wrapMode: Text.NoWrap
                    elide: Text.ElideNone
                }
            }
        }

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            enabled: root.enabled
            hoverEnabled: root.enabled
            cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onEntered: root.hoverState = true
            onExited: root.hoverState = false
            onClicked: root.clicked(root.btnLabelText)
        }

        Rectangle {
            id: overlay
            anchors.fill: parent
            color: root.btnRolloverColor
            border.width: 0
            opacity: root.rolloverEnabled && root.hoverState ? 0.1 : 0
        }
    }
}
