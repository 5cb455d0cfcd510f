import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "DropdownMenu"
    when: windowShown
    width: 500
    height: 400
    visible: true

    // A holder as the screens write one: Return toggles the menu, Down
    // moves into it, a choice sets the label.
    Component {
        id: holderComponent
        FocusScope {
            x: 20; y: 20
            width: 300; height: 48
            property alias dropdown: dropdown
            property var events: []
            DropdownMenu {
                id: dropdown
                width: 300
                focus: true
                label: "Automatic"
                Keys.onReturnPressed: contextMenu.toggle()
                Keys.onDownPressed: if (contextMenu.visible) contextMenu.focusFirstItem()
                onItemSelected: (item) => { events.push("selected:" + item); label = item }
                onDropDownClosed: events.push("closed")
                onAboutToShow: events.push("show")
                Component.onCompleted: menuItemsModel = entries
            }
            ListModel {
                id: entries
                ListElement { description: "Automatic"; menuItemId: "auto"; selectedItem: "yes"; disabledItem: "" }
                ListElement { description: "Europe"; menuItemId: "eu"; selectedItem: "no"; disabledItem: "" }
                ListElement { description: "Americas"; menuItemId: "us"; selectedItem: "no"; disabledItem: "yes" }
            }
        }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_chooseByKeyboard() {
        var holder = createTemporaryObject(holderComponent, testCase)
        var dropdown = holder.dropdown
        dropdown.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(dropdown.contextMenu, "closed", false)
        compare(dropdown.caret.rotation, 180)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        verify(dropdown.contextMenu.menuRepeater.itemAt(1).activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(dropdown.contextMenu, "closed", true)
        compare(holder.events, ["show", "selected:eu", "closed"])
        compare(dropdown.caret.rotation, 0)
    }

    function test_escapeOnlyCloses() {
        var holder = createTemporaryObject(holderComponent, testCase)
        var dropdown = holder.dropdown
        dropdown.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(dropdown.contextMenu, "closed", false)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Escape)
        tryCompare(dropdown.contextMenu, "closed", true)
        compare(holder.events, ["show", "closed"])
    }

    function test_dimmedEntryStillReported() {
        var holder = createTemporaryObject(holderComponent, testCase)
        var dropdown = holder.dropdown
        dropdown.contextMenu.toggle()
        tryCompare(dropdown.contextMenu, "closed", false)
        var row = dropdown.contextMenu.menuRepeater.itemAt(2)
        compare(row.opacity, 0.5)
        verify(row.selectedCheckContainer.visible)
        mouseClick(row)
        tryCompare(dropdown.contextMenu, "closed", true)
        compare(holder.events, ["show", "selected:us", "closed"])
    }

    function test_menuRightAlignedBelow() {
        var holder = createTemporaryObject(holderComponent, testCase)
        var menu = holder.dropdown.contextMenu
        menu.toggle()
        tryCompare(menu, "closed", false)
        var topLeft = menu.contentItem.mapToItem(holder.dropdown, 0, 0)
        compare(topLeft.x + menu.width, 300)
        compare(topLeft.y, 48)
    }

    function test_longLabelElided() {
        var holder = createTemporaryObject(holderComponent, testCase)
        var dropdown = holder.dropdown
        dropdown.label = "A region name far too long to fit in the room beside the caret of this dropdown"
        var label = dropdown.labelItem
        verify(label.truncated)
        compare(label.x + label.width, 300 - 42)
        verify(label.contentWidth <= label.width)
        dropdown.enabled = false
        compare(label.opacity, 0.5)
        compare(dropdown.caret.opacity, 0.5)
    }

    function test_labelIsPlainText() {
        requestListener.clear()
        var holder = createTemporaryObject(holderComponent, testCase)
        var markup = "<img src=\"http://127.0.0.1:" + requestListener.port + "/device.png\">"
        holder.dropdown.label = markup
        compare(holder.dropdown.labelItem.textFormat, Text.PlainText)
        compare(holder.dropdown.labelItem.text, markup)
        wait(300)
        compare(requestListener.connections, 0)
    }
}
