import QtQuick
import com.korvo.interfaces 1.0
import "../Commons"

// One row of a popup menu: a label with an optional icon, and at the right
// an optional sub-menu chevron, current-choice mark or tick column. It
// reports entry, clicks and the width it needs; the menu decides the rest.
NavigableItem {
    id: menuItemRoot

    property string title: ""
    property string iconImg: ""
    property bool mini: false
    property bool showSep: true
    property string selected: ""
    property bool showMenuCheck: false
    property var subMenu: undefined
    property bool subMenuIndicator: subMenu !== undefined
    property bool warning: false
    property string disabled: ""
    property bool hoverHighlight: false
    readonly property bool __lit: hoverHighlight || activeFocus
    property string textColor: __lit ? Branding.palette_ftr_p2 : (warning ? Branding.palette_cht_u5 : Branding.palette_ftr_p1)

    property alias label: helpLink
    property alias icon: menuItemImg
    property alias menuCheck: menuCheck
    property alias subMenuChevron: subMenuChevron
    property alias selectedCheckContainer: selectedCheckContainer
    property alias selectedCheck: selectedCheck
    property alias separator: separator

    signal clicked(int subMenuState)
    signal updateLastSubMenu(var subMenu)
    signal closeLastSubMenu()
    signal expandWidth(int expandedWidth)

    width: Math.ceil(parent ? parent.width : 0)
    height: Math.ceil((mini ? 30 : 48) * ScreenRM.scale)
    color: !__lit ? Branding.palette_ftr_p10 : (warning ? Branding.palette_cht_u5 : Branding.palette_ftr_p9)
    margin: mini ? 0 : -6 * ScreenRM.scale
    sideMargin: mini ? -3 : -6 * ScreenRM.scale
    opacity: disabled === "yes" ? 0.5 : 1.0
    Accessible.role: Accessible.MenuItem
    Accessible.name: title

    MouseArea {
        id: menuItemMA
        anchors.fill: parent
        hoverEnabled: true
        onContainsMouseChanged: menuItemRoot.hoverHighlight = containsMouse
        onEntered: {
            if (menuItemRoot.subMenuIndicator) {
                menuItemRoot.updateLastSubMenu(menuItemRoot.subMenu)
                menuItemRoot.clicked(KorvoReactionItem.OPEN)
            } else {
                menuItemRoot.closeLastSubMenu()
            }
        }
        onClicked: menuItemRoot.clicked(menuItemRoot.subMenuIndicator ? KorvoReactionItem.TOGGLE : KorvoReactionItem.NONE)
    }

    LayeredImage {
        id: menuItemImg
        width: 24 * ScreenRM.scale
        height: 24 * ScreenRM.scale
        anchors.left: parent.left
        anchors.leftMargin: 8 * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        name: menuItemRoot.iconImg
        color: menuItemRoot.textColor
        visible: menuItemRoot.iconImg.length > 0
    }

    // Entries can be outside data (device and member names): shown as they
    // are, never read as markup.
    Text {
        id: helpLink
        anchors.left: menuItemImg.visible ? menuItemImg.right : parent.left
        anchors.leftMargin: (menuItemImg.visible ? 8 : 16) * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        text: menuItemRoot.title
        textFormat: Text.PlainText
        font.pointSize: (menuItemRoot.mini ? 12 : 14) * ScreenRM.fontScale
        font.family: fonts.osSemiBold
        font.weight: Font.DemiBold
        color: menuItemRoot.textColor

        function recalcWidth() {
            var needed = contentWidth + 56 * ScreenRM.scale
                    + (menuItemImg.visible ? menuItemImg.width - 8 * ScreenRM.scale : 0)
                    + (selectedCheckContainer.visible ? selectedCheckContainer.width : 0)
            menuItemRoot.expandWidth(needed)
            menuItemRoot.hoverHighlight = false
        }
        onContentWidthChanged: recalcWidth()
    }

    LayeredImage {
        id: menuCheck
        width: 18 * ScreenRM.scale
        height: 15 * ScreenRM.scale
        anchors.right: parent.right
        anchors.rightMargin: 4 * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        name: "check-green"
        color: Branding.palette_gbl_u2
        visible: menuItemRoot.showMenuCheck
    }

    LayeredImage {
        id: subMenuChevron
        width: 20 * ScreenRM.scale
        height: 20 * ScreenRM.scale
        anchors.right: parent.right
        anchors.rightMargin: 4 * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        name: "ic-chevron"
        color: Branding.palette_hdr_p3
        visible: menuItemRoot.subMenuIndicator && !menuItemRoot.showMenuCheck
    }

    Item {
        id: selectedCheckContainer
        height: 24 * ScreenRM.scale
        width: height
        anchors.right: parent.right
        anchors.rightMargin: 8 * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        visible: menuItemRoot.selected.length > 0
        onVisibleChanged: helpLink.recalcWidth()

        LayeredImage {
            id: selectedCheck
            width: 18 * ScreenRM.scale
            height: 15 * ScreenRM.scale
            anchors.centerIn: parent
            name: menuItemRoot.selected === "yes" ? "ic-menu-check" : ""
            color: menuItemRoot.textColor
        }
    }

    Rectangle {
        id: separator
        width: parent.width
        height: 1 * ScreenRM.scale
        anchors.bottom: parent.bottom
        color: Branding.palette_ftr_p6
        visible: menuItemRoot.showSep
    }
}
