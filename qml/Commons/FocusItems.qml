pragma Singleton
import QtQuick

// The main screen's keyboard focus chain and the moves along it.
QtObject {
    property Item hamburgerMenu: null
    property Item newRoomButton: null
    property Item convoSearchEntry: null
    property Item convoSortButton: null
    property Item convoList: null
    property Item typingIndicator: null
    property Item messageEntry: null
    property Item messageEntryMic: null
    property Item messageEntryPlus: null
    property Item messageEntryEmoji: null

    property var items: [hamburgerMenu, newRoomButton, convoSearchEntry, convoSortButton, convoList,
                         messageEntry, messageEntryMic, messageEntryPlus, messageEntryEmoji]

    function __usable(item) {
        return item !== null && item !== undefined && item.visible === true
    }

    function getNext(index) {
        for (var i = index + 1; i < items.length; ++i) {
            if (__usable(items[i]))
                return items[i]
        }
        for (var j = 0; j < items.length; ++j) {
            if (__usable(items[j]))
                return items[j]
        }
        return undefined
    }

    function getPrevious(index) {
        for (var i = index - 1; i >= 0; --i) {
            if (__usable(items[i]))
                return items[i]
        }
        for (var j = items.length - 1; j >= 0; --j) {
            if (__usable(items[j]))
                return items[j]
        }
        return undefined
    }

    function tab(item) {
        // Only a conversation list that offers it recomputes its positions.
        if (convoList && typeof convoList.calcStartingPositions === "function")
            convoList.calcStartingPositions()
        for (var i = 0; i < items.length; ++i) {
            if (items[i] === item && item) {
                var next = getNext(i)
                if (next)
                    next.forceActiveFocus()
            }
        }
    }

    function backTab(item) {
        for (var i = 0; i < items.length; ++i) {
            if (items[i] === item && item) {
                var previous = getPrevious(i)
                if (previous)
                    previous.forceActiveFocus()
            }
        }
    }
}
