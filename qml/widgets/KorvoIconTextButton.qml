import QtQuick
import com.korvo.widgets 1.0
import "../Commons"

// A button with an optional icon and an optional label, its whole look
// taken from a named entry of the button-style file. The native root
// tracks the state, reports clicks and computes the width.
IconTextButton {
    id: root

    property alias text: textItemId.text
    property alias source: imageId.source
    property alias imageItem: imageId
    property alias textFont: textItemId.font
    property alias textColor: textItemId.color
    property alias styleName: stylesId.styleName
    property var stylesHelper: stylesId.styleHelper
    readonly property int active: enabled ? 1 : 0
    property int primary: __number("primary")
    property alias mainBackgroundColor: mainBackground.color
    property alias innerRectColor: innerRec1.color
    property bool showBorder: false
    property bool flipTextImage: false
    property bool buttonWidthRM: true
    property alias focusRing: focusRing
    property alias overlay: innerRec1

    // The centring margin of the last width computation, as a property so
    // the layout follows it.
    property real __iconMargin: 0

    function __number(key) {
        var value = stylesHelper ? stylesHelper[key] : undefined
        return value === undefined ? 0 : value
    }

    function __entry(key, index, fallback) {
        var list = stylesHelper ? stylesHelper[key] : undefined
        return list !== undefined && list[index] !== undefined ? list[index] : fallback
    }

    height: __number("mainRectHeight") * ScreenRM.scale
    width: buttonWidthRM ? buttonWidth * ScreenRM.scale : buttonWidth
    styleHelper: StyleHelper { id: stylesId }
    rectItem: mainBackground
    iconItem: imageId
    textItem: textItemId
    Accessible.role: Accessible.Button
    Accessible.name: textItemId.text

    onButtonWidthChanged: __iconMargin = iconMargin()
    onStylesHelperChanged: calculateWidth()
    Component.onCompleted: calculateWidth()

    Rectangle {
        id: mainBackground
        objectName: "mainBackground"
        anchors.fill: parent
        z: -2
        color: root.__entry("mainRectColor", root.active, "transparent")
        radius: root.__number("mainRectRadius") * ScreenRM.scale
        border.color: root.showBorder ? "#9a9a9a" : "transparent"
        border.width: root.showBorder ? root.__entry("borderWidth", root.active, 0) : 0

        FocusBorder {
            id: focusRing
            radius: root.__number("mainRectRadius")
            visible: root.buttonState === ButtonBase.InFocus
        }
    }

    Rectangle {
        id: innerRec1
        anchors.fill: parent
        z: -1
        color: root.__entry("innerRectColor", root.primary, "transparent")
        radius: root.__number("mainRectRadius") * ScreenRM.scale
        opacity: root.__entry("opacity", root.buttonState, 0)
    }

    WrappedImage {
        id: imageId
        objectName: "imageId"
        width: root.__number("iconWidth") * ScreenRM.scale
        height: root.__number("iconHeight") * ScreenRM.scale
        visible: String(source) !== ""
    }

    Text {
        id: textItemId
        objectName: "textItemId"
        font.pointSize: Math.max(root.__number("btnFontSize"), 1) * ScreenRM.fontScale
        font.family: fonts.osReg
        font.weight: Font.DemiBold
        font.letterSpacing: root.__entry("btnLabelTextSpacing", 0, 0)
        font.underline: root.buttonState !== ButtonBase.Normal && !!root.__number("fontUnderline")
        color: root.__entry("fontColor", root.active, "black")
        visible: text !== ""
    }

    states: [
        State {
            name: "iconandtext"
            when: textItemId.visible && imageId.visible && !root.flipTextImage
            AnchorChanges { target: imageId; anchors.left: root.left; anchors.verticalCenter: root.verticalCenter }
            PropertyChanges { target: imageId; anchors.leftMargin: root.__iconMargin * ScreenRM.scale }
            AnchorChanges { target: textItemId; anchors.left: imageId.right; anchors.verticalCenter: root.verticalCenter }
            PropertyChanges { target: textItemId; anchors.leftMargin: root.__number("textMargin") * ScreenRM.scale }
        },
        State {
            name: "textandicon"
            when: textItemId.visible && imageId.visible && root.flipTextImage
            AnchorChanges { target: textItemId; anchors.left: root.left; anchors.verticalCenter: root.verticalCenter }
            PropertyChanges { target: textItemId; anchors.leftMargin: root.__number("textMargin") * ScreenRM.scale }
            AnchorChanges { target: imageId; anchors.left: textItemId.right; anchors.verticalCenter: root.verticalCenter }
            PropertyChanges { target: imageId; anchors.leftMargin: root.__iconMargin * ScreenRM.scale }
        },
        State {
            name: "textVisible"
            when: textItemId.visible
            AnchorChanges { target: textItemId; anchors.horizontalCenter: root.horizontalCenter; anchors.verticalCenter: root.verticalCenter }
        },
        State {
            name: "iconVisible"
            when: imageId.visible
            AnchorChanges { target: imageId; anchors.horizontalCenter: root.horizontalCenter; anchors.verticalCenter: root.verticalCenter }
        }
    ]
}
