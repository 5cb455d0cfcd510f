import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

// The toast and its star rating: heights, keyboard rating, hover names and
// the signals each event gives.
Item {
    id: screen
    width: 600
    height: 400

    Component {
        id: toastComponent
        Toast { visible: false; x: 20; y: 20 }
    }

    TestCase {
        id: testCase
        name: "Toast"
        when: windowShown

        function init() { qmlTestHost.reset() }

        function make(props) { return createTemporaryObject(toastComponent, screen, props || {}) }
        function spy(target, name) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: name })
        }

        // At scale 1 the host's font scale is 0.75, so a line is 12 high:
        // 16 + lines x 12 + 36 with buttons + 8 for one line or 4 for more
        // with buttons, at least 40.
        function test_heights_data() {
            return [
                { tag: "one line", text: "Call ended", buttons: false, height: 40 },
                { tag: "two lines", text: "Call\nended", buttons: false, height: 40 },
                { tag: "three lines", text: "a\nb\nc", buttons: false, height: 52 },
                { tag: "four lines", text: "a\nb\nc\nd", buttons: false, height: 64 },
                { tag: "one line with buttons", text: "Call ended", buttons: true, height: 72 },
                { tag: "two lines with buttons", text: "Call\nended", buttons: true, height: 80 },
            ]
        }

        function test_heights(data) {
            var t = make({ notificationText: data.text, primaryButtonText: data.buttons ? "Retry" : "" })
            t.show()
            compare(t.height, data.height)
            compare(t.closeButton.visible, !data.buttons)
            compare(t.message.width, data.buttons ? 344 - 20 : 344 - 52)
        }

        // At a font scale of 1 (scale 4/3) the lines are 16 high and the
        // sum is rounded up to whole pixels.
        function test_heightsAtFontScaleOne_data() {
            return [
                { tag: "one line", text: "Call ended", buttons: false, height: 160 / 3 },
                { tag: "two lines", text: "Call\nended", buttons: false, height: 54 },
                { tag: "three lines", text: "a\nb\nc", buttons: false, height: 70 },
                { tag: "one line with buttons", text: "Call ended", buttons: true, height: 96 },
                { tag: "two lines with buttons", text: "Call\nended", buttons: true, height: 107 },
            ]
        }

        function test_heightsAtFontScaleOne(data) {
            qmlTestHost.setScreen(128, 1)
            compare(ScreenRM.fontScale, 1)
            var t = make({ notificationText: data.text, primaryButtonText: data.buttons ? "Retry" : "" })
            t.show()
            fuzzyCompare(t.height, data.height, 1e-9)
            compare(t.width, 459)
        }

        function test_iconMovesWithLines() {
            var t = make({ notificationText: "Call ended", iconSource: "qrc:/images/times.png" })
            t.show()
            compare(t.icon.y, 7)
            compare(t.message.y, 11)
            compare(t.message.x, 32)
            t.notificationText = "Call\nended"
            compare(t.icon.y, 11)
            compare(t.message.y, 8)
        }

        function test_keyboardRating() {
            var t = make({ starVisible: true, notificationText: "" })
            var rated = spy(t, "rated")
            var dismissed = spy(t, "dismissed")
            var interacted = spy(t, "interacted")
            t.show()
            verify(t.activeFocus)
            compare(t.star.starValue, -1)
            compare(t.star.descriptionLabel.text, " ")
            keyClick(Qt.Key_Tab)
            compare(t.star.starValue, 4)
            compare(t.star.descriptionLabel.text, "Excellent")
            verify(t.star.stars.itemAt(4).activeFocus)
            keyClick(Qt.Key_Return)
            compare(rated.count, 1)
            compare(rated.signalArguments[0][0], 5)
            compare(dismissed.count, 0)
            compare(interacted.count, 0, "keys alone never count as interaction")
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Space)
            compare(rated.signalArguments[1][0], 4)
        }

        function test_starArrowsStayInside_data() {
            return [
                { tag: "Left on the first", from: 0, key: Qt.Key_Left },
                { tag: "Right on the fifth", from: 4, key: Qt.Key_Right },
            ]
        }

        function test_starArrowsStayInside(data) {
            var t = make({ starVisible: true })
            t.show()
            keyClick(Qt.Key_Tab)
            t.star.stars.itemAt(data.from).forceActiveFocus()
            t.star.starValue = data.from
            keyClick(data.key)
            verify(t.star.stars.itemAt(data.from).activeFocus)
            compare(t.star.starValue, data.from)
        }

        function test_hoverNamesTheRating() {
            var t = make({ starVisible: true })
            t.show()
            waitForItemPolished(t.star)
            var third = t.star.stars.itemAt(2)
            mouseMove(third, 10, 10)
            tryCompare(t.star, "starValue", 2)
            compare(t.star.descriptionLabel.text, "Fair")
            compare(String(findChild(t.star.stars.itemAt(3), "starImage").source), "qrc:/images/rating-star.png")
            compare(String(findChild(third, "starImage").source), "qrc:/images/rating-star-hover.png")
            mouseMove(screen, 590, 390)
            tryCompare(t.star, "starValue", -1)
            compare(t.star.descriptionLabel.text, " ")
        }

        function test_closeButton() {
            var t = make({ notificationText: "Thanks for your feedback" })
            var dismissed = spy(t, "dismissed")
            t.show()
            keyClick(Qt.Key_Return)
            compare(dismissed.count, 0, "Return on the toast itself does nothing")
            keyClick(Qt.Key_Backtab)
            verify(t.closeButton.activeFocus)
            compare(String(t.closeBackground.source), "qrc:/images/bg-focus.png")
            keyClick(Qt.Key_Return)
            compare(dismissed.count, 1)
            mouseClick(t.closeButton)
            compare(dismissed.count, 2)
            verify(t.visible, "the user hides it")
        }

        function test_textButtons() {
            var t = make({ primaryButtonText: "Retry" })
            var primary = spy(t, "primaryButtonClicked")
            var secondary = spy(t, "secondaryButtonClicked")
            t.show()
            compare(t.secondaryButton.width, 16)
            mouseClick(t.primaryButton)
            mouseClick(t.secondaryButton)
            compare(primary.count, 1)
            compare(secondary.count, 1)
        }

        function test_markupIsPlain() {
            var t = make({ notificationText: "<b>x</b>" })
            t.show()
            compare(t.message.textFormat, Text.PlainText)
        }

        Component { id: spyComponent; SignalSpy {} }
    }
}
