import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "MouseTrap"
    when: windowShown
    width: 300
    height: 300
    visible: true

    Component {
        id: overlayComponent
        Item {
            width: 200; height: 200
            property alias button: button
            property alias list: list
            property alias trap: trap
            property int buttonClicks: 0
            property bool buttonHovered: button.containsMouse
            MouseArea { id: button; width: 100; height: 50; hoverEnabled: true; onClicked: parent.buttonClicks++ }
            ListView {
                id: list
                y: 60; width: 100; height: 100
                model: 50
                delegate: Rectangle { width: 100; height: 20 }
            }
            Item {
                anchors.fill: parent
                MouseTrap { id: trap }
            }
        }
    }

    Component { id: spinnerComponent; SpinningBusyIndicator {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_clickStaysOnTheTrap_data() {
        return [
            { tag: "left", button: Qt.LeftButton },
            { tag: "right", button: Qt.RightButton },
            { tag: "middle", button: Qt.MiddleButton }
        ]
    }
    function test_clickStaysOnTheTrap(data) {
        var overlay = createTemporaryObject(overlayComponent, testCase)
        var clicks = createTemporarySignalSpy(overlay.trap, "mouseClicked")
        mouseClick(overlay, 50, 25, data.button)
        compare(clicks.count, 1)
        compare(overlay.buttonClicks, 0)
    }

    function test_wheelDoesNotScrollBeneath() {
        var overlay = createTemporaryObject(overlayComponent, testCase)
        mouseWheel(overlay, 50, 100, 0, -360)
        wait(50)
        compare(overlay.list.contentY, 0)
    }

    function test_hoverStaysOnTheTrap() {
        var overlay = createTemporaryObject(overlayComponent, testCase)
        var entered = createTemporarySignalSpy(overlay.trap, "mouseEntered")
        mouseMove(overlay, 50, 25)
        mouseMove(overlay, 55, 30)
        compare(entered.count, 1)
        verify(!overlay.buttonHovered)
    }

    // Screens connect to the inherited clicked as well.
    function test_inheritedClicked() {
        var overlay = createTemporaryObject(overlayComponent, testCase)
        var clicked = createTemporarySignalSpy(overlay.trap, "clicked")
        mouseClick(overlay, 150, 150)
        compare(clicked.count, 1)
    }

    function test_spinnerDefaults() {
        qmlTestHost.setScreen(120, 1)
        var spinner = createTemporaryObject(spinnerComponent, testCase)
        verify(spinner.running)
        verify(spinner.visible)
        compare([spinner.width, spinner.height], [37.5, 37.5])
    }

    Component { id: spyComponent; SignalSpy {} }
    function createTemporarySignalSpy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }
}
