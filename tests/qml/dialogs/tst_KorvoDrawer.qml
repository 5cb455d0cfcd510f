import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

// The drawer in the main window: its phases, dropped requests, the edge it
// keeps and its drop block.
MainWindowHarness {
    id: korvoWindow
    width: 800
    height: 600

    property var events: []

    Component {
        id: drawerComponent
        KorvoDrawer {
            width: 200
            onOpening: korvoWindow.events = korvoWindow.events.concat(["opening"])
            onDrawerOpened: korvoWindow.events = korvoWindow.events.concat(["drawerOpened"])
            onDrawerOpenCompleted: korvoWindow.events = korvoWindow.events.concat(["drawerOpenCompleted"])
            onDrawerClosing: korvoWindow.events = korvoWindow.events.concat(["drawerClosing"])
            onDrawerClosed: korvoWindow.events = korvoWindow.events.concat(["drawerClosed"])
        }
    }

    TestCase {
        id: testCase
        name: "KorvoDrawer"
        when: windowShown

        function init() {
            qmlTestHost.reset()
            korvoWindow.width = 800
            korvoWindow.events = []
            korvoWindow.resetRecords()
        }

        function make(props) { return createTemporaryObject(drawerComponent, korvoWindow, props) }

        function test_phases_data() {
            return [
                { tag: "right side", leftSide: false, closedX: 800, openX: 600 },
                { tag: "left side", leftSide: true, closedX: -200, openX: 0 },
            ]
        }

        function test_phases(data) {
            var d = make({ leftSide: data.leftSide })
            compare(d.x, data.closedX)
            verify(!d.visible)
            d.openDrawer()
            compare(korvoWindow.events, ["opening", "drawerOpened"])
            verify(d.visible)
            verify(!d.opened)
            d.openDrawer()
            d.closeDrawer()
            compare(korvoWindow.events.length, 2, "requests during the movement are dropped")
            tryCompare(d, "opened", true, 1000)
            compare(korvoWindow.events, ["opening", "drawerOpened", "drawerOpenCompleted"])
            compare(d.x, data.openX)
            compare(d.opacity, 1)

            d.closeDrawer()
            verify(!d.opened)
            verify(d.closing)
            compare(korvoWindow.events.slice(3), ["drawerClosing"])
            d.openDrawer()
            tryCompare(d, "closing", false, 1000)
            compare(korvoWindow.events.slice(3), ["drawerClosing", "drawerClosed"])
            verify(!d.visible)
            compare(d.x, data.closedX)
        }

        function test_rightSideFollowsWidth() {
            var d = make({ leftSide: false })
            korvoWindow.width = 900
            compare(d.x, 900, "closed: just outside the right edge")
            d.openDrawer()
            tryCompare(d, "opened", true, 1000)
            korvoWindow.width = 700
            compare(d.x, 500, "open: flush with the right edge")
            d.closeDrawer()
            korvoWindow.width = 1000
            tryCompare(d, "closing", false, 1000)
            compare(d.x, 700, "a width change while closing moves nothing")
        }

        function test_leftSideIgnoresWidth() {
            var d = make({ leftSide: true })
            d.openDrawer()
            tryCompare(d, "opened", true, 1000)
            korvoWindow.width = 600
            compare(d.x, 0)
        }

        function test_dropBlock_data() {
            return [
                { tag: "with overlays", useOverlays: true, blocked: true },
                { tag: "without overlays", useOverlays: false, blocked: false },
            ]
        }

        function test_dropBlock(data) {
            var d = make({ useOverlays: data.useOverlays })
            var box = make({ useOverlays: true })
            box.openDrawer()
            d.openDrawer()
            tryCompare(d, "opened", true, 1000)
            tryCompare(box, "opened", true, 1000)
            box.closeDrawer()
            compare(korvoWindow.dragDropArea.blocked, data.blocked, "another drawer's close leaves this one's block")
            d.closeDrawer()
            verify(!korvoWindow.dragDropArea.blocked)
        }
    }
}
