import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "HeaderButtons"
    when: windowShown
    width: 400
    height: 200
    visible: true

    Component { id: backComponent; BackButton { x: 20; y: 20 } }
    Component { id: toolComponent; ToolButton { x: 200; y: 20 } }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_backButtonFrame_data() {
        return [ { tag: "scale 1", dpi: 96, scale: 1 }, { tag: "scale 1.5", dpi: 144, scale: 1.5 } ]
    }
    function test_backButtonFrame(data) {
        qmlTestHost.setScreen(data.dpi, 1)
        var button = createTemporaryObject(backComponent, testCase)
        var icon = button.children[0]
        var label = button.children[1]
        compare(button.width, icon.width + label.width + 10 * data.scale)
        compare(button.height, icon.height)
        compare(icon.width, 24 * data.scale)
        compare(button.border.width, 0)
        button.forceActiveFocus()
        compare(button.border.width, 1)
        verify(Qt.colorEqual(button.border.color, "black"))
        verify(Qt.colorEqual(label.color, Branding.palette_rgs_p5))
        compare(String(icon.source), "image://standardiconprovider/ic_back:" + Branding.palette_rgs_p5)
    }

    function test_toolButtonColourByFocusAndHover_data() {
        return [
            { tag: "neither", focus: false, hover: false, colour: "rgs_p6", frame: 0 },
            { tag: "hovered", focus: false, hover: true, colour: "rgs_s1", frame: 0 },
            { tag: "focused", focus: true, hover: false, colour: "rgs_s1", frame: 1 },
            { tag: "both", focus: true, hover: true, colour: "rgs_s1", frame: 1 }
        ]
    }
    function test_toolButtonColourByFocusAndHover(data) {
        var button = createTemporaryObject(toolComponent, testCase)
        if (data.focus)
            button.forceActiveFocus()
        if (data.hover)
            mouseMove(button, 5, 5)
        compare(button.hoverState, data.hover)
        compare(button.border.width, data.frame)
        compare(button.icon.color, Branding["palette_" + data.colour])
        compare(button.width, button.icon.width + 10)
        compare(button.Accessible.name, "Network status")
    }

    function test_toolButtonOtherIconKeepsSizeRule() {
        var button = createTemporaryObject(toolComponent, testCase, { imageName: "ic_art_close_white_8x8" })
        compare([button.width, button.height], [8 + 10, 8])
    }

    function test_activation_data() {
        return [
            { tag: "back click", component: "back", action: "click", count: 1 },
            { tag: "back return", component: "back", action: Qt.Key_Return, count: 1 },
            { tag: "back keypad enter", component: "back", action: Qt.Key_Enter, count: 0 },
            { tag: "back space", component: "back", action: Qt.Key_Space, count: 0 },
            { tag: "tool click", component: "tool", action: "click", count: 1 },
            { tag: "tool return", component: "tool", action: Qt.Key_Return, count: 1 },
            { tag: "tool space", component: "tool", action: Qt.Key_Space, count: 0 }
        ]
    }
    function test_activation(data) {
        var button = createTemporaryObject(data.component === "back" ? backComponent : toolComponent, testCase)
        var clicked = createTemporaryObject(spyComponent, testCase, { target: button, signalName: "clicked" })
        if (data.action === "click") {
            mouseClick(button)
            verify(!button.activeFocus, "a click does not take the focus")
        } else {
            button.forceActiveFocus()
            keyClick(data.action)
        }
        compare(clicked.count, data.count)
        button.enabled = false
        mouseClick(button)
        keyClick(Qt.Key_Return)
        compare(clicked.count, data.count, "disabled: neither mouse nor keys")
    }
}
