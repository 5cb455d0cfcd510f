import QtQuick
import "../Commons"

// An icon-and-text button that takes part in keyboard navigation: a mouse
// click and Return or Space become one `keyboardClicked`, false for the
// mouse and true for a key.
NavigableItem {
    id: root

    property alias styleName: button.styleName
    property alias mainBackgroundColor: button.mainBackgroundColor
    property alias innerRectColor: button.innerRectColor
    property alias showBorder: button.showBorder
    property alias text: button.text
    property alias button: button

    margin: 0
    width: button.width
    height: button.height
    Accessible.role: Accessible.Button
    Accessible.name: button.text

    KorvoIconTextButton {
        id: button
        anchors.centerIn: parent
        textFont.weight: Font.Normal
        onClicked: root.keyboardClicked(false)
    }
}
