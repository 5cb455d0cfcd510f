import QtQuick
import QtTest
import QtQuick.Controls
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "CompactPopupMenu"
    when: windowShown
    width: 600
    height: 500
    visible: true

    // An opener in the main window: a press toggles the menu, the menu
    // hangs below it, and every signal is written down in order.
    Component {
        id: openerComponent
        Item {
            x: 100; y: 100
            width: 40; height: 30
            property alias menu: menu
            property alias model: entries
            property var events: []
            MouseArea { anchors.fill: parent; onPressed: menu.toggle() }
            CompactPopupMenu {
                id: menu
                menuItems: ListModel { id: entries }
                onMenuItemClicked: (item, gpos, state) => events.push(item + ":" + state)
                onClosed: events.push("closed")
            }
        }
    }

    // A menu made by a Loader inside a bounding item, with its left edge
    // `left` units from the bounds' left edge.
    Component {
        id: loaderComponent
        Item {
            width: 300; height: 400
            property int leftEdge: 250
            property int subMenuWidth: 0
            property alias loader: loader
            Loader {
                id: loader
                x: parent.leftEdge
                sourceComponent: CompactPopupMenu {
                    anchorLeft: true
                    bottomBounds: loader.parent
                    subMenuWidth: loader.parent.subMenuWidth
                    menuItems: ListModel { ListElement { description: "One"; menuItemId: "one" } }
                }
            }
        }
    }

    // A one-row menu (46 units high) hanging from an opener `openerY` units
    // down a 400-unit bounding item, made by a Loader or declared in place.
    Component {
        id: boundedComponent
        Item {
            width: 300; height: 400
            property int openerY: 0
            property bool byLoader: false
            property alias loader: loader
            property alias opener: opener
            Loader {
                id: loader
                y: parent.openerY
                active: parent.byLoader
                sourceComponent: CompactPopupMenu {
                    anchorLeft: true
                    bottomBounds: loader.parent
                    menuItems: ListModel { ListElement { description: "One"; menuItemId: "one" } }
                }
            }
            Item {
                id: opener
                y: parent.openerY
                width: 40; height: 30
                property alias menu: declared
                CompactPopupMenu {
                    id: declared
                    anchorLeft: true
                    bottomBounds: opener.parent
                    menuItems: ListModel { ListElement { description: "One"; menuItemId: "one" } }
                }
            }
        }
    }

    // A main window whose screen position is that of the test's window.
    Component {
        id: mainWindowComponent
        QtObject {
            property real x: testCase.mapToGlobal(0, 0).x - testCase.mapToItem(null, 0, 0).x
            property real y: testCase.mapToGlobal(0, 0).y - testCase.mapToItem(null, 0, 0).y
            signal sigClosePopups()
        }
    }

    Component {
        id: subMenuComponent
        QtObject {
            property int closeCount: 0
            function close() { closeCount++ }
        }
    }

    Component {
        id: callWindowComponent
        QtObject { signal sigClosePopups() }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function fill(model, count) {
        for (var i = 0; i < count; ++i)
            model.append({ description: "Entry " + i, menuItemId: "id" + i })
    }

    function openMenu(menu) {
        menu.toggle()
        tryCompare(menu, "closed", false)
    }

    function test_height_data() {
        return [
            { tag: "empty", rows: 0, height: 16, scrolling: false },
            { tag: "three rows", rows: 3, height: 106, scrolling: false },
            { tag: "four rows", rows: 4, height: 130, scrolling: true },
            { tag: "ten rows", rows: 10, height: 130, scrolling: true }
        ]
    }

    function test_height(data) {
        var opener = createTemporaryObject(openerComponent, testCase)
        fill(opener.model, data.rows)
        compare(opener.menu.height, data.height)
        compare(opener.menu.scrollingMode, data.scrolling)
        compare(opener.menu.menuFlickable.interactive, data.scrolling)
        compare(opener.menu.scrollBar.policy,
                data.scrolling ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff)
    }

    function test_widthOnlyGrows() {
        var opener = createTemporaryObject(openerComponent, testCase)
        var menu = opener.menu
        fill(opener.model, 2)
        compare(menu.width, 100, "short rows leave the given width")
        opener.model.append({ description: "A much longer entry than the others", menuItemId: "long" })
        var row = menu.menuRepeater.itemAt(2)
        compare(menu.width, Math.trunc(row.label.contentWidth + 56))
        var wide = menu.width
        opener.model.remove(2)
        compare(menu.width, wide, "the menu never narrows")
    }

    function test_zeroWidthTakesWidestRow() {
        var opener = createTemporaryObject(openerComponent, testCase)
        var menu = opener.menu
        menu.width = 0
        opener.model.append({ description: "Mid", menuItemId: "a" })
        opener.model.append({ description: "The widest of them", menuItemId: "b" })
        opener.model.append({ description: "Short", menuItemId: "c" })
        compare(menu.width, Math.trunc(menu.menuRepeater.itemAt(1).label.contentWidth + 56))
    }

    function test_plainClickClosesThenReports() {
        var opener = createTemporaryObject(openerComponent, testCase)
        fill(opener.model, 3)
        openMenu(opener.menu)
        mouseClick(opener.menu.menuRepeater.itemAt(1))
        compare(opener.events, [], "the choice is posted, not emitted in the click")
        tryCompare(opener.menu, "closed", true)
        compare(opener.events, ["id1:0", "closed"])
        verify(!opener.menu.visible)
    }

    function test_disabledRowStillChoosable() {
        var opener = createTemporaryObject(openerComponent, testCase)
        opener.model.append({ description: "Off", menuItemId: "off", disabledItem: "yes" })
        openMenu(opener.menu)
        var row = opener.menu.menuRepeater.itemAt(0)
        compare(row.opacity, 0.5)
        mouseClick(row)
        tryCompare(opener.menu, "closed", true)
        compare(opener.events, ["off:0", "closed"])
    }

    function test_subMenuRow() {
        var opener = createTemporaryObject(openerComponent, testCase)
        var sub = createTemporaryObject(subMenuComponent, testCase)
        var menu = opener.menu
        opener.model.append({ description: "More", menuItemId: "more", menuItemSubMenu: sub })
        opener.model.append({ description: "Plain", menuItemId: "plain", menuItemSubMenu: undefined })
        openMenu(menu)
        var row = menu.menuRepeater.itemAt(0)
        verify(row.subMenuChevron.visible)
        mouseMove(row, 10, 10)
        compare(menu.lastSubMenu, sub)
        tryVerify(function () { return opener.events.length === 1 })
        compare(opener.events, ["more:1"])
        mouseClick(row, 10, 10)
        tryVerify(function () { return opener.events.length === 2 })
        row.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function () { return opener.events.length === 3 })
        compare(opener.events, ["more:1", "more:3", "more:0"])
        wait(80)
        verify(menu.visible && !menu.closed, "a sub-menu row never closes the menu")
        mouseMove(menu.menuRepeater.itemAt(1), 10, 10)
        compare(sub.closeCount, 1, "entering a plain row closes the recorded sub-menu")
    }

    function test_selectionMarkAndSeparators() {
        var opener = createTemporaryObject(openerComponent, testCase)
        fill(opener.model, 3)
        opener.menu.menuSelectionId = "id1"
        var rows = opener.menu.menuRepeater
        for (var i = 0; i < rows.count; ++i) {
            compare(rows.itemAt(i).showMenuCheck, i === 1, "row " + i)
            verify(!rows.itemAt(i).separator.visible, "no separator unless asked")
            verify(rows.itemAt(i).mini)
        }
        // A list model keeps one type per role: numeric ids in a menu of their own.
        var numeric = createTemporaryObject(openerComponent, testCase)
        numeric.model.append({ description: "Two", menuItemId: 2 })
        numeric.menu.menuSelectionId = "2"
        verify(!numeric.menu.menuRepeater.itemAt(0).showMenuCheck, "a numeric id never equals the string")
    }

    function test_postsMergeIntoOne() {
        var opener = createTemporaryObject(openerComponent, testCase)
        var sub = createTemporaryObject(subMenuComponent, testCase)
        opener.model.append({ description: "More", menuItemId: 7, menuItemSubMenu: sub })
        openMenu(opener.menu)
        var row = opener.menu.menuRepeater.itemAt(0)
        row.clicked(1)
        row.clicked(3)
        wait(20)
        compare(opener.events, ["7:3"], "one emission with the last values, the id as a string")
    }

    function test_wrapAroundScrollsIntoView() {
        var opener = createTemporaryObject(openerComponent, testCase)
        var menu = opener.menu
        fill(opener.model, 6)
        openMenu(menu)
        menu.focusFirstItem()
        verify(menu.menuRepeater.itemAt(0).activeFocus)
        keyClick(Qt.Key_Up)
        var last = menu.menuRepeater.itemAt(5)
        verify(last.activeFocus, "Up on the first row focuses the last")
        var flick = menu.menuFlickable
        compare(flick.contentY, flick.contentHeight - flick.height)
        verify(last.y + 8 + last.height <= flick.contentY + flick.height)
        keyClick(Qt.Key_Down)
        verify(menu.menuRepeater.itemAt(0).activeFocus, "Down on the last row focuses the first")
        compare(flick.contentY, 0)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        verify(menu.menuRepeater.itemAt(2).activeFocus)
    }

    function test_pressOnOpenerLeavesClosed() {
        var opener = createTemporaryObject(openerComponent, testCase)
        fill(opener.model, 2)
        // The menu hangs 88 units left of the opener: press on its right end.
        mousePress(opener, 35, 15)
        mouseRelease(opener, 35, 15)
        tryCompare(opener.menu, "closed", false)
        mousePress(opener, 35, 15, Qt.LeftButton, Qt.NoModifier, 1000)
        mouseRelease(opener, 35, 15)
        tryCompare(opener.menu, "closed", true)
        wait(100)
        verify(!opener.menu.visible, "the closing press does not open the menu again")
    }

    function test_closePopupsOfTheMainWindow() {
        var opener = createTemporaryObject(openerComponent, testCase)
        fill(opener.model, 2)
        openMenu(opener.menu)
        korvoWindow.sigClosePopups()
        tryCompare(opener.menu, "closed", true)
    }

    function test_closePopupsOfTheCallWindow() {
        var callWindow = createTemporaryObject(callWindowComponent, testCase)
        var opener = windowScopes.create(openerComponent, testCase, { audioVideoWall: callWindow }, ["korvoWindow"])
        fill(opener.model, 2)
        openMenu(opener.menu)
        korvoWindow.sigClosePopups()
        wait(80)
        compare(opener.menu.closed, false, "the main window's request does not reach the call window")
        callWindow.sigClosePopups()
        tryCompare(opener.menu, "closed", true)
        opener.destroy()
    }

    function test_defaultPlacement() {
        var opener = createTemporaryObject(openerComponent, testCase)
        fill(opener.model, 1)
        openMenu(opener.menu)
        compare(opener.menu.x, -88)
        opener.menu.anchorLeft = true
        compare(opener.menu.x, 0)
        opener.menu.anchorRight = true
        compare(opener.menu.x, -100)
    }

    function test_loaderMenuMovesLeft_data() {
        return [
            { tag: "room enough", left: 150, subMenuWidth: 0, x: 0 },
            { tag: "by its width", left: 250, subMenuWidth: 0, x: -100 },
            { tag: "by the missing room", left: 250, subMenuWidth: 40, x: -90 }
        ]
    }

    function test_loaderMenuMovesLeft(data) {
        var bounds = createTemporaryObject(loaderComponent, testCase, { leftEdge: data.left, subMenuWidth: data.subMenuWidth })
        var menu = bounds.loader.item
        verify(menu.parent.toString().indexOf("QQuickLoader") === 0)
        menu.open()
        tryCompare(menu, "closed", false)
        compare(menu.x, data.x)
    }

    function test_verticalPlacement_data() {
        return [
            { tag: "loader with room", byLoader: true, openerY: 300, y: 0 },
            { tag: "loader near the bottom opens upwards", byLoader: true, openerY: 350, y: -46 },
            { tag: "in place with room", byLoader: false, openerY: 300, y: 0 },
            { tag: "in place near the bottom", byLoader: false, openerY: 350, y: 30 - 46 },
            { tag: "in place at the very bottom", byLoader: false, openerY: 370, y: 30 - 46 - (30 + 10 - 30) }
        ]
    }

    function test_verticalPlacement(data) {
        var bounds = windowScopes.create(boundedComponent, testCase,
                                         { korvoWindow: createTemporaryObject(mainWindowComponent, testCase) })
        bounds.openerY = data.openerY
        bounds.byLoader = data.byLoader
        var menu = data.byLoader ? bounds.loader.item : bounds.opener.menu
        compare(menu.height, 46)
        menu.open()
        tryCompare(menu, "closed", false)
        compare(menu.y, data.y)
        bounds.destroy()
    }
}
