import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

TestCase {
    id: testCase
    name: "KorvoInputPanel"
    when: windowShown
    width: 600
    height: 600
    visible: true

    Component { id: panelComponent; KorvoInputPanel {} }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_backgroundOpacityByClientType_data() {
        return [
            { tag: "professional", pro: true, opacity: 1.0 },
            { tag: "enterprise", pro: false, opacity: 0.85 }
        ]
    }
    function test_backgroundOpacityByClientType(data) {
        korvoSettings.isPro = data.pro
        var panel = createTemporaryObject(panelComponent, testCase)
        fuzzyCompare(panel.background.opacity, data.opacity, 0.0001)
        compare(panel.opacity, 1)
        compare(panel.header.opacity, 1)
    }

    function test_layout() {
        qmlTestHost.setScreen(120, 1)
        var panel = createTemporaryObject(panelComponent, testCase)
        compare([panel.width, panel.height], [625, 625])
        compare(panel.headerText, "PLACEHOLDER")
        compare(panel.headerDivision.y, 83 * 1.25)
        compare(panel.headerDivision.width, panel.width)
        verify(!panel.backButton.visible)
        verify(!panel.toolButton.visible)
        panel.headerText = ""
        compare(panel.headerDivision.y, 83 * 1.25)
    }

    function test_buttonsReportOnlyWhileShown() {
        var panel = createTemporaryObject(panelComponent, testCase)
        var back = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "goBack" })
        var tools = createTemporaryObject(spyComponent, testCase, { target: panel, signalName: "goTools" })
        mouseClick(panel, 20, 20)
        mouseClick(panel, panel.width - 20, 20)
        compare([back.count, tools.count], [0, 0])
        panel.backBtnEnable = true
        panel.toolBtnEnable = true
        mouseClick(panel.backButton)
        mouseClick(panel.toolButton)
        compare([back.count, tools.count], [1, 1])
        panel.backButton.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(back.count, 2)
    }
}
