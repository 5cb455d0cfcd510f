import QtQuick
import QtQuick.Window
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"
import "qrc:/qml" as Korvo

// The gallery's menus, tooltips, badges and icon-and-text buttons. Menus and
// tooltips are shown open, without their fades, so one grab catches them.
Column {
    id: page
    spacing: 8 * ScreenRM.scale

    readonly property string backIcon: "image://standardiconprovider/ic_back:#000000"

    Component.onCompleted: {
        directoryModel.addUser("gallery-ada", "ada lovelace")
        directoryModel.addUser("gallery-grace", "Grace Brewster Murray Hopper")
        directoryModel.addUser("gallery-picture", "Pic Ture", "qrc:/products/VizadOdi/ic-image-pro-new.png")
        directoryModel.addUser("gallery-gone", "Gone User", "", true)
        adaBadge.userId = "gallery-ada"
        graceBadge.userId = "gallery-grace"
        pictureBadge.userId = "gallery-picture"
        goneBadge.userId = "gallery-gone"
        tooltip.show()
    }

    // The dropdown's menu opens once the page is in a window.
    property var shownIn: Window.window
    onShownInChanged: {
        if (!shownIn || !dropdown.contextMenu.closed)
            return
        dropdown.contextMenu.enter = null
        dropdown.contextMenu.open()
        var menuRows = dropdown.contextMenu.menuRepeater
        menuRows.itemAt(1).hoverHighlight = true
        menuRows.itemAt(3).hoverHighlight = true
        // Shown from here, once their delay of 0 is in force.
        standardTip.visible = true
        subTextTip.visible = true
    }

    Item {
        objectName: "section_menus"
        width: 520 * ScreenRM.scale
        height: 190 * ScreenRM.scale

        DropdownMenu {
            id: dropdown
            x: 10 * ScreenRM.scale
            width: 220 * ScreenRM.scale
            label: "Europe"
            menuItemsModel: ListModel {
                ListElement { description: "Automatic"; menuItemId: "auto"; selectedItem: "no"; isWarning: false }
                ListElement { description: "Europe"; menuItemId: "eu"; selectedItem: "yes"; isWarning: false }
                ListElement { description: "Americas"; menuItemId: "us"; selectedItem: "no"; isWarning: false }
                ListElement { description: "Leave this region"; menuItemId: "leave"; selectedItem: "no"; isWarning: true }
            }
        }

        // Rows on their own, for the colour probes: lit, warning, lit
        // warning and dimmed.
        Column {
            x: 280 * ScreenRM.scale
            width: 220 * ScreenRM.scale
            MessageAreaInsertMenuItem {
                objectName: "probe_litRow"; mini: true; title: "Lit row"; iconImg: "ic_search_grey"
                Component.onCompleted: hoverHighlight = true
            }
            MessageAreaInsertMenuItem { objectName: "probe_warningRow"; mini: true; title: "Warning row"; warning: true }
            MessageAreaInsertMenuItem {
                mini: true; title: "Lit warning row"; warning: true
                Component.onCompleted: hoverHighlight = true
            }
            MessageAreaInsertMenuItem { mini: true; title: "Dimmed row"; disabled: "yes"; selected: "yes" }
            MessageAreaInsertMenuItem { title: "Full row with sub-menu"; subMenu: null; showSep: false }
        }
    }

    // A grey backdrop, so the white bubbles show; each tooltip hangs off a
    // small square, the item it belongs to.
    Rectangle {
        objectName: "section_tooltips"
        width: 820 * ScreenRM.scale
        height: 150 * ScreenRM.scale
        color: "#cdcdcd"

        Item {
            x: 10 * ScreenRM.scale; y: 10 * ScreenRM.scale
            width: 160 * ScreenRM.scale; height: 100 * ScreenRM.scale
            Korvo.ToolTip {
                id: tooltip
                text: "Simple tooltip"
                fadeInDelay: 0
                autoHide: false
                destroyOnHide: false
            }
        }
        Rectangle {
            x: 240 * ScreenRM.scale; y: 100 * ScreenRM.scale
            width: 24 * ScreenRM.scale; height: 24 * ScreenRM.scale
            color: "#3b3b3b"
            PointingToolTip { text: "Pointing down at its item"; enter: null; timeout: -1; visible: true }
        }
        Rectangle {
            x: 380 * ScreenRM.scale; y: 10 * ScreenRM.scale
            width: 24 * ScreenRM.scale; height: 24 * ScreenRM.scale
            color: "#3b3b3b"
            PointingToolTip { text: "Below its item"; enter: null; timeout: -1; y: parent.height + 6 * ScreenRM.scale; visible: true }
        }
        Rectangle {
            x: 480 * ScreenRM.scale; y: 10 * ScreenRM.scale
            width: 24 * ScreenRM.scale; height: 24 * ScreenRM.scale
            color: "#3b3b3b"
            StandardToolTip { id: standardTip; text: "Standard tooltip"; delay: 0; enter: null; timeout: -1 }
        }
        Rectangle {
            x: 580 * ScreenRM.scale; y: 60 * ScreenRM.scale
            width: 24 * ScreenRM.scale; height: 24 * ScreenRM.scale
            color: "#3b3b3b"
            StandardToolTip {
                id: subTextTip
                text: "With a subtext"; subText: "Ctrl+Shift+M mutes everyone"
                delay: 0; enter: null; timeout: -1
            }
        }
    }

    Row {
        objectName: "section_badges"
        spacing: 12 * ScreenRM.scale
        padding: 10 * ScreenRM.scale
        Korvo.CircleBadge { id: adaBadge; width: 42 * ScreenRM.scale }
        Korvo.CircleBadge { id: graceBadge; width: 44 * ScreenRM.scale; badgeColor: "#e3f4ff" }
        Korvo.CircleBadge { id: pictureBadge; width: 42 * ScreenRM.scale }
        Korvo.CircleBadge { id: goneBadge; width: 42 * ScreenRM.scale }
        BubbleIndicator { anchors.verticalCenter: parent.verticalCenter; value: 0.5 }
    }

    // Room for five rows of buttons; the height is given, as the buttons
    // size themselves only once their labels are laid out.
    Flow {
        objectName: "section_iconTextButtons"
        width: 800 * ScreenRM.scale
        height: 5 * 52 * ScreenRM.scale
        spacing: 8 * ScreenRM.scale
        Repeater {
            model: [
                { style: "standardLargePrimary", text: "Continue" },
                { style: "standardLarge", text: "Not now" },
                { style: "standardLargeSecondary", text: "Secondary", icon: true },
                { style: "BlueTextButton", text: "Learn more" },
                { style: "TextButton", text: "Skip" },
                { style: "BackButton", text: "Back", icon: true },
                { style: "ssoButton", text: "Sign in with your company" },
                { style: "toastButton", text: "Undo" },
                { style: "complianceContinue", text: "I agree" },
                { style: "standardLargePrimary", text: "Disabled", disabled: true }
            ]
            KorvoIconTextButton {
                styleName: modelData.style
                text: modelData.text
                source: modelData.icon ? page.backIcon : ""
                enabled: !modelData.disabled
                showBorder: modelData.style === "standardLarge"
            }
        }
    }
}
