import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "StandardButton"
    when: windowShown
    width: 600
    height: 300
    visible: true

    readonly property string shortLabel: "Go"
    readonly property string longLabel: "A much longer label than any minimum width"

    Component {
        id: holderComponent
        Item {
            width: 300; height: 100
            property alias button: button
            property int returnsSeen: 0
            Keys.onReturnPressed: returnsSeen++
            StandardButton { id: button }
        }
    }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: iconSizeComponent
        StandardButton { style: "textButton"; btnLabelText: "Go"; btnLabelIcon: "qrc:/images/square.png" }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function makeButton(props) {
        var holder = createTemporaryObject(holderComponent, testCase)
        for (var key in props)
            holder.button[key] = props[key]
        return holder.button
    }
    function part(button, name) {
        return findChild(button, name)
    }

    // Expected sizes in design pixels; "label" stands for the label's own
    // width, "parent" for the holder's width (300, not scaled).
    function test_size_data() {
        return [
            { tag: "textButton is label + 20", props: { style: "textButton" }, label: shortLabel, width: [1, 20], height: 22 },
            { tag: "standard lg", props: { style: "standard", weight: "lg" }, label: shortLabel, width: [0, 335], height: 44 },
            { tag: "standard med", props: { style: "standard", weight: "med" }, label: shortLabel, width: [0, 140], height: 32 },
            { tag: "standard med compact", props: { style: "standard", weight: "med", compact: true }, label: shortLabel, width: [0, 120], height: 32 },
            { tag: "standard medlg compact", props: { style: "standard", weight: "medlg", compact: true }, label: shortLabel, width: [0, 120], height: 40 },
            { tag: "standard medlg long label", props: { style: "standard", weight: "medlg" }, label: longLabel, width: [1, 80], height: 40 },
            { tag: "standard sm ignores compact", props: { style: "standard", weight: "sm", compact: true }, label: shortLabel, width: [0, 80], height: 22 },
            { tag: "standard lg ignores compact", props: { style: "standard", weight: "lg", compact: true }, label: shortLabel, width: [0, 335], height: 44 },
            { tag: "standard med long label", props: { style: "standard", weight: "med" }, label: longLabel, width: [1, 20], height: 32 },
            { tag: "normal", props: { style: "normal" }, label: shortLabel, width: [0, 100], height: 30 },
            { tag: "large", props: { style: "large" }, label: shortLabel, width: [0, 120], height: 40 },
            { tag: "login", props: { style: "login" }, label: shortLabel, width: [0, 360], height: 40 },
            { tag: "video", props: { style: "video" }, label: shortLabel, width: [0, 300], height: 40 },
            { tag: "fixed width wins over fillParent", props: { style: "standard", btnFixedWidth: 50, fillParent: true }, label: shortLabel, fixed: 50, height: 32 },
            { tag: "fillParent standard", props: { style: "standard", fillParent: true }, label: shortLabel, parent: -20, height: 32 },
            { tag: "fillParent large", props: { style: "large", fillParent: true }, label: shortLabel, parent: -40, height: 40 },
            { tag: "fixed height", props: { style: "standard", btnFixedHeight: 17 }, label: shortLabel, width: [0, 140], fixedHeight: 17 }
        ]
    }
    function test_size(data) {
        var scales = [[96, 1], [120, 1.25]]
        for (var i = 0; i < scales.length; ++i) {
            qmlTestHost.setScreen(scales[i][0], 1)
            var s = scales[i][1]
            var props = Object.assign({ btnLabelText: data.label }, data.props)
            var button = makeButton(props)
            var label = button.labelTxt.width
            var expected
            if (data.fixed !== undefined)
                expected = data.fixed
            else if (data.parent !== undefined)
                expected = 300 + data.parent * s
            else
                expected = data.width[0] ? label + data.width[1] * s : data.width[1] * s
            if (data.width && data.width[0] === 0)
                verify(label + 20 * s < expected, "the label stays below the minimum")
            fuzzyCompare(button.width, expected, 0.001, "width at scale " + s)
            compare(button.height, data.fixedHeight !== undefined ? data.fixedHeight : data.height * s)
        }
    }

    function test_fillParentFollowsResize() {
        var button = makeButton({ style: "standard", fillParent: true, btnLabelText: shortLabel })
        button.parent.width = 400
        compare(button.width, 380)
    }

    // Border width (design pixels) and overlay opacity by state.
    function test_borderAndOverlay_data() {
        var standardPrimary = { style: "standard", primary: true }
        var standardSecondary = { style: "standard", primary: false }
        return [
            { tag: "primary normal", props: standardPrimary, state: {}, border: 0, overlay: 0 },
            { tag: "primary focused", props: standardPrimary, state: { focus: true }, border: 2, overlay: 0.24 },
            { tag: "primary pressed and focused", props: standardPrimary, state: { focus: true, pressed: true }, border: 0, overlay: 0.32 },
            { tag: "primary focused and hovered", props: standardPrimary, state: { focus: true, hovered: true }, border: 2, overlay: 0.24 },
            { tag: "primary hovered", props: standardPrimary, state: { hovered: true }, border: 0, overlay: 0.08 },
            { tag: "secondary normal", props: standardSecondary, state: {}, border: 1, overlay: 0 },
            { tag: "secondary focused", props: standardSecondary, state: { focus: true }, border: 2, overlay: 0.12 },
            { tag: "secondary pressed", props: standardSecondary, state: { pressed: true }, border: 1, overlay: 0.12 },
            { tag: "secondary hovered", props: standardSecondary, state: { hovered: true }, border: 1, overlay: 0.04 },
            { tag: "textButton focused", props: { style: "textButton" }, state: { focus: true }, border: 1, overlay: 0 },
            { tag: "textButton hovered", props: { style: "textButton" }, state: { hovered: true }, border: 0, overlay: 0 },
            { tag: "normal hovered", props: { style: "normal" }, state: { hovered: true }, border: 2.1, overlay: 0 },
            { tag: "normal focused", props: { style: "normal" }, state: { focus: true }, border: 1.1, overlay: 0 },
            { tag: "login hovered", props: { style: "login" }, state: { hovered: true }, border: 3.1, overlay: 0 },
            { tag: "video pressed", props: { style: "video" }, state: { pressed: true }, border: 2.1, overlay: 0 },
            { tag: "border none", props: { style: "standard", primary: true, borderStyle: "none" }, state: { focus: true }, border: 0, overlay: 0.24 },
            { tag: "unknown style", props: { style: "fancy" }, state: { hovered: true }, border: 0, overlay: 0 },
            { tag: "disabled", props: { style: "standard", primary: false, enabled: false }, state: { focus: true, hovered: true }, border: 0, overlay: 0 }
        ]
    }
    function test_borderAndOverlay(data) {
        var scales = [[96, 1], [120, 1.25]]
        for (var i = 0; i < scales.length; ++i) {
            qmlTestHost.setScreen(scales[i][0], 1)
            var button = makeButton(Object.assign({ btnLabelText: shortLabel }, data.props))
            if (data.state.focus)
                button.forceActiveFocus()
            button.btnIsPressed = !!data.state.pressed
            button.btnIsHovered = !!data.state.hovered
            fuzzyCompare(part(button, "outerborder").border.width, data.border * scales[i][1], 0.001)
            fuzzyCompare(part(button, "innerRec1").opacity, data.overlay, 0.001)
        }
    }

    function test_colours_data() {
        return [
            { tag: "standard primary", props: { style: "standard", primary: true }, fill: "gbl_s1", label: "gbl_p1" },
            { tag: "standard primary warning", props: { style: "standard", primary: true, warning: true }, fill: "gbl_u1", label: "gbl_p1" },
            { tag: "standard secondary warning", props: { style: "standard", warning: true }, fill: "transparent", label: "gbl_p1" },
            { tag: "standard disabled primary", props: { style: "standard", primary: true, enabled: false }, fill: "gbl_p6", label: "gbl_p2" },
            { tag: "standard disabled secondary", props: { style: "standard", enabled: false }, fill: "transparent", label: "gbl_p2" },
            { tag: "normal primary warning", props: { style: "normal", primary: true, warning: true }, fill: "gbl_s1", label: "gbl_p1" },
            { tag: "normal secondary", props: { style: "normal" }, fill: "gbl_p5", label: "gbl_p1" },
            { tag: "normal disabled primary", props: { style: "normal", primary: true, enabled: false }, fill: "gbl_p7", label: "gbl_p6" },
            { tag: "textButton secondary", props: { style: "textButton" }, fill: "transparent", label: "gbl_p1" },
            { tag: "fixed text colour", props: { style: "standard", btnFixedTextColor: "#123456" }, fill: "transparent", label: "#123456" },
            { tag: "fixed text colour disabled", props: { style: "normal", enabled: false, btnFixedTextColor: "#123456" }, fill: "transparent", label: "#123456" }
        ]
    }
    function test_colours(data) {
        var button = makeButton(Object.assign({ btnLabelText: shortLabel }, data.props))
        var colour = function (name) {
            return name.indexOf("gbl_") === 0 ? Branding["palette_" + name] : name
        }
        verify(Qt.colorEqual(part(button, "innerRec2").color, colour(data.fill)),
               "fill " + part(button, "innerRec2").color + " expected " + colour(data.fill))
        verify(Qt.colorEqual(button.labelTxt.color, colour(data.label)),
               "label " + button.labelTxt.color + " expected " + colour(data.label))
    }

    function test_mouseClickFocusesAndEmits() {
        var button = makeButton({ style: "standard", btnLabelText: "Save" })
        var clicked = createTemporaryObject(spyComponent, testCase, { target: button, signalName: "clicked" })
        mouseClick(button)
        compare(clicked.count, 1)
        compare(clicked.signalArguments[0][0], "Save")
        verify(button.focus)
    }

    function test_disabledIgnoresMouseAndReturn() {
        var button = makeButton({ style: "standard", btnLabelText: "Save", enabled: false })
        var clicked = createTemporaryObject(spyComponent, testCase, { target: button, signalName: "clicked" })
        mouseMove(button, 5, 5)
        verify(!button.btnIsHovered)
        mouseClick(button)
        button.forceActiveFocus()
        verify(button.activeFocus, "a disabled button still holds the focus")
        keyClick(Qt.Key_Return)
        compare(clicked.count, 0)
        compare(button.parent.returnsSeen, 0, "Return is consumed even when disabled")
    }

    function test_keys_data() {
        return [
            { tag: "return", key: Qt.Key_Return, clicks: 1 },
            { tag: "keypad enter", key: Qt.Key_Enter, clicks: 0 },
            { tag: "space", key: Qt.Key_Space, clicks: 0 }
        ]
    }
    function test_keys(data) {
        var button = makeButton({ style: "standard", btnLabelText: "Save" })
        var clicked = createTemporaryObject(spyComponent, testCase, { target: button, signalName: "clicked" })
        button.forceActiveFocus()
        keyClick(data.key)
        compare(clicked.count, data.clicks)
        verify(button.activeFocus)
    }

    function test_iconSource_data() {
        return [
            { tag: "enabled", enabled: true, hovered: false, source: "qrc:/images/icon_active.png" },
            { tag: "hovered", enabled: true, hovered: true, source: "qrc:/images/icon_hover.png" },
            { tag: "disabled", enabled: false, hovered: false, source: "qrc:/images/icon_inactive.png" },
            { tag: "disabled and hovered", enabled: false, hovered: true, source: "qrc:/images/icon_inactive.png" }
        ]
    }
    function test_iconSource(data) {
        var loads = 1 + (data.enabled ? 0 : 1) + (data.enabled && data.hovered ? 1 : 0)
        for (var i = 0; i < loads; ++i)
            ignoreWarning(new RegExp("Cannot open"))
        var button = makeButton({ style: "standard", btnLabelText: "Go", btnLabelIcon: "qrc:/images/icon_active.png",
                                  enabled: data.enabled })
        button.btnIsHovered = data.hovered
        compare(String(part(button, "labelicon").source), data.source)
    }

    function test_iconGapAndFixedSize() {
        var plain = makeButton({ style: "textButton", btnLabelText: shortLabel })
        var withIcon = makeButton({ style: "textButton", btnLabelText: shortLabel, btnLabelIcon: "qrc:/images/square.png" })
        compare(withIcon.width - plain.width, 14 + 5)
        // The fixed icon size is applied once at creation, both values.
        var sized = createTemporaryObject(iconSizeComponent, testCase, { btnLabelIconWidth: 30, btnLabelIconHeight: 20 })
        compare(sized.width - plain.width, 30 + 5)
        var flat = createTemporaryObject(iconSizeComponent, testCase, { btnLabelIconWidth: 30 })
        compare(flat.width, plain.width)
    }

    function test_textButtonUnderline() {
        var button = makeButton({ style: "textButton", btnLabelText: shortLabel })
        verify(!button.labelTxt.font.underline)
        button.btnIsHovered = true
        verify(button.labelTxt.font.underline)
        var standard = makeButton({ style: "standard", btnLabelText: shortLabel })
        standard.btnIsHovered = true
        verify(!standard.labelTxt.font.underline)
        compare(standard.labelTxt.font.capitalization, Font.AllUppercase)
    }
}
