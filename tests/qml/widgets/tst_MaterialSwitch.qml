import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "MaterialSwitch"
    when: windowShown
    width: 300
    height: 200
    visible: true

    Component {
        id: boundComponent
        Item {
            width: 100; height: 100
            property bool source: false
            property alias sw: sw
            MaterialSwitch { id: sw; y: 20; checked: parent.source }
        }
    }
    Component { id: switchComponent; MaterialSwitch { y: 20 } }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function spy(target, name) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
    }

    function test_bindingSurvivesClick() {
        var holder = createTemporaryObject(boundComponent, testCase)
        var clicked = spy(holder.sw, "clicked")
        mouseClick(holder.sw)
        compare(holder.sw.checked, true)
        compare(clicked.count, 1)
        holder.source = true
        holder.source = false
        compare(holder.sw.checked, false, "the binding still drives the switch")
        compare(holder.sw.state, "off")
        compare(clicked.count, 1, "code changes emit no clicked")
    }

    // Held "off" and off: the thumb runs to the right and comes home, the
    // value never changes and no clicked is emitted.
    function test_heldSwitchBounces() {
        var sw = createTemporaryObject(switchComponent, testCase, { forceState: "off" })
        var clicked = spy(sw, "clicked")
        var started = Date.now()
        mouseClick(sw)
        compare(sw.state, "on")
        compare(sw.checked, false)
        wait(200)
        compare(sw.state, "on", "resting away from home")
        tryCompare(sw, "state", "off", 400)
        tryCompare(sw.thumb, "x", 0, 400)
        var home = Date.now() - started
        verify(home >= 400 && home < 800, "home after " + home + " ms")
        compare(sw.checked, false)
        compare(clicked.count, 0)
    }

    function test_heldSwitchTogglesOutsideItsHeldPosition() {
        var sw = createTemporaryObject(switchComponent, testCase, { forceState: "on" })
        var clicked = spy(sw, "clicked")
        mouseClick(sw)
        compare(sw.checked, true)
        compare(clicked.count, 1)
        wait(400)
        compare(sw.state, "on")
    }

    function test_codeOnHeldSwitchReturns() {
        var sw = createTemporaryObject(switchComponent, testCase, { forceState: "off" })
        sw.checked = true
        compare(sw.state, "on")
        tryCompare(sw, "state", "off", 600)
        compare(sw.checked, true)
    }

    // A hold released while the return timer runs leaves the value to decide.
    function test_holdReleasedDuringTimer() {
        var sw = createTemporaryObject(switchComponent, testCase, { forceState: "off" })
        sw.checked = true
        verify(sw.forceStateTimer.running)
        sw.forceState = ""
        wait(400)
        compare(sw.state, "on")
        verify(Qt.colorEqual(sw.thumb.color, sw.thumbOnColor))
    }

    function test_disabled() {
        var sw = createTemporaryObject(switchComponent, testCase, { enabled: false })
        var clicked = spy(sw, "clicked")
        mouseClick(sw)
        compare(sw.checked, false)
        compare(clicked.count, 0)
        verify(Qt.colorEqual(sw.track.color, sw.lightenUp(sw.trackOffColor)))
        sw.forceState = "on"
        mouseClick(sw)
        compare(sw.checked, true, "a held switch takes clicks while disabled")
        compare(clicked.count, 1)
        wait(200)
        sw.enabled = true
        verify(Qt.colorEqual(sw.thumb.color, sw.thumbOnColor), "re-coloured at once")
        sw.enabled = false
        verify(Qt.colorEqual(sw.track.color, sw.lightenUp(sw.trackOnColor)), "and back at once")
    }

    function test_clickAboveTheItemDoesNothing() {
        qmlTestHost.setScreen(192, 1)
        var sw = createTemporaryObject(switchComponent, testCase, { y: 40 })
        mouseClick(testCase, sw.x + sw.width / 2, sw.y - 2)
        compare(sw.checked, false)
        compare(sw.thumb.y, -6)
    }

    function test_lightenUp_data() {
        return [
            { tag: "black", colour: "#000000", hue: -1, saturation: 0, lightness: 0.75, alpha: 1 },
            { tag: "grey stays grey", colour: "#808080", hue: -1, saturation: 0, lightness: 0.75, alpha: 1 },
            { tag: "light colour", colour: "#e6e6ff", hue: 240 / 360, saturation: 1, lightness: Math.sqrt(0.951), alpha: 1 },
            { tag: "alpha kept", colour: "#80ff0000", hue: 0, saturation: 1, lightness: 0.75, alpha: 128 / 255 }
        ]
    }
    function test_lightenUp(data) {
        var sw = createTemporaryObject(switchComponent, testCase)
        var c = sw.lightenUp(data.colour)
        fuzzyCompare(c.hslLightness, data.lightness, 0.01)
        fuzzyCompare(c.hslSaturation, data.saturation, 0.01)
        fuzzyCompare(c.a, data.alpha, 0.01)
        if (data.hue < 0)
            verify(c.r === c.g && c.g === c.b, "still a grey: " + c)
        else
            fuzzyCompare(c.hslHue, data.hue, 0.01)
    }

    function test_geometry() {
        qmlTestHost.setScreen(120, 1)
        var sw = createTemporaryObject(switchComponent, testCase, { checked: true })
        compare([sw.width, sw.height, sw.trackHeight], [42.5, 25, 17])
        compare(sw.thumb.x, sw.track.width - sw.thumb.width)
    }
}
