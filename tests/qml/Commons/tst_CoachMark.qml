import QtQuick
import QtTest
import com.korvo.interfaces 1.0

TestCase {
    name: "CoachMark"

    function test_enumerations() {
        compare(CoachMark.West, 4)
        compare(CoachMark.North, 1)
        compare(CoachMark.ResumeTutorial, 2)
    }

    function test_notCreatable() {
        var failed = false
        try {
            Qt.createQmlObject("import com.korvo.interfaces 1.0; CoachMark {}", this)
        } catch (e) {
            failed = true
            verify(String(e.qmlErrors[0].message).indexOf("Not creatable as it is an enum type") >= 0,
                   e.qmlErrors[0].message)
        }
        verify(failed)
    }
}
