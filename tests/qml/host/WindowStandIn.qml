import QtQuick
import "qrc:/qml"

// The main window as the common controls reach it: its position, its
// fonts and the signal that closes popups.
Item {
    property alias fonts: windowFonts
    signal sigClosePopups()

    Fonts { id: windowFonts }
}
