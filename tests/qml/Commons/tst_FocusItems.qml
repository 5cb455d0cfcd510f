import QtQuick
import QtTest
import "qrc:/qml/Commons"

TestCase {
    id: testCase
    name: "FocusItems"
    when: windowShown
    width: 200
    height: 200
    // The items below count as visible only inside a visible test case.
    visible: true

    property int recomputed: 0

    Item { id: menu; focus: false; activeFocusOnTab: true }
    Item { id: search; activeFocusOnTab: true }
    Item {
        id: list
        activeFocusOnTab: true
        function calcStartingPositions() { testCase.recomputed++ }
    }
    Item { id: entry; activeFocusOnTab: true }
    Item { id: emoji; activeFocusOnTab: true }
    Item { id: typing; activeFocusOnTab: true }

    function init() {
        recomputed = 0
        FocusItems.hamburgerMenu = menu
        FocusItems.newRoomButton = null
        FocusItems.convoSearchEntry = search
        FocusItems.convoSortButton = null
        FocusItems.convoList = list
        FocusItems.typingIndicator = typing
        FocusItems.messageEntry = entry
        FocusItems.messageEntryMic = null
        FocusItems.messageEntryPlus = null
        FocusItems.messageEntryEmoji = emoji
        for (var item of [menu, search, list, entry, emoji, typing])
            item.visible = true
    }

    function cleanup() {
        for (var key of ["hamburgerMenu", "newRoomButton", "convoSearchEntry", "convoSortButton", "convoList",
                         "typingIndicator", "messageEntry", "messageEntryMic", "messageEntryPlus", "messageEntryEmoji"])
            FocusItems[key] = null
    }

    function test_itemsFollowTheSlots() {
        compare(FocusItems.items.length, 9)
        compare(FocusItems.items[1], null)
        compare(FocusItems.items[4], list)
        FocusItems.newRoomButton = typing
        compare(FocusItems.items[1], typing)
    }

    function test_walks_data() {
        return [
            { tag: "next skips null slots", from: 2, forward: true, hidden: [], expect: "list" },
            { tag: "next wraps from 8", from: 8, forward: true, hidden: [], expect: "menu" },
            { tag: "next skips invisible", from: 4, forward: true, hidden: ["entry"], expect: "emoji" },
            { tag: "next wraps past invisible", from: 8, forward: true, hidden: ["menu"], expect: "search" },
            { tag: "previous wraps from 0", from: 0, forward: false, hidden: [], expect: "emoji" },
            { tag: "previous skips null and invisible", from: 5, forward: false, hidden: ["list"], expect: "search" },
            { tag: "only one visible answers itself", from: 5, forward: true,
              hidden: ["menu", "search", "list", "emoji"], expect: "entry" },
            { tag: "nothing visible", from: 0, forward: true,
              hidden: ["menu", "search", "list", "entry", "emoji"], expect: "" }
        ]
    }
    function test_walks(data) {
        var byName = { menu: menu, search: search, list: list, entry: entry, emoji: emoji }
        for (var i = 0; i < data.hidden.length; ++i)
            byName[data.hidden[i]].visible = false
        var answer = data.forward ? FocusItems.getNext(data.from) : FocusItems.getPrevious(data.from)
        if (data.expect === "")
            compare(answer, undefined)
        else
            compare(answer, byName[data.expect])
    }

    function test_tabMovesFocusAndRecomputes() {
        search.forceActiveFocus()
        FocusItems.tab(search)
        verify(list.activeFocus)
        compare(recomputed, 1)
        FocusItems.backTab(list)
        verify(search.activeFocus)
        compare(recomputed, 1)
    }

    function test_tabWithOnlyItself() {
        for (var item of [menu, search, list, emoji])
            item.visible = false
        entry.forceActiveFocus()
        FocusItems.tab(entry)
        verify(entry.activeFocus)
    }

    function test_typingIndicatorNeverAnswered() {
        for (var i = -1; i < 9; ++i) {
            verify(FocusItems.getNext(i) !== typing)
            verify(FocusItems.getPrevious(i) !== typing)
        }
        typing.forceActiveFocus()
        FocusItems.tab(typing)
        verify(typing.activeFocus)
        compare(recomputed, 1)
        FocusItems.backTab(typing)
        verify(typing.activeFocus)
    }

    function test_tabWithoutConvoList() {
        FocusItems.convoList = null
        search.forceActiveFocus()
        FocusItems.tab(search) // no list to recompute: still moves
        verify(entry.activeFocus)
    }
}
