import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "ModalMsgButton"
    when: windowShown
    width: 800
    height: 300
    visible: true

    Component {
        id: looseButton
        ModalMsgButton {}
    }

    Component {
        id: cellWithButton
        Item {
            property alias button: inner
            width: 200 * ScreenRM.scale
            height: 100
            ModalMsgButton { id: inner; fillParent: true }
        }
    }

    function init() { qmlTestHost.reset() }
    function cleanup() { qmlTestHost.reset() }

    // Plate sizes of the styles at two densities, outside fill mode, with
    // and without padding.
    function test_plates_data() {
        var rows = []
        var styles = [
            { style: "normal", h: 30, min: 100, pad: 10 },
            { style: "large", h: 50, min: 120, pad: 20 },
            { style: "login", h: 40, min: 360, pad: 0 },
            { style: "video", h: 40, min: 300, pad: 0 }]
        for (var s = 0; s < styles.length; ++s) {
            for (var scale of [1, 1.5]) {
                for (var padded of [false, true]) {
                    var r = Object.assign({}, styles[s])
                    r.scale = scale
                    r.padded = padded
                    r.tag = r.style + " at " + scale + (padded ? " padded" : "")
                    rows.push(r)
                }
            }
        }
        return rows
    }

    function test_plates(data) {
        qmlTestHost.setScreen(96 * data.scale, 1)
        compare(ScreenRM.scale, data.scale)
        var b = createTemporaryObject(looseButton, testCase, { style: data.style, noBtnPadding: !data.padded })
        compare(b.plate.height, data.h * data.scale)
        compare(b.plate.width, data.min * data.scale, "a short label keeps the minimum width")
        compare(b.width, b.plate.width)
        compare(b.height, (data.h + (data.padded ? data.pad : 0)) * data.scale)
        compare(b.plate.y, data.padded ? data.pad * data.scale / 2 : 0)
    }

    function test_longLabelWidensThePlate() {
        var b = createTemporaryObject(looseButton, testCase, { btnLabelText: "a much longer label than fits" })
        verify(b.label.width > 40)
        compare(b.plate.width, b.label.width + 60)
        compare(b.label.text, "a much longer label than fits")
        compare(b.label.font.capitalization, Font.AllUppercase)
    }

    function test_fillModeFollowsParent() {
        qmlTestHost.setScreen(144, 1)
        var cell = createTemporaryObject(cellWithButton, testCase)
        var b = cell.button
        b.noBtnPadding = false
        compare(b.width, 300)
        compare(b.plate.width, 300 - 2 * 15)
        compare(b.height, 45 + 15)
        cell.width = 500
        compare(b.plate.width, 470)
        b.btnLabelText = "a label far wider than the plate could ever hold in this cell"
        compare(b.plate.width, 470, "the label does not size the plate in fill mode")
    }

    function test_hiddenTakesNoRoom() {
        var b = createTemporaryObject(looseButton, testCase)
        compare(b.height, 30)
        b.visible = false
        compare(b.height, 0)
        b.visible = true
        compare(b.height, 30)
    }

    function test_borderRule_data() {
        return [
            { tag: "none", borderStyle: "none", style: "large", normal: 0, hovered: 0 },
            { tag: "thin", borderStyle: "thin", style: "large", normal: 1, hovered: 2 },
            { tag: "heavy normal", borderStyle: "heavy", style: "normal", normal: 1.1, hovered: 2.1 },
            { tag: "heavy large", borderStyle: "heavy", style: "large", normal: 2.1, hovered: 3.1 },
        ]
    }

    function test_borderRule(data) {
        var b = createTemporaryObject(looseButton, testCase, { borderStyle: data.borderStyle, style: data.style })
        compare(b.plate.border.width, data.normal)
        mouseMove(b.plate, 5, 5)
        tryCompare(b, "hoverState", true)
        compare(b.plate.border.width, data.hovered)
        mouseMove(testCase, 790, 290)
        tryCompare(b, "hoverState", false)
    }

    function test_clickAndOwnEnabledFlag() {
        var b = createTemporaryObject(looseButton, testCase, { btnLabelText: "Cancel", primary: true,
                                                              btnLabelIcon: "qrc:/images/x_active.png" })
        var spy = createTemporaryObject(signalSpyComponent, testCase, { target: b, signalName: "clicked" })
        compare(b.btnTextColor(), String(Branding.palette_gbl_p1))
        compare(b.btnBorderColor(), String(Branding.palette_gbl_s1))
        mouseClick(b.plate)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], "Cancel")
        mouseMove(b.plate, 4, 4)
        tryCompare(b, "hoverState", true)
        compare(String(b.icon.source), "qrc:/images/x_hover.png")

        b.enabled = false
        compare(b.hoverState, false)
        compare(String(b.icon.source), "qrc:/images/x_inactive.png")
        compare(b.plate.border.width, 1, "normal width after hover")
        compare(b.btnTextColor(), String(Branding.palette_gbl_p4))
        compare(b.btnBorderColor(), String(Branding.palette_rgs_p6))
        mouseClick(b.plate)
        compare(spy.count, 1, "a disabled button ignores clicks")
        b.forceActiveFocus()
        verify(b.activeFocus, "a disabled button still takes focus")
    }

    function test_topLineAndTint() {
        var b = createTemporaryObject(looseButton, testCase, { rolloverEnabled: true })
        var line = findChild(b, "topLine")
        verify(line.visible)
        compare(line.height, 1)
        b.primary = true
        verify(!line.visible)
    }

    function test_iconSizeOnlyAtCreation() {
        var b = createTemporaryObject(looseButton, testCase, { btnLabelIcon: "qrc:/images/none_active.png",
                                                              btnLabelIconHeight: 12 })
        compare(b.icon.height, 12)
        compare(b.icon.width, 0, "only a height leaves the icon out")
        b.btnLabelIconWidth = 20
        compare(b.icon.width, 0)
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
