import QtQuick
import QtTest
import "qrc:/qml/Commons"

TestCase {
    name: "ScreenRM"

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_mirrorsTheMonitor() {
        qmlTestHost.setScreen(144, 2)
        compare(ScreenRM.scale, screenRM.scale)
        compare(ScreenRM.scale, 1.5)
        compare(ScreenRM.fontScale, screenRM.fontScale)
        compare(ScreenRM.imageScaleStr, "2")
        compare(ScreenRM.imageScale, 2)
    }

    function test_densityScale_data() {
        return [
            { tag: "1.875 at zoom 1.25", dpi: 144, zoom: 1.25, windows: true, scale: 1.875, density: 1.5 },
            { tag: "zoom 0 means no zoom", dpi: 144, zoom: 0, windows: true, scale: 1.5, density: 1.5 },
            { tag: "negative zoom", dpi: 96, zoom: -3, windows: true, scale: 1, density: 1 },
            { tag: "not windows", dpi: 144, zoom: 1.25, windows: false, scale: 1.875, density: 1.875 }
        ]
    }
    function test_densityScale(data) {
        korvoSettings.isWindows = data.windows
        korvoSettings.winTextScaleFactor = data.zoom
        qmlTestHost.setScreen(data.dpi, 1)
        compare(ScreenRM.scale, data.scale)
        compare(ScreenRM.densityScale, data.density)
    }

    function test_zoomChangeReachesBindings() {
        var before = ScreenRM.scale
        korvoSettings.winTextScaleFactor = 2
        compare(ScreenRM.scale, before * 2)
    }
}
