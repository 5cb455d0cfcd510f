import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "BubbleIndicator"
    when: windowShown
    width: 300
    height: 100
    visible: true

    Component { id: indicatorComponent; BubbleIndicator {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function litCount(indicator) {
        var lit = 0
        for (var i = 0; i < indicator.bubbles.count; ++i) {
            var bubble = indicator.bubbles.itemAt(i)
            if (bubble.hightlight) {
                compare(i, lit, "lit bubbles form a run from the left")
                verify(Qt.colorEqual(bubble.color, Branding.palette_ftr_p9))
                ++lit
            } else {
                verify(Qt.colorEqual(bubble.color, Branding.palette_cal_p2))
            }
        }
        return lit
    }

    function test_level_data() {
        return [
            { tag: "0", value: 0, lit: 0 },
            { tag: "0.0624", value: 0.0624, lit: 0 },
            { tag: "0.0625", value: 0.0625, lit: 1 },
            { tag: "0.4999", value: 0.4999, lit: 7 },
            { tag: "0.5", value: 0.5, lit: 8 },
            { tag: "1", value: 1, lit: 16 },
            { tag: "above 1", value: 1.5, lit: 16 },
            { tag: "-1", value: -1, lit: 0 }
        ]
    }

    function test_level(data) {
        var indicator = createTemporaryObject(indicatorComponent, testCase, { value: data.value })
        compare(litCount(indicator), data.lit)
    }

    function test_width() {
        var indicator = createTemporaryObject(indicatorComponent, testCase)
        compare(indicator.width, 207)
        compare(indicator.height, 12)
        indicator.bubbleCount = 4
        tryCompare(indicator, "width", 4 * 12 + 3)
        indicator.value = 0.5
        compare(litCount(indicator), 2)
        indicator.bubbleCount = 0
        tryCompare(indicator, "width", 0)
    }
}
