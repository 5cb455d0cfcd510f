import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "Images"
    when: windowShown
    width: 300
    height: 300
    visible: true

    readonly property string provider: "image://standardiconprovider/"

    Component { id: layeredComponent; LayeredImage {} }
    Component { id: framedComponent; FramedImage { width: 40; height: 40 } }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_request_data() {
        return [
            { tag: "ratio 1", dpi: 96, ratio: 1, props: { name: "ic_back", color: "#000000" }, source: "ic_back:#000000" },
            { tag: "ratio 2", dpi: 96, ratio: 2, props: { name: "ic_back", color: "#000000" }, source: "ic_back:#000000:2" },
            { tag: "before the first computation", dpi: 96, ratio: 1, props: { name: "ic_back", color: "#000000", resRatio: "1" },
              source: "ic_back:#000000:1" },
            { tag: "high dpi off", dpi: 96, ratio: 2, props: { name: "ic_back", color: "#000000", enableHighDpiImage: false },
              source: "ic_back:#000000" },
            { tag: "empty colour", dpi: 96, ratio: 2, props: { name: "ic_back" }, source: "ic_back::2" },
            { tag: "nochange", dpi: 96, ratio: 1, props: { name: "ic_back", color: "nochange" }, source: "ic_back:nochange" }
        ]
    }
    function test_request(data) {
        qmlTestHost.setScreen(data.dpi, data.ratio)
        var image = createTemporaryObject(layeredComponent, testCase, data.props)
        compare(String(image.source), provider + data.source)
        compare(image.status, Image.Ready)
    }

    // With the @2x file the icon keeps its size on screen; without one it
    // is shown at half size. "square" has an @2x file; a ratio of 2 asked of
    // a provider whose file is missing falls back to the plain one, which
    // is what enableHighDpiImage false shows at ratio 2.
    function test_sizeAtRatio2() {
        qmlTestHost.setScreen(96, 1)
        var plain = createTemporaryObject(layeredComponent, testCase, { name: "square", color: "#000000" })
        compare([plain.sourceSize.width, plain.width, plain.height], [14, 14, 14])
        qmlTestHost.setScreen(96, 2)
        var sharp = createTemporaryObject(layeredComponent, testCase, { name: "square", color: "#000000" })
        compare([sharp.sourceSize.width, sharp.width, sharp.height], [28, 14, 14])
        var flat = createTemporaryObject(layeredComponent, testCase,
                                         { name: "square", color: "#000000", enableHighDpiImage: false })
        compare([flat.sourceSize.width, flat.width], [14, 7])
        qmlTestHost.setScreen(120, 2)
        compare(sharp.width, 17.5)
    }

    function test_missingIconReachesFailedImageLog() {
        qmlTestHost.captureLog()
        var name = "no_such_icon_" + Date.now()
        ignoreWarning(new RegExp("Failed to get image from provider"))
        var image = createTemporaryObject(layeredComponent, testCase, { name: name, color: "#000000" })
        tryCompare(image, "status", Image.Error)
        compare(qmlTestHost.logCount("Error Loading Images:"), 1)
        compare(qmlTestHost.logCount("\"" + provider + name + ":#000000\""), 1)
        compare([image.width, image.height], [0, 0])
    }

    function test_noNameNoSource() {
        qmlTestHost.captureLog()
        var image = createTemporaryObject(layeredComponent, testCase)
        compare(String(image.source), "")
        compare([image.width, image.height], [0, 0])
        compare(qmlTestHost.logCount("Error Loading Images:"), 0)
    }

    function test_backgroundChildOnlyWithBackgroundName() {
        qmlTestHost.setScreen(96, 1)
        var image = createTemporaryObject(layeredComponent, testCase, { name: "ic_checkmark", color: "#ff0000" })
        verify(!image.foreground.visible)
        compare(String(image.source), provider + "ic_checkmark:#ff0000")
        image.backgroundName = "square"
        image.backgroundColor = "#00ff00"
        verify(image.foreground.visible)
        compare(String(image.source), provider + "square:#00ff00")
        compare(String(image.foreground.source), provider + "ic_checkmark:#ff0000")
        compare(image.foreground.width, 24)
    }

    function test_framedImage_data() {
        return [
            { tag: "background colour", props: { name: "ic_back", backgroundColor: "#123456", foregroundColor: "#ffffff" },
              fill: "#123456", source: "ic_back:#ffffff" },
            { tag: "empty background", props: { name: "ic_back", backgroundColor: "", foregroundColor: "#ffffff" },
              fill: "palette", source: "ic_back:#ffffff" },
            { tag: "transparent background", props: { name: "ic_back", backgroundColor: "transparent", foregroundColor: "#000000" },
              fill: "transparent", source: "ic_back:#000000" },
            { tag: "no name", props: { backgroundColor: "#123456" }, fill: "#123456", source: "" }
        ]
    }
    function test_framedImage(data) {
        qmlTestHost.setScreen(96, 1)
        var frame = createTemporaryObject(framedComponent, testCase, data.props)
        var fill = data.fill === "palette" ? Branding.palette_gbl_p2 : data.fill
        verify(Qt.colorEqual(frame.color, fill), frame.color + " vs " + fill)
        compare(String(frame.image.source), data.source === "" ? "" : provider + data.source)
    }

    // FramedImage adds the suffix only above ratio 1, even when told "1".
    function test_framedImageSuffix() {
        qmlTestHost.setScreen(96, 2)
        var frame = createTemporaryObject(framedComponent, testCase, { name: "ic_back", foregroundColor: "#000000" })
        compare(String(frame.image.source), provider + "ic_back:#000000:2")
        compare(frame.image.width, 24)
        frame.resRatio = "1"
        compare(String(frame.image.source), provider + "ic_back:#000000")
    }

    // The provider paints the icon in the requested colour and keeps its alpha.
    function test_recolouredPixels() {
        qmlTestHost.setScreen(96, 1)
        var image = createTemporaryObject(layeredComponent, testCase,
                                          { name: "check-square", color: "#ff8000", x: 10, y: 10 })
        waitForRendering(image)
        var grabbed = grabImage(image)
        compare(grabbed.pixel(1, 7), Qt.rgba(1, 128 / 255, 0, 1))
        // The check mark is cut out: the white test window shows through.
        verify(Qt.colorEqual(grabbed.pixel(4, 8), "#ffffff"), "" + grabbed.pixel(4, 8))
    }
}
