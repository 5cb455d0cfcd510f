import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "StandardToolTip"
    when: windowShown
    width: 600
    height: 300
    visible: true

    Component {
        id: buttonComponent
        Rectangle {
            x: 200; y: 150
            width: 40; height: 40
            property alias tip: tip
            StandardToolTip { id: tip; delay: 0 }
        }
    }

    FontMetrics { id: metrics; font.family: fonts.osReg; font.pointSize: 11.8 * ScreenRM.fontScale }

    function cleanup() {
        qmlTestHost.reset()
    }

    function showTip(properties) {
        var tip = createTemporaryObject(buttonComponent, testCase).tip
        for (var key in properties)
            tip[key] = properties[key]
        tip.visible = true
        tryCompare(tip, "opened", true)
        return tip
    }

    function test_widths_data() {
        return [
            { tag: "empty title", props: { text: "" }, width: function () { return Math.max(10, Math.ceil(metrics.boundingRect("m").width)) } },
            { tag: "short title", props: { text: "Mute" }, width: function () { return Math.ceil(metrics.boundingRect("Mutem").width) } },
            { tag: "long title", props: { text: "Share your screen with everyone in this call now" }, width: function () { return 180 } },
            { tag: "short subtext", props: { text: "Mute", subText: "x" }, width: function () { return 180 } },
            { tag: "fixed width unscaled", props: { text: "Mute", subText: "Ctrl+M", fixedWidth: 250 }, width: function () { return 250 } }
        ]
    }

    function test_widths(data) {
        var tip = showTip(data.props)
        compare(tip.column.width, data.width())
        compare(tip.bubble.width, tip.column.width + 16)
        compare(tip.implicitWidth, tip.bubble.width + 10)
        compare(tip.titleItem.horizontalAlignment, data.props.subText ? Text.AlignLeft : Text.AlignHCenter)
    }

    function test_fixedWidthNotScaled() {
        qmlTestHost.setScreen(144, 1)
        var tip = showTip({ text: "Mute", subText: "Ctrl+M", fixedWidth: 250 })
        compare(tip.column.width, 250)
        compare(tip.bubble.width, 250 + 24)
    }

    function test_textChangedWhileShownKeepsWidth() {
        var tip = showTip({ text: "Mute" })
        var width = tip.column.width
        tip.text = "Unmute the microphone for everyone"
        compare(tip.column.width, width)
        tip.visible = false
        tryCompare(tip, "visible", false)
        tip.visible = true
        tryCompare(tip, "opened", true)
        verify(tip.column.width > width, "measured anew at the next showing")
    }
}
