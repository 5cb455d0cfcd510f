import QtQuick
import QtTest
import com.korvo.widgets 1.0
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "KorvoIconTextButton"
    when: windowShown
    width: 700
    height: 300
    visible: true

    // A focusable item before the button, so Tab reaches it.
    Component {
        id: rowComponent
        Row {
            x: 10; y: 10
            property alias button: button
            property alias before: before
            Rectangle { id: before; width: 20; height: 20; activeFocusOnTab: true; focus: true }
            KorvoIconTextButton { id: button; styleName: "standardLargePrimary"; text: "Continue" }
        }
    }
    Component {
        id: accessibleComponent
        KorvoAccessibleIconTextButton { x: 10; y: 10; styleName: "standardLarge"; text: "Update now" }
    }
    Component { id: spyComponent; SignalSpy {} }

    readonly property string icon: "image://standardiconprovider/ic_back:#000000"

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_labelOnlyWidth_data() {
        return [
            { tag: "short label at 1", style: "Normal", text: "OK", dpi: 96 },
            { tag: "short label at 1.5", style: "Normal", text: "OK", dpi: 144 },
            { tag: "long label", style: "Normal", text: "Send the invitation to everyone again", dpi: 96 },
            { tag: "primary", style: "standardLargePrimary", text: "Continue", dpi: 96 }
        ]
    }

    function test_labelOnlyWidth(data) {
        qmlTestHost.setScreen(data.dpi, 1)
        var button = createTemporaryObject(rowComponent, testCase).button
        button.styleName = data.style
        button.text = data.text
        var style = button.stylesHelper
        var label = button.textItem
        var expected = Math.max(style.minRectWidth,
                                style.iconWidth * ScreenRM.scale + label.width + 2 * style.textMargin + style.btnMargin)
        compare(button.buttonWidth, expected)
        compare(button.width, expected * ScreenRM.scale)
        verify(button.width >= style.minRectWidth * ScreenRM.scale)
        compare(button.state, "textVisible")
        verify(Math.abs(label.x + label.width / 2 - button.width / 2) <= 0.5, "centred on the label")
        button.buttonWidthRM = false
        compare(button.width, expected)
    }

    function test_groupCentred() {
        var button = createTemporaryObject(rowComponent, testCase).button
        button.styleName = "Normal"
        button.source = icon
        compare(button.state, "iconandtext")
        var image = button.imageItem, label = button.textItem
        compare(image.x, button.width - (label.x + label.width))
        compare(label.x, image.x + image.width + 30)
        button.text = "A longer label than before"
        compare(button.width, 18 + label.width + 70)
        compare(image.x, button.width - (label.x + label.width), "still centred after a text change")
    }

    function test_flipTextImage() {
        var button = createTemporaryObject(rowComponent, testCase).button
        button.source = icon
        button.flipTextImage = true
        compare(button.state, "textandicon")
        compare(button.textItem.x, 10)
        compare(button.imageItem.x, button.textItem.x + button.textItem.width + button.iconMargin())
    }

    function test_iconOnly() {
        var button = createTemporaryObject(rowComponent, testCase).button
        button.text = ""
        button.source = icon
        compare(button.state, "iconVisible")
        verify(Math.abs(button.imageItem.x + button.imageItem.width / 2 - button.width / 2) <= 0.5)
    }

    function test_disabledUsesFirstEntries() {
        var button = createTemporaryObject(rowComponent, testCase).button
        button.showBorder = true
        var background = button.rectItem
        verify(Qt.colorEqual(background.color, "#f39200"))
        compare(background.border.width, 2)
        button.enabled = false
        compare(button.active, 0)
        verify(Qt.colorEqual(background.color, "#cdcdcd"))
        verify(Qt.colorEqual(button.textItem.color, "#ffffff"))
        compare(background.border.width, 0)
        mousePress(button)
        compare(button.buttonState, ButtonBase.Normal, "a disabled button takes no press")
        mouseRelease(button)
    }

    function test_focusRing() {
        var row = createTemporaryObject(rowComponent, testCase)
        var button = row.button
        row.before.forceActiveFocus()
        verify(!button.focusRing.visible)
        keyClick(Qt.Key_Tab)
        verify(button.activeFocus)
        verify(button.focusRing.visible)
        mousePress(button)
        verify(!button.focusRing.visible, "hidden while pressed")
        compare(button.innerRectColor, "#ffffff")
        compare(button.overlay.opacity, 0.32, "the pressed overlay")
        mouseRelease(button)
        verify(button.focusRing.visible, "back on release")
    }

    function test_accessibleWrapperOneSignalPerAction() {
        var wrapper = createTemporaryObject(accessibleComponent, testCase)
        var spy = createTemporaryObject(spyComponent, testCase, { target: wrapper, signalName: "keyboardClicked" })
        compare(wrapper.width, wrapper.button.width)
        compare(wrapper.button.textFont.weight, Font.Normal)
        mouseClick(wrapper.button)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], false)
        mousePress(wrapper.button, 5, 5, Qt.RightButton)
        mouseRelease(wrapper.button, 5, 5, Qt.RightButton)
        compare(spy.count, 1, "only the left button clicks")
        wrapper.forceActiveFocus()
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(spy.count, 3)
        compare(spy.signalArguments[1][0], true)
        compare(spy.signalArguments[2][0], true)
    }
}
