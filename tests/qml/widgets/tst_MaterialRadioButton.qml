import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "MaterialRadioButton"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component {
        id: pairComponent
        Column {
            property alias group: group
            property alias meeting: meeting
            property alias presenter: presenter
            MaterialRadioButtonGroup { id: group }
            MaterialRadioButton { id: meeting; buttonId: "meeting"; label: "Meeting"; buttonGroup: group }
            MaterialRadioButton { id: presenter; buttonId: "presenter"; label: "Presenter"; buttonGroup: group }
        }
    }
    Component {
        id: bothCheckedComponent
        Column {
            property alias group: group
            MaterialRadioButtonGroup { id: group }
            MaterialRadioButton { buttonId: "first"; checked: true; buttonGroup: group }
            MaterialRadioButton { buttonId: "second"; checked: true; buttonGroup: group }
        }
    }
    Component {
        id: repeaterComponent
        Column {
            property alias group: group
            property alias repeater: repeater
            MaterialRadioButtonGroup { id: group }
            Repeater {
                id: repeater
                model: 3
                MaterialRadioButton { buttonId: "id" + index; label: "Preset " + index; buttonGroup: group }
            }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function spy(target, name) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
    }

    function test_laterRegisteredCheckedButtonWins() {
        var column = createTemporaryObject(bothCheckedComponent, testCase)
        var buttons = column.group.buttons
        compare(buttons.length, 2)
        compare(buttons[0].getState(), "off")
        compare(buttons[1].getState(), "on")
        compare(buttons[0].dot.scale, 0, "turned off without animation")
        compare(column.group.getCheckedButton(), buttons[1])
    }

    function test_clickTurnsOthersOff() {
        var column = createTemporaryObject(pairComponent, testCase)
        var checked = spy(column.group, "buttonChecked")
        mouseClick(column.meeting)
        compare(checked.count, 1)
        compare(checked.signalArguments[0][0], column.meeting)
        compare(checked.signalArguments[0][1], true)
        compare(checked.signalArguments[0][2], "meeting")
        mouseClick(column.presenter)
        compare(column.meeting.getState(), "off")
        compare(column.group.getCheckedButtonId(), "presenter")
        compare(checked.count, 2)
    }

    function test_clickOnAnOnButtonDoesNothing() {
        var column = createTemporaryObject(pairComponent, testCase)
        mouseClick(column.meeting)
        var checked = spy(column.group, "buttonChecked")
        var changed = spy(column.meeting, "valueChanged")
        mouseClick(column.meeting)
        compare([checked.count, changed.count], [0, 0])
        compare(column.meeting.getState(), "on")
    }

    function test_setCheckedButtonId_data() {
        return [
            { tag: "unknown id turns all off", first: "meeting", target: "nobody", states: ["off", "off"], emitted: 0 },
            { tag: "current id changes nothing", first: "meeting", target: "meeting", states: ["on", "off"], emitted: 0 },
            { tag: "other id moves the choice", first: "meeting", target: "presenter", states: ["off", "on"], emitted: 1 }
        ]
    }
    function test_setCheckedButtonId(data) {
        var column = createTemporaryObject(pairComponent, testCase)
        column.group.setCheckedButtonId(data.first)
        var checked = spy(column.group, "buttonChecked")
        column.group.setCheckedButtonId(data.target)
        compare([column.meeting.getState(), column.presenter.getState()], data.states)
        compare(checked.count, data.emitted)
        if (data.target === "nobody") {
            compare(column.meeting.dot.scale, 0, "without animation")
            compare(column.group.getCheckedButton(), undefined)
            compare(column.group.getCheckedButtonId(), undefined)
        }
    }

    function test_buttonWithoutGroupStaysOn() {
        var button = createTemporaryQmlObject('import "qrc:/qml/widgets"; MaterialRadioButton {}', testCase)
        mouseClick(button)
        mouseClick(button)
        compare(button.getState(), "on")
        compare(button.checked, true)
    }

    // A removed button no longer speaks to the group.
    function test_removedButtonIsForgotten() {
        var column = createTemporaryObject(pairComponent, testCase)
        mouseClick(column.meeting)
        column.group.removeButton(column.presenter)
        compare(column.group.buttons, [column.meeting])
        var checked = spy(column.group, "buttonChecked")
        qmlTestHost.captureLog()
        mouseClick(column.presenter)
        compare(column.presenter.getState(), "on")
        compare(column.meeting.getState(), "on")
        compare(checked.count, 0)
        compare(qmlTestHost.logCount("Error"), 0)
    }

    // A Repeater refilled without removeAll leaves no dead entries behind.
    function test_refilledRepeaterWithoutRemoveAll() {
        var column = createTemporaryObject(repeaterComponent, testCase)
        compare(column.group.buttons.length, 3)
        column.repeater.model = 0
        column.repeater.model = 2
        tryVerify(function () { return column.group.buttons.length === 2 }, 1000, "destroyed buttons leave the group")
        tryVerify(function () { return column.repeater.itemAt(1).y > 0 }, 1000, "laid out")
        var checked = spy(column.group, "buttonChecked")
        qmlTestHost.captureLog()
        mouseClick(column.repeater.itemAt(0))
        mouseClick(column.repeater.itemAt(1))
        compare(checked.count, 2)
        compare(column.repeater.itemAt(0).getState(), "off")
        compare(qmlTestHost.logCount("TypeError"), 0)
        compare(qmlTestHost.logCount("Error"), 0)
    }

    function test_removeAllDisconnects() {
        var column = createTemporaryObject(pairComponent, testCase)
        mouseClick(column.meeting)
        column.group.removeAll()
        compare(column.group.buttons.length, 0)
        var checked = spy(column.group, "buttonChecked")
        mouseClick(column.presenter)
        compare(checked.count, 0)
        compare(column.meeting.getState(), "on")
    }

    function test_initialCheckedId() {
        var column = createTemporaryQmlObject('import QtQuick; import "qrc:/qml/widgets"; Column {'
            + ' property alias group: group; MaterialRadioButtonGroup { id: group; initialCheckedId: "b" }'
            + ' MaterialRadioButton { buttonId: "a"; buttonGroup: group }'
            + ' MaterialRadioButton { buttonId: "b"; buttonGroup: group } }', testCase)
        compare(column.group.getCheckedButtonId(), "b")
        compare(column.group.buttons.filter(function (b) { return b.checked }).length, 1)
    }

    function test_hiddenButtonChangesAtOnce() {
        var column = createTemporaryObject(pairComponent, testCase)
        column.visible = false
        column.meeting.forceState("on")
        compare(column.meeting.dot.scale, 1)
        compare(column.meeting.ring.border.color, column.meeting.dot.color)
    }

    function test_radiusTruncates() {
        qmlTestHost.setScreen(120, 1)
        var column = createTemporaryObject(pairComponent, testCase)
        compare(column.meeting.radioButtonRadius, 25)
        qmlTestHost.setScreen(100, 1)
        compare(column.meeting.radioButtonRadius, 20)
        compare(column.meeting.dot.width, 10)
    }
}
