import QtQuick
import "../Commons"

// A right-click menu with one entry that copies `textToCopy` to the
// clipboard. It fills the item it is declared in and leaves left presses to
// the items beneath; the menu exists only while it is shown.
Item {
    id: root

    property string textToCopy: ""
    property string copyItemLabel: qsTr("Copy")
    // The main window offers no bounding item: unless the holder gives one,
    // the menu stays where it was opened.
    property var bottomBounds: undefined
    property alias cursorShape: mouseArea.cursorShape
    property int xPos: 0
    property int yPos: 0
    readonly property bool menuVisible: cpmLoader.item !== null
    property alias loader: cpmLoader

    anchors.fill: parent

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.ArrowCursor
        onClicked: (mouse) => {
            if (root.textToCopy === "")
                return
            root.xPos = mouse.x
            root.yPos = mouse.y
            cpmLoader.sourceComponent = cpmComp
            mouse.accepted = true
        }
    }

    Loader {
        id: cpmLoader
        onLoaded: {
            item.x = root.xPos
            item.y = root.yPos
            item.visible = true
        }
    }

    Connections {
        target: cpmLoader.item
        function onClosed() { cpmLoader.sourceComponent = undefined }
    }

    Component {
        id: cpmComp
        CompactPopupMenu {
            id: contextMenu
            manualPosition: true
            width: 0
            bottomBounds: root.bottomBounds
            menuItems: ListModel {
                id: menuItemsModel
                Component.onCompleted: contextMenu.buildMenuItems()
            }

            function buildMenuItems() {
                menuItemsModel.clear()
                menuItemsModel.append({ description: root.copyItemLabel, menuItemId: "copy" })
            }

            onMenuItemClicked: (item, gpos, subMenuState) => {
                if (item === "copy")
                    clipboard.setText(root.textToCopy)
            }
        }
    }
}
