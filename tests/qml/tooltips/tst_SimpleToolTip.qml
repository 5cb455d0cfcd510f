import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml" as Korvo

TestCase {
    id: testCase
    name: "SimpleToolTip"
    when: windowShown
    width: 400
    height: 300
    visible: true

    // The item a tooltip belongs to, with the `reset` it listens to.
    Component {
        id: ownerComponent
        Item {
            x: 20; y: 20
            width: 300; height: 200
            signal reset()
            property alias tip: tip
            property bool tipGone: false
            Korvo.ToolTip {
                id: tip
                text: "Saved"
                fadeInDelay: 40
                fadeOutDelay: 40
                autoHideDelay: 150
                destroyOnHide: false
                Component.onDestruction: parent.tipGone = true
            }
        }
    }

    function cleanup() {
        qmlTestHost.reset()
    }

    function showTip(tip) {
        tip.show()
        tryCompare(tip, "opacity", 1)
    }

    function test_fadesInAndHidesItself() {
        var tip = createTemporaryObject(ownerComponent, testCase).tip
        compare(tip.opacity, 0)
        tip.show()
        compare(tip.state, "showing")
        verify(tip.opacity < 1, "fades in")
        tryCompare(tip, "opacity", 1)
        tryCompare(tip, "state", "hidden", 1000)
        tryCompare(tip, "opacity", 0)
        compare(tip.width, tip.textItem.width + 30)
        compare(tip.height, tip.textItem.height + 30)
    }

    function test_holdWhileHovered() {
        var tip = createTemporaryObject(ownerComponent, testCase).tip
        showTip(tip)
        mouseMove(tip, 5, 5)
        wait(300)
        compare(tip.state, "showing", "the pointer on the tooltip holds it")
        mouseMove(testCase, 390, 290)
        tryCompare(tip, "state", "hidden")
    }

    function test_clickHides() {
        var tip = createTemporaryObject(ownerComponent, testCase).tip
        showTip(tip)
        mouseClick(tip, 5, 5)
        compare(tip.state, "hidden")
    }

    function test_resetOfTheOwnerHides() {
        var owner = createTemporaryObject(ownerComponent, testCase)
        showTip(owner.tip)
        owner.reset()
        compare(owner.tip.state, "hidden")
        tryCompare(owner.tip, "opacity", 0)
        owner.tip.show()
        tryCompare(owner.tip, "opacity", 1, 1000, "shown again when kept")
    }

    function test_showRestartsTheTimer() {
        var tip = createTemporaryObject(ownerComponent, testCase).tip
        showTip(tip)
        wait(100)
        tip.show()
        wait(100)
        compare(tip.state, "showing", "a second show() starts the full delay again")
        tryCompare(tip, "state", "hidden")
    }

    function test_destroyedOnceFaded() {
        var owner = createTemporaryObject(ownerComponent, testCase)
        owner.tip.destroyOnHide = true
        showTip(owner.tip)
        owner.tip.hide()
        verify(!owner.tipGone, "not before the fade ends")
        tryCompare(owner, "tipGone", true)
    }

    function test_hideBeforeShow() {
        var owner = createTemporaryObject(ownerComponent, testCase)
        owner.tip.destroyOnHide = true
        owner.reset()
        tryCompare(owner, "tipGone", true)
    }
}
