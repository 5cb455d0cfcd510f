import QtQuick
import QtTest
import "qrc:/qml/Commons"

TestCase {
    id: testCase
    name: "WrappedImage"
    when: windowShown
    width: 200
    height: 200
    visible: true

    Component { id: imageComponent; WrappedImage {} }

    // A source that fails reaches the branding object's failed-image log,
    // once per source however often it fails.
    function test_failureReachesBrandingLog() {
        qmlTestHost.captureLog()
        var source = "qrc:/images/no_such_picture_" + Date.now() + ".png"
        ignoreWarning(new RegExp("Cannot open"))
        var image = createTemporaryObject(imageComponent, testCase, { source: source })
        tryCompare(image, "status", Image.Error)
        compare(qmlTestHost.logCount("Error Loading Images:"), 1)
        compare(qmlTestHost.logCount("\"" + source + "\""), 1)
        image.source = ""
        ignoreWarning(new RegExp("Cannot open"))
        image.source = source
        tryCompare(image, "status", Image.Error)
        compare(qmlTestHost.logCount("Error Loading Images:"), 1)
    }

    function test_goodSourceReportsNothing() {
        qmlTestHost.captureLog()
        var image = createTemporaryObject(imageComponent, testCase, { source: "qrc:/images/square.png" })
        compare(image.status, Image.Ready)
        compare(qmlTestHost.logCount("Error Loading Images:"), 0)
    }
}
