import QtQuick
import QtTest
import com.korvo.widgets 1.0
import com.korvo.interfaces 1.0
import Validators 1.0

TestCase {
    id: testCase
    name: "HelperItems"
    when: windowShown
    width: 200
    height: 200
    visible: true

    property bool source: false

    SwitchState { id: bound; checked: testCase.source }
    ScrollRectangle { id: rect; width: 50; minimumHeight: 40; color: "red" }
    EmailValidator { id: validator }
    TransientItem { id: popup; x: 100; y: 100; width: 50; height: 50 }

    function test_switchBindingSurvivesToggle() {
        source = false
        var changes = 0
        var count = function() { changes++ }
        bound.checkedChanged.connect(count)
        bound.toggle()
        compare(bound.checked, true)
        bound.toggle()
        compare(changes, 2)
        source = true
        compare(bound.checked, true)
        source = false
        compare(bound.checked, false)
        bound.checkedChanged.disconnect(count)
    }

    function test_scrollRectangleNudges() {
        rect.height = 20
        compare(rect.height, 40)
        compare(rect.nudge, 10)
    }

    function test_voiceMemoStates() {
        compare(VoiceMemoRecorder.Playback, 7)
        compare(voiceMemoRecorder.state, VoiceMemoRecorder.Idle)
    }

    // The host hands the validator no network policy: nothing is valid.
    function test_validatorWithoutPolicy() {
        validator.email = "alice@example.com"
        compare(validator.valid, false)
    }

    function test_clipboardText() {
        clipboard.setText("a\u2028b")
        compare(clipboard.text(), "a\nb")
    }

    function test_popupClosesOnOutsidePress() {
        popup.visible = true
        mousePress(testCase, 10, 190)
        compare(popup.visible, false)
    }
}
