import QtQuick

// Loads the application's twelve font files and names their families.
// Inconsolata ships in one regular face; its bold name loads the same file
// and the bold weight is synthesised.
Item {
    readonly property alias osBold: osBoldLoader.name
    readonly property alias osBoldItal: osBoldItalLoader.name
    readonly property alias osExBold: osExBoldLoader.name
    readonly property alias osExBoldItal: osExBoldItalLoader.name
    readonly property alias osItal: osItalLoader.name
    readonly property alias osLt: osLtLoader.name
    readonly property alias osLtItal: osLtItalLoader.name
    readonly property alias osReg: osRegLoader.name
    readonly property alias osSemiBold: osSemiBoldLoader.name
    readonly property alias osSemiBoldItal: osSemiBoldItalLoader.name
    readonly property alias inReg: inRegLoader.name
    readonly property alias inBold: inBoldLoader.name

    FontLoader { id: osBoldLoader; source: "qrc:/fonts/OpenSans-Bold.ttf" }
    FontLoader { id: osBoldItalLoader; source: "qrc:/fonts/OpenSans-BoldItalic.ttf" }
    FontLoader { id: osExBoldLoader; source: "qrc:/fonts/OpenSans-ExtraBold.ttf" }
    FontLoader { id: osExBoldItalLoader; source: "qrc:/fonts/OpenSans-ExtraBoldItalic.ttf" }
    FontLoader { id: osItalLoader; source: "qrc:/fonts/OpenSans-Italic.ttf" }
    FontLoader { id: osLtLoader; source: "qrc:/fonts/OpenSans-Light.ttf" }
    FontLoader { id: osLtItalLoader; source: "qrc:/fonts/OpenSans-LightItalic.ttf" }
    FontLoader { id: osRegLoader; source: "qrc:/fonts/OpenSans-Regular.ttf" }
    FontLoader { id: osSemiBoldLoader; source: "qrc:/fonts/OpenSans-Semibold.ttf" }
    FontLoader { id: osSemiBoldItalLoader; source: "qrc:/fonts/OpenSans-SemiboldItalic.ttf" }
    FontLoader { id: inRegLoader; source: "qrc:/fonts/Inconsolata-Regular.ttf" }
    FontLoader { id: inBoldLoader; source: "qrc:/fonts/Inconsolata-Bold.ttf" }
}
