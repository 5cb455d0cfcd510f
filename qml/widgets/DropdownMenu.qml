import QtQuick
import "../Commons"

// The dropdown selector: the current choice with a caret at its right edge,
// and a compact menu below it, right-aligned. The holder opens the menu
// through `contextMenu`, fills `menuItemsModel` and sets `label` when a
// choice is reported.
Rectangle {
    id: root

    property string label: ""
    property var menuItemsModel: undefined
    property alias contextMenu: contextMenu
    property alias labelFontSize: convoNotifyLbl.font.pointSize
    property alias labelColor: convoNotifyLbl.color
    property alias labelHorizontalAlignment: convoNotifyLbl.horizontalAlignment
    property alias labelLeftMargin: convoNotifyLbl.anchors.leftMargin
    property alias caretDownRightMargin: caretDown.anchors.rightMargin
    property alias contextMenuWidth: contextMenu.width
    property alias labelItem: convoNotifyLbl
    property alias caret: caretDown

    signal itemSelected(string item)
    signal dropDownClosed()
    signal aboutToShow()

    height: 48 * ScreenRM.scale
    color: "transparent"

    // The choices can be outside data (device names): shown as they are,
    // never read as markup.
    Text {
        id: convoNotifyLbl
        anchors.left: parent.left
        anchors.leftMargin: 0
        anchors.right: parent.right
        anchors.rightMargin: 42 * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        font.family: fonts.osReg
        font.pointSize: 11.8 * ScreenRM.fontScale
        font.weight: Font.Normal
        color: Branding.palette_cal_p3
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
        opacity: root.enabled ? 1.0 : 0.5
    }

    LayeredImage {
        id: caretDown
        name: "caret-down"
        color: Branding.palette_cal_p3
        anchors.right: parent.right
        anchors.rightMargin: 22 * ScreenRM.scale
        anchors.verticalCenter: parent.verticalCenter
        opacity: root.enabled ? 1.0 : 0.5
        rotation: contextMenu.visible ? 180 : 0
    }

    Item {
        id: menuAnchor
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        CompactPopupMenu {
            id: contextMenu
            menuItems: root.menuItemsModel
            width: 190 * ScreenRM.scale
            rightMarginFromParent: 0
            anchorRight: true
            // The main window offers no bounding item, so the menu always
            // opens below the dropdown.
            bottomBounds: undefined
            onMenuItemClicked: (item, gpos, subMenuState) => root.itemSelected(item)
            onAboutToShow: root.aboutToShow()
            onClosed: root.dropDownClosed()
        }
    }
}
