import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml"

TestCase {
    id: testCase
    name: "CircleBadge"
    when: windowShown
    width: 400
    height: 300
    visible: true

    // A badge over a mouse area that counts the presses reaching it.
    Component {
        id: holderComponent
        Item {
            x: 20; y: 20
            width: 100; height: 100
            property alias badge: badge
            property int pressesBeneath: 0
            MouseArea { anchors.fill: parent; onPressed: parent.pressesBeneath++ }
            CircleBadge { id: badge; width: 42 }
        }
    }

    // A main window with a contact-details view that records its requests.
    Component {
        id: recordingWindowComponent
        QtObject {
            property QtObject contactDetails: QtObject {
                property var opened: []
                function openUser(userId) { opened.push(userId) }
            }
        }
    }
    Component { id: contactsScreenComponent; QtObject { property string contactsListTab: "contacts" } }

    function init() {
        directoryModel.clear()
        msgInfoUsersModel.clear()
        korvoDashboardData.myUserId = "me@example.com"
        analyticsManager.events = []
    }

    function cleanup() {
        qmlTestHost.reset()
        korvoDashboardData.myUserId = ""
    }

    function test_initials_data() {
        return [
            { tag: "one part", name: "alpha", initials: "A" },
            { tag: "two parts", name: "alpha beta", initials: "AB" },
            { tag: "three parts skip the middle", name: "alpha beta gamma", initials: "AG" },
            { tag: "four parts", name: "alpha beta gamma delta", initials: "A" },
            { tag: "two blanks", name: "alpha  beta", initials: "AB" },
            { tag: "leading blank", name: " alpha", initials: "A" },
            { tag: "emoji first", name: "\uD83D\uDE00 beta", initials: "\uD83D\uDE00B" },
            { tag: "sharp s", name: "\u00DFeta", initials: "SS" },
            { tag: "empty", name: "", initials: "" }
        ]
    }

    function test_initials(data) {
        directoryModel.addUser("u1", data.name)
        var badge = createTemporaryObject(holderComponent, testCase).badge
        badge.userId = "u1"
        compare(badge.__initials, data.initials)
        compare(badge.label.text, data.initials)
        verify(badge.label.visible)
    }

    function test_border_data() {
        return [
            { tag: "39.9", width: 39.9, border: 1 },
            { tag: "40", width: 40, border: 2 },
            { tag: "99.9", width: 99.9, border: 2 },
            { tag: "100", width: 100, border: 3 }
        ]
    }

    function test_border(data) {
        var badge = createTemporaryObject(holderComponent, testCase).badge
        badge.width = data.width
        compare(badge.border.width, data.border)
        compare(badge.height, data.width)
    }

    function test_unknownIdStaysHidden() {
        var badge = createTemporaryObject(holderComponent, testCase).badge
        badge.userId = "later"
        verify(!badge.visible)
        directoryModel.addUser("later", "Later User")
        verify(!badge.visible, "the lookup runs only when the id changes")
        badge.userId = ""
        badge.userId = "later"
        verify(badge.visible)
    }

    function test_inactiveLook() {
        directoryModel.addUser("gone", "Gone User", "", true)
        var badge = createTemporaryObject(holderComponent, testCase).badge
        badge.userId = "gone"
        verify(badge.isInactive)
        compare(String(badge.image.item.source), "qrc:/images/avatar-deleted-42-x-42.png")
        compare(String(badge.errorIcon.source), "qrc:/images/error.png")
        tryCompare(badge.image.item, "imagePresent", true)
        verify(!badge.label.visible, "the picture covers the initials")
        compare(badge.errorIcon.x + badge.errorIcon.width / 2, 21 + 0.353 * 42)
    }

    function test_ownBadgeNeverInactive() {
        directoryModel.addUser("me@example.com", "Me Myself", "", true)
        var scopes = windowScopes.create(holderComponent, testCase, {
            korvoWindow: createTemporaryObject(recordingWindowComponent, testCase),
            rootCCM: createTemporaryObject(contactsScreenComponent, testCase) })
        var badge = scopes.badge
        badge.userId = "me@example.com"
        verify(!badge.isInactive)
        compare(String(badge.errorIcon.source), "")
        compare(String(badge.image.item.source), "")
        mouseClick(badge)
        compare(analyticsManager.events, ["View Profile from Contacts Tab"])
        scopes.destroy()
    }

    function test_clickOpensContactDetails() {
        directoryModel.addUser("u2", "Bob Builder")
        var window = createTemporaryObject(recordingWindowComponent, testCase)
        var holder = windowScopes.create(holderComponent, testCase, { korvoWindow: window })
        holder.badge.userId = "u2"
        mouseClick(holder.badge)
        compare(window.contactDetails.opened, ["u2"])
        compare(analyticsManager.events, [], "no contacts screen around")
        holder.destroy()
    }

    function test_clickWithoutContactDetails() {
        directoryModel.addUser("u2", "Bob Builder")
        var badge = createTemporaryObject(holderComponent, testCase).badge
        badge.userId = "u2"
        qmlTestHost.captureLog()
        mouseClick(badge)
        compare(qmlTestHost.logCount("TypeError"), 0)
        compare(qmlTestHost.logCount("no contact details view"), 1)
    }

    function test_callWindowOpensNothing() {
        directoryModel.addUser("u2", "Bob Builder")
        var holder = windowScopes.create(holderComponent, testCase, {}, ["korvoWindow"])
        holder.badge.userId = "u2"
        qmlTestHost.captureLog()
        mouseClick(holder.badge)
        compare(qmlTestHost.logCount("circle badge"), 0)
        compare(qmlTestHost.logCount("TypeError"), 0)
        holder.destroy()
    }

    function test_userError() {
        msgInfoUsersModel.addUser("u3", "Carol Deleted")
        var badge = createTemporaryObject(holderComponent, testCase).badge
        badge.userId = "u3"
        verify(!badge.visible, "not in the directory")
        badge.userError = true
        verify(badge.visible, "looked up in the message-info users")
        compare(String(badge.image.item.source), "qrc:/images/avatar-deleted-42-x-42.png")
        compare(String(badge.errorIcon.source), "qrc:/images/error.png")
    }

    function test_noPopupSwallowsPresses() {
        directoryModel.addUser("u2", "Bob Builder")
        var window = createTemporaryObject(recordingWindowComponent, testCase)
        var holder = windowScopes.create(holderComponent, testCase, { korvoWindow: window })
        holder.badge.userId = "u2"
        holder.badge.allowContactPopup = false
        compare(holder.badge.mouseArea.cursorShape, Qt.ArrowCursor)
        verify(!holder.badge.mouseArea.hoverEnabled)
        mouseClick(holder.badge)
        compare(window.contactDetails.opened, [])
        compare(holder.pressesBeneath, 0)
        mouseClick(holder, 80, 80)
        compare(holder.pressesBeneath, 1, "presses beside the badge still arrive")
        holder.destroy()
    }
}
