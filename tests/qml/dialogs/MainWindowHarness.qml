import QtQuick

// The main window as the dialogs reach it, recording what they ask of it.
// A test file gives an instance the id korvoWindow.
Item {
    id: harness

    property alias dragDropArea: dropArea
    property int messageBoxClosedCount: 0
    property var links: []

    signal hyperlinkClicked(string link)

    function messageBoxClosed() { messageBoxClosedCount++ }
    function resetRecords() {
        dropArea.names = []
        messageBoxClosedCount = 0
        links = []
    }

    width: 1024
    height: 768
    onHyperlinkClicked: (link) => { links = links.concat([link]) }

    // One flag per name, as the file drop area keeps them.
    QtObject {
        id: dropArea
        property var names: []
        readonly property bool blocked: names.length > 0
        function setBlocker(name) {
            if (names.indexOf(name) < 0)
                names = names.concat([name])
        }
        function clearBlocker(name) {
            names = names.filter(function (n) { return n !== name })
        }
    }
}
