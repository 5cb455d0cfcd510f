import QtQuick
import "../Commons"

// The labelled push button of the classic screens. Sizes, colours, border
// widths and overlay opacities come from the tables below, by style,
// weight, look (primary or secondary) and interaction state.
Rectangle {
    id: root

    // The control's own flag: false draws the inactive look and stops the
    // mouse and Return, while the item stays able to hold the focus.
    property bool enabled: true
    property string btnLabelText: ""
    property string btnLabelIcon: ""
    property real btnLabelTextSpacing: 0
    property var btnLabelCapitalization: Font.AllUppercase
    property int btnLabelIconHeight: 0
    property int btnLabelIconWidth: 0
    property string style: "normal"
    property string weight: "med"
    property string borderStyle: "thin"
    property bool compact: false
    property bool primary: false
    property bool fillParent: false
    property bool boldText: false
    property bool warning: false
    property string fontName: fonts.osReg
    property int customFontSize: 0
    property string btnColor: Branding.palette_gbl_p2
    property string btnFixedTextColor: ""
    property string btnTextColorActive: Branding.palette_gbl_p1
    property string btnTextColorInactive: Branding.palette_gbl_p6
    property real btnFixedWidth: 0
    property real btnFixedHeight: 0
    property string btnFixedBorderColor: ""
    property bool textBackgroundButton: false
    property string btnBorderColorPrimaryEnabled: Branding.palette_gbl_s1
    property string btnBorderColorEnabled: Branding.palette_gbl_p5
    property string btnBorderColorDisabled: Branding.palette_gbl_p6
    property alias labelTxt: labelTxt
    property bool btnIsPressed: false
    property bool btnIsHovered: false

    signal clicked(string text)

    // Point size, height, minimum width, text inset, icon gap, fill inset,
    // corner radius; sizes in design pixels.
    readonly property var __sizeTable: ({
        "normal": [13, 30, 100, 30, 8, 10, 0],
        "large": [15, 40, 120, 40, 10, 20, 0],
        "login": [18, 40, 360, 40, 10, 0, 0],
        "video": [18, 40, 300, 40, 10, 0, 0],
        "standard/sm": [11, 22, 80, 10, 5, 10, 4],
        "standard/med": [14, 32, 140, 10, 5, 10, 4],
        "standard/medlg": [14, 40, 140, 40, 5, 10, 4],
        "standard/lg": [14, 44, 335, 10, 5, 10, 4],
        "textButton": [14, 22, 0, 10, 5, 2, 0]
    })
    // Border widths and overlay opacities by state: normal, focused,
    // pressed, hovered.
    readonly property var __borderTable: ({
        "standard/primary": [0, 2, 0, 0],
        "standard/secondary": [1, 2, 1, 1],
        "textButton": [0, 1, 1, 0],
        "normal": [1.1, 1.1, 1.1, 2.1],
        "large": [2.1, 2.1, 2.1, 3.1],
        "login": [2.1, 2.1, 2.1, 3.1],
        "video": [2.1, 2.1, 2.1, 3.1]
    })
    readonly property var __overlayTable: ({ "primary": [0, 0.24, 0.32, 0.08], "secondary": [0, 0.12, 0.12, 0.04] })

    readonly property bool __isStandard: style === "standard"
    readonly property var __size: __sizeTable[__isStandard ? "standard/" + weight : style]
    readonly property bool __compactable: __isStandard && compact && (weight === "med" || weight === "medlg")
    readonly property real __minimumWidth: __size ? (__compactable ? 120 : __size[2]) * ScreenRM.scale : 0
    readonly property real __textInset: __size ? __size[3] * ScreenRM.scale : 0
    readonly property real __fillInset: __size ? __size[5] * ScreenRM.scale : 0
    // Pressed, then focused, then hovered, then normal.
    readonly property int __stateIndex: btnIsPressed ? 2 : (focus ? 1 : (btnIsHovered ? 3 : 0))

    // The label row's width, known at once rather than after the row's
    // next layout: an item of zero size takes no room and no spacing.
    readonly property real __labelRowWidth: {
        var parts = [labelicon, labelTxt].filter(function (item) { return item.width > 0 && item.height > 0 })
        var total = parts.length > 1 ? btnIconPadding() : 0
        for (var i = 0; i < parts.length; ++i)
            total += parts[i].width
        return total
    }

    function btnTxtPadding() { return __textInset }
    function btnIconPadding() { return __size ? __size[4] * ScreenRM.scale : 0 }
    function btnPadding() { return __fillInset }

    function __frameWidth() {
        if (btnFixedWidth !== 0)
            return btnFixedWidth
        if (fillParent)
            return (parent ? parent.width : 0) - 2 * __fillInset
        return Math.max(__labelRowWidth + 2 * __textInset, __minimumWidth)
    }
    function __fillColour() {
        if (enabled) {
            if (__isStandard)
                return primary ? (warning ? Branding.palette_gbl_u1 : Branding.palette_gbl_s1) : "transparent"
            if (style === "textButton")
                return primary ? btnBorderColorPrimaryEnabled : "transparent"
            return primary ? btnBorderColorPrimaryEnabled : btnBorderColorEnabled
        }
        if (__isStandard)
            return primary ? Branding.palette_gbl_p6 : "transparent"
        return primary ? Branding.palette_gbl_p7 : "transparent"
    }
    function __labelColour() {
        if (btnFixedTextColor !== "")
            return btnFixedTextColor
        if (enabled)
            return __isStandard ? Branding.palette_gbl_p1 : btnTextColorActive
        return __isStandard ? Branding.palette_gbl_p2 : btnTextColorInactive
    }
    function __borderWidth() {
        if (!enabled || borderStyle === "none")
            return 0
        var key = __isStandard ? "standard/" + (primary ? "primary" : "secondary") : style
        var row = __borderTable[key]
        return row ? row[__stateIndex] * ScreenRM.scale : 0
    }
    function __overlayOpacity() {
        if (!enabled || !__isStandard)
            return 0
        return __overlayTable[primary ? "primary" : "secondary"][__stateIndex]
    }
    function __iconSource() {
        if (!enabled)
            return btnLabelIcon.replace("_active", "_inactive")
        if (btnIsHovered && btnLabelIcon !== "")
            return btnLabelIcon.replace("_active", "_hover")
        return btnLabelIcon
    }

    width: outerborder.width
    height: outerborder.height
    color: "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: btnLabelText

    // Return activates only an enabled button but is consumed either way.
    Keys.onReturnPressed: (event) => {
        event.accepted = true
        if (root.enabled)
            root.clicked(root.btnLabelText)
    }

    Component.onCompleted: {
        if (btnLabelIconHeight > 0 || btnLabelIconWidth > 0) {
            labelicon.height = btnLabelIconHeight
            labelicon.width = btnLabelIconWidth
        }
    }

    Rectangle {
        id: outerborder
        objectName: "outerborder"
        anchors.centerIn: parent
        width: root.__frameWidth()
        height: root.btnFixedHeight !== 0 ? root.btnFixedHeight : (root.__size ? root.__size[1] * ScreenRM.scale : 0)
        radius: root.__isStandard ? 4 * ScreenRM.scale : 0
        color: "transparent"
        border.color: Branding.palette_gbl_p1
        border.width: root.__borderWidth()

        Rectangle {
            id: innerRec2
            objectName: "innerRec2"
            anchors.fill: parent
            radius: parent.radius
            color: root.__fillColour()
            z: -2
        }

        Rectangle {
            id: innerRec1
            objectName: "innerRec1"
            anchors.fill: parent
            radius: parent.radius
            color: root.primary ? Branding.palette_gbl_p2 : Branding.palette_gbl_p1
            opacity: root.__overlayOpacity()
            z: -1
        }

        Rectangle {
            id: labelRect
            objectName: "labelRect"
            anchors.centerIn: parent
            width: root.__labelRowWidth
            height: Math.max(labelicon.width > 0 ? labelicon.height : 0, labelTxt.height)
            color: root.textBackgroundButton ? root.btnColor : "transparent"

            Row {
                id: labelRow
                spacing: root.btnIconPadding()

                WrappedImage {
                    id: labelicon
                    objectName: "labelicon"
                    anchors.verticalCenter: parent.verticalCenter
                    source: root.__iconSource()
                }

                Text {
                    id: labelTxt
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.btnLabelText
                    font.family: fonts.osReg
                    font.pointSize: (root.customFontSize !== 0 ? root.customFontSize
                                                               : (root.__size ? root.__size[0] : 13)) * ScreenRM.fontScale
                    font.weight: Font.DemiBold
                    font.letterSpacing: root.btnLabelTextSpacing
                    font.capitalization: root.btnLabelCapitalization
                    font.underline: root.style === "textButton" && (root.focus || root.btnIsHovered || root.btnIsPressed)
                    color: root.__labelColour()
                    wrapMode: Text.NoWrap
                    elide: Text.ElideNone
                }
            }
        }

        MouseArea {
            id: mouseArea
            anchors.fill: parent
            z: 1
            enabled: root.enabled
            hoverEnabled: root.enabled
            cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            acceptedButtons: Qt.LeftButton
            onEntered: root.btnIsHovered = true
            onExited: root.btnIsHovered = false
            onPressed: root.btnIsPressed = true
            onReleased: root.btnIsPressed = false
            onCanceled: { root.btnIsPressed = false; root.btnIsHovered = false }
            onClicked: {
                root.focus = true
                root.clicked(root.btnLabelText)
            }
        }
    }
}
