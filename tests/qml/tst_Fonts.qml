import QtQuick
import QtTest
import "qrc:/qml"

TestCase {
    name: "Fonts"
    when: windowShown

    Fonts { id: loaded }

    function test_twelveFontsReady() {
        var loaders = []
        for (var i = 0; i < loaded.data.length; ++i) {
            if (loaded.data[i].status !== undefined && loaded.data[i].source !== undefined)
                loaders.push(loaded.data[i])
        }
        compare(loaders.length, 12)
        for (var j = 0; j < loaders.length; ++j)
            tryCompare(loaders[j], "status", FontLoader.Ready, 5000, String(loaders[j].source))
    }

    function test_familyNames() {
        tryCompare(loaded, "osReg", "Open Sans")
        compare(loaded.osSemiBold.indexOf("Open Sans"), 0)
        compare(loaded.inReg, "Inconsolata")
        compare(loaded.inBold, "Inconsolata")
    }

    function test_windowFonts() {
        verify(typeof korvoWindow !== "undefined")
        compare(korvoWindow.fonts, fonts)
        tryCompare(fonts, "osReg", "Open Sans")
    }
}
