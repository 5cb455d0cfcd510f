import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"
import "qrc:/qml/markup.js" as Markup

// The help panel: its layout, body links and closing.
Item {
    id: screen
    width: 900
    height: 800

    Component {
        id: panelComponent
        KorvoPopupPanel {}
    }

    TestCase {
        id: testCase
        name: "KorvoPopupPanel"
        when: windowShown

        function make(props) { return createTemporaryObject(panelComponent, screen, props || {}) }
        function yOf(item, panel) { return item.mapToItem(panel, 0, 0).y }

        function test_layout_data() {
            return [
                { tag: "no picture", image: "", subjectTop: 51 + 158 },
                { tag: "with picture", image: "qrc:/images/none.png", subjectTop: 51 + 268 },
            ]
        }

        function test_layout(data) {
            var p = make({ headerImageResource: data.image })
            verify(!p.visible)
            p.visible = true
            compare(yOf(p.subject, p), data.subjectTop)
            compare(p.inner.width, 335)
            compare(p.subject.width, 380)
            compare(p.bodyMain.width, 300)
            compare(yOf(p.closeButton, p), 611)
            p.popupBodyMainText = ""
            compare(yOf(p.bodySecondary, p), yOf(p.subject, p) + p.subject.height + 41)
        }

        function test_bodiesAsLinks_data() {
            return [
                { tag: "links off", isLink: false, main: 0 },
                { tag: "links on", isLink: true, main: 1 },
            ]
        }

        function test_bodiesAsLinks(data) {
            var p = make({ visible: true, popupBodyMainIsLink: data.isLink })
            var spy = createTemporaryObject(spyComponent, testCase, { target: p, signalName: "mainLinkClicked" })
            mouseClick(p.bodyMain, 10, 10)
            compare(spy.count, data.main)
        }

        function test_closeHidesThenSignals() {
            var p = make({ visible: true })
            var seen = []
            p.closed.connect(function () { seen.push(p.visible) })
            p.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(p.closeButton.activeFocus)
            keyClick(Qt.Key_Return)
            compare(seen, [false])
        }

        function test_escapedValueStaysText() {
            var sentence = "Mail <a href='mailto:" + Markup.escape("a@b.c'><b>x") + "'>us</a>"
            compare(sentence, "Mail <a href='mailto:a@b.c&#39;&gt;&lt;b&gt;x'>us</a>")
            compare(Markup.escape("Tom & \"Jerry\""), "Tom &amp; &quot;Jerry&quot;")
        }

        Component { id: spyComponent; SignalSpy {} }
    }
}
