import QtQuick
import "Commons"
import "widgets"

// One user as a round avatar: the profile picture, else the initials in a
// bordered circle; an inactive user shows the deleted-user picture and an
// error icon. A click asks the main window to show the user's details.
Rectangle {
    id: root

    property string userId: ""
    property bool userError: false
    property string badgeColor: "transparent"
    property string borderColor: Branding.palette_gbl_p5
    property string textInitialsColor: Branding.palette_gbl_p5
    property bool allowContactPopup: true

    property var __user: userError ? msgInfoUsersModel.findItem(userId) : directoryModel.findItem(userId)
    property string displayName: __user ? __user.displayName : ""
    property bool isInactive: isSelfUser() ? false : (__user ? __user.isInactive : false)
    property string __initials: ""

    property alias image: iconLoader
    property alias label: badgeLabel
    property alias errorIcon: errorImg
    property alias mouseArea: mouseArea

    function isSelfUser() {
        if (userId === "" || korvoDashboardData.myUserId === "")
            return false
        return userId === korvoDashboardData.myUserId
    }

    // The first character of a part, a whole code point: a name that begins
    // with a character beyond the first plane keeps both halves of its pair.
    function __firstCharacter(part) {
        var code = part.codePointAt(0)
        return code === undefined ? "" : String.fromCodePoint(code)
    }

    function updateInitials(name) {
        if (name === "") {
            __initials = ""
            return
        }
        var parts = name.split(" ")
        var initials = ""
        if (parts.length === 1)
            initials = __firstCharacter(parts[0])
        else if (parts.length === 2)
            initials = __firstCharacter(parts[0]) + __firstCharacter(parts[1])
        else if (parts.length === 3)
            initials = __firstCharacter(parts[0]) + __firstCharacter(parts[2])
        else
            initials = __firstCharacter(parts[0])
        __initials = initials.toUpperCase()
    }

    onDisplayNameChanged: updateInitials(displayName)
    Component.onCompleted: {
        if (displayName !== "")
            updateInitials(displayName)
    }

    width: 20 * ScreenRM.scale
    height: width
    radius: width / 2
    color: badgeColor
    border.color: borderColor
    border.width: (width >= 100 * ScreenRM.scale ? 3 : (width >= 40 * ScreenRM.scale ? 2 : 1)) * ScreenRM.scale
    visible: __user !== null && __user !== undefined

    Loader {
        id: iconLoader
        anchors.centerIn: parent
        width: root.width
        height: root.height
        asynchronous: false
        sourceComponent: maskedBadgeImage
    }

    Component {
        id: maskedBadgeImage
        WrappedImage {
            id: badgeImage
            property bool imagePresent: status === Image.Ready
            anchors.fill: parent
            source: !root.__user ? "" : ((root.isInactive || root.userError) ? "qrc:/images/avatar-deleted-42-x-42.png"
                                                                              : root.__user.profilePic)
            MouseArea { anchors.fill: parent; hoverEnabled: true }
        }
    }

    Text {
        id: badgeLabel
        anchors.centerIn: parent
        text: root.__initials
        color: root.textInitialsColor
        font.family: fonts.osReg
        font.pointSize: Math.max(root.width / (2.5 * ScreenRM.scale) * ScreenRM.fontScale, 1)
        visible: !(iconLoader.item && iconLoader.item.imagePresent)
    }

    WrappedImage {
        id: errorImg
        width: 24 * ScreenRM.scale
        height: 24 * ScreenRM.scale
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: 0.353 * root.width
        anchors.verticalCenterOffset: 0.353 * root.width
        source: (root.isInactive || root.userError) ? "qrc:/images/error.png" : ""
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        enabled: root.allowContactPopup
        hoverEnabled: enabled
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (typeof rootCCM !== "undefined" && rootCCM.contactsListTab === "contacts")
                analyticsManager.addEvent("View Profile from Contacts Tab")
            if (typeof korvoWindow === "undefined" || root.userId === ""
                    || root.userId === korvoDashboardData.myUserId)
                return
            // The main window may offer no contact-details view.
            if (korvoWindow.contactDetails && typeof korvoWindow.contactDetails.openUser === "function")
                korvoWindow.contactDetails.openUser(root.userId)
            else
                console.debug("circle badge: no contact details view to open")
        }
    }
}
