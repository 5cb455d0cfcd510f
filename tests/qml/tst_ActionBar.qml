import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

TestCase {
    id: testCase
    name: "ActionBar"
    when: windowShown
    width: 600
    height: 200
    visible: true

    Component {
        id: barComponent
        Item {
            width: 500; height: 100
            property alias bar: bar
            ActionBar { id: bar; continueText: "Save" }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function spy(target, name) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
    }

    function test_look() {
        var holder = createTemporaryObject(barComponent, testCase)
        var bar = holder.bar
        compare(bar.width, 500)
        compare(bar.height, 45)
        compare(bar.cancelText, "CANCEL")
        verify(!bar.continueBtn.enabled)
        verify(bar.continueBtn.primary)
        compare(bar.continueBtn.width, 140)
        bar.compact = true
        compare(bar.continueBtn.width, 120)
    }

    // A bar shown with stealFocusWhenEnabled gives its disabled continue
    // button the focus; Return acts only after the button is enabled.
    function test_stealFocusThenReturnAfterEnabling() {
        var holder = createTemporaryObject(barComponent, testCase)
        var bar = holder.bar
        var continued = spy(bar, "continueClicked")
        bar.visible = false
        bar.stealFocusWhenEnabled = true
        bar.visible = true
        verify(bar.continueBtn.activeFocus)
        keyClick(Qt.Key_Return)
        compare(continued.count, 0)
        bar.continueEnabled = true
        verify(bar.continueBtn.activeFocus)
        keyClick(Qt.Key_Return)
        compare(continued.count, 1)
    }

    function test_enablingAloneDoesNotMoveFocus() {
        var holder = createTemporaryObject(barComponent, testCase)
        holder.bar.stealFocusWhenEnabled = true
        holder.forceActiveFocus()
        holder.bar.continueEnabled = true
        verify(!holder.bar.continueBtn.activeFocus)
    }

    function test_clicks() {
        var holder = createTemporaryObject(barComponent, testCase)
        var bar = holder.bar
        var continued = spy(bar, "continueClicked")
        var cancelled = spy(bar, "cancelClicked")
        mouseClick(bar.continueBtn)
        compare(continued.count, 0)
        bar.continueEnabled = true
        mouseClick(bar.continueBtn)
        compare(continued.count, 1)
        var cancel = bar.continueBtn.parent.children[0]
        mouseClick(cancel)
        compare(cancelled.count, 1)
    }

    function test_singleButtonIsCentred() {
        var holder = createTemporaryObject(barComponent, testCase)
        var bar = holder.bar
        bar.showCancelButton = false
        waitForRendering(bar)
        var centre = bar.continueBtn.mapToItem(bar, bar.continueBtn.width / 2, 0).x
        fuzzyCompare(centre, bar.width / 2, 1)
    }
}
