import QtQuick
import QtTest
import "qrc:/qml"
import "qrc:/qml/Commons"

// The white-label panel: its layout at two scales, the primary button's
// single claim, the Tab chain and the links.
Item {
    id: screen
    width: 1200
    height: 1000

    Component {
        id: panelComponent
        KorvoPopupPanelWL { visible: true }
    }

    TestCase {
        id: testCase
        name: "KorvoPopupPanelWL"
        when: windowShown

        function init() { qmlTestHost.reset() }
        function cleanup() { qmlTestHost.reset() }

        function make(props) { return createTemporaryObject(panelComponent, screen, props || {}) }
        function yOf(item, panel) { return item.mapToItem(panel, 0, 0).y }

        function test_defaultLayout() {
            var p = make()
            compare(p.inner.y, 30)
            compare(p.inner.height, 560)
            compare(yOf(p.headerLabel, p), 58)
            compare(yOf(p.headerLabel, p) + p.headerLabel.height, 109)
            compare(yOf(p.subject, p), 209)
            compare(yOf(p.primaryButton, p) + p.primaryButton.height, 644)
            verify(!p.bodyMain.visible)
            verify(!p.backButton.visible)
            verify(!p.alternateButton.visible)
            compare(p.headerLabel.font.weight, Font.Light)
            p.popupHeaderFontWeight = Font.Bold
            compare(p.headerLabel.font.weight, Font.Light)
        }

        function test_truncatedAtScale125() {
            qmlTestHost.setScreen(120, 1)
            compare(ScreenRM.scale, 1.25)
            var p = make()
            compare(p.width, 500)
            compare(p.height, 843.75)
            compare(p.inner.width, 418)
            compare(p.inner.height, 700)
            compare(p.inner.y, 37)
            compare(p.headerLabel.y, 35)
            compare(p.headerLabel.height, 63)
        }

        function test_bodyPointSizeTruncated() {
            korvoSettings.winTextScaleFactor = 1.2
            compare(ScreenRM.fontScale, 0.9)
            var p = make({ popupBodyMainText: "body", popupSubjectSecondaryText: "more" })
            compare(p.bodyMain.font.pointSize, 14)
            compare(p.subject.font.pointSize, 18)
        }

        function test_buttonMargins() {
            var p = make({ btn2Visible: true })
            waitForItemPolished(p)
            compare(p.height - (yOf(p.primaryButton, p) + p.primaryButton.height), 70)
            compare(p.height - (yOf(p.alternateButton, p) + p.alternateButton.height), 26)
            p.btnBottomMargin = 50
            p.btn2Visible = false
            compare(p.height - (yOf(p.primaryButton, p) + p.primaryButton.height), 50, "a set margin stays")
        }

        function test_spinnerClaimsOnce_data() {
            return [
                { tag: "spinner enabled", spinner: true, presses: 1 },
                { tag: "spinner off", spinner: false, presses: 2 },
            ]
        }

        function test_spinnerClaimsOnce(data) {
            var p = make({ btnSpinnerEnabled: data.spinner })
            var spy = createTemporaryObject(spyComponent, testCase, { target: p, signalName: "primaryPressed" })
            mouseClick(p.primaryButton)
            mouseClick(p.primaryButton)
            compare(spy.count, data.presses)
            compare(p.submitSpinner.running, data.spinner)
            if (data.spinner) {
                p.submitSpinner.running = false
                p.primaryButton.forceActiveFocus()
                keyClick(Qt.Key_Return)
                compare(spy.count, 2, "offered again, a press claims once more")
            }
        }

        function test_tabChain_data() {
            return [
                { tag: "all buttons", props: { btn2Visible: true, backButtonEnabled: true },
                  start: "root", key: Qt.Key_Tab, path: ["primary", "alternate", "back", "primary"] },
                { tag: "back-tab to back", props: { btn2Visible: true, backButtonEnabled: true },
                  start: "primary", key: Qt.Key_Backtab, path: ["back"] },
                { tag: "back-tab without back", props: {},
                  start: "primary", key: Qt.Key_Backtab, path: ["primary"] },
                { tag: "no primary, back shown", props: { btnVisible: false, backButtonEnabled: true },
                  start: "root", key: Qt.Key_Tab, path: ["back"] },
                { tag: "primary alone", props: {},
                  start: "root", key: Qt.Key_Tab, path: ["primary", "primary"] },
                { tag: "alternate wraps without back", props: { btn2Visible: true },
                  start: "primary", key: Qt.Key_Tab, path: ["alternate", "primary"] },
            ]
        }

        function test_tabChain(data) {
            var p = make(data.props)
            var items = { root: p, primary: p.primaryButton, alternate: p.alternateButton, back: p.backButton }
            items[data.start].forceActiveFocus()
            for (var i = 0; i < data.path.length; ++i) {
                keyClick(data.key)
                verify(items[data.path[i]].activeFocus, "step " + i + " on " + data.path[i])
            }
        }

        function test_links_data() {
            return [
                { tag: "plain text shows markup", format: Text.PlainText, isLink: false, links: [], main: 0 },
                { tag: "trusted markup hands the link on", format: Text.RichText, isLink: false, links: ["https://example.org/q"], main: 0 },
                { tag: "body as one link", format: Text.RichText, isLink: true, links: [], main: 1 },
            ]
        }

        function test_links(data) {
            var p = make({ textFormat: data.format, popupBodyMainIsLink: data.isLink,
                           popupBodyMainText: "<a href='https://example.org/q'>questions</a>" })
            var links = createTemporaryObject(spyComponent, testCase, { target: p, signalName: "linkClicked" })
            var main = createTemporaryObject(spyComponent, testCase, { target: p, signalName: "mainLinkClicked" })
            mouseClick(p.bodyMain, p.bodyMain.width / 2, 8)
            compare(links.count, data.links.length)
            if (data.links.length > 0)
                compare(links.signalArguments[0][0], data.links[0])
            compare(main.count, data.main)
        }

        Component { id: spyComponent; SignalSpy {} }
    }
}
