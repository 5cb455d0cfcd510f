import QtQuick
import "qrc:/qml"

// The main window as the common controls reach it: its position, its
// fonts and the signal that closes popups.
Item {
    property alias fonts: windowFonts
    signal sigClosePopups()

    Fonts { id: windowFonts }

    // What the dialogs ask of the main window: the file drop area's
    // blockers, the closing notice and the link signal.
    property alias dragDropArea: dropArea
    signal hyperlinkClicked(string link)
    function messageBoxClosed() {}
    QtObject {
        id: dropArea
        property var names: []
        function setBlocker(name) { if (names.indexOf(name) < 0) names = names.concat([name]) }
        function clearBlocker(name) { names = names.filter(function (n) { return n !== name }) }
    }
}
