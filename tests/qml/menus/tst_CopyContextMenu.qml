import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "CopyContextMenu"
    when: windowShown
    width: 500
    height: 400
    visible: true

    // A selectable text with the copy menu over it, copying the selection.
    Component {
        id: holderComponent
        Item {
            x: 20; y: 20
            width: 300; height: 40
            property alias edit: edit
            property alias copyMenu: copyMenu
            TextEdit {
                id: edit
                anchors.fill: parent
                readOnly: true
                selectByMouse: true
                text: "alpha beta gamma"
                font.pixelSize: 16
                CopyContextMenu { id: copyMenu; textToCopy: edit.selectedText; cursorShape: Qt.IBeamCursor }
            }
        }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function openAt(holder, x, y) {
        mouseClick(holder.edit, x, y, Qt.RightButton)
        tryVerify(function () { return holder.copyMenu.menuVisible && !holder.copyMenu.loader.item.closed })
        return holder.copyMenu.loader.item
    }

    function test_emptyTextOpensNothing() {
        var holder = createTemporaryObject(holderComponent, testCase)
        mouseClick(holder.edit, 20, 20, Qt.RightButton)
        wait(60)
        verify(!holder.copyMenu.menuVisible)
        mouseClick(holder.edit, 20, 20, Qt.LeftButton)
        verify(!holder.copyMenu.menuVisible, "the left button never opens the menu")
    }

    function test_leftPressStillSelects() {
        var holder = createTemporaryObject(holderComponent, testCase)
        mouseDoubleClickSequence(holder.edit, 10, 8)
        compare(holder.edit.selectedText, "alpha")
        compare(holder.copyMenu.textToCopy, holder.edit.selectedText)
    }

    function test_copiesSelectionOfTheMoment() {
        var holder = createTemporaryObject(holderComponent, testCase)
        clipboard.setText("before")
        holder.edit.select(0, 5)
        var menu = openAt(holder, 30, 12)
        compare(holder.copyMenu.xPos, 30)
        compare(holder.copyMenu.yPos, 12)
        compare(menu.x, 30)
        compare(menu.y, 12)
        holder.edit.select(6, 10)
        mouseClick(menu.menuRepeater.itemAt(0))
        tryVerify(function () { return !holder.copyMenu.menuVisible })
        compare(clipboard.text(), "beta")
    }

    function test_escapeLeavesClipboard() {
        var holder = createTemporaryObject(holderComponent, testCase)
        clipboard.setText("kept")
        holder.edit.select(0, 5)
        var menu = openAt(holder, 30, 12)
        menu.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !holder.copyMenu.menuVisible })
        compare(clipboard.text(), "kept")
    }

    function test_closedMenuUnloadedNextShowsNewLabel() {
        var holder = createTemporaryObject(holderComponent, testCase)
        holder.edit.select(0, 5)
        var menu = openAt(holder, 30, 12)
        compare(menu.menuRepeater.itemAt(0).title, "Copy")
        menu.close()
        tryCompare(holder.copyMenu.loader, "item", null)
        holder.copyMenu.copyItemLabel = "Copy Key"
        menu = openAt(holder, 40, 12)
        compare(menu.menuRepeater.itemAt(0).title, "Copy Key")
    }
}
