import QtQuick
import QtTest
import "qrc:/qml/Commons"
import "qrc:/qml/widgets"

TestCase {
    id: testCase
    name: "MenuRows"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component {
        id: rowComponent
        Item {
            width: 300; height: 80
            property alias row: row
            MessageAreaInsertMenuItem { id: row; title: "Entry" }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    function cleanup() {
        qmlTestHost.reset()
    }

    function test_colours_data() {
        return [
            { tag: "plain", warning: false, lit: false, background: "palette_ftr_p10", text: "palette_ftr_p1" },
            { tag: "plain lit", warning: false, lit: true, background: "palette_ftr_p9", text: "palette_ftr_p2" },
            { tag: "warning", warning: true, lit: false, background: "palette_ftr_p10", text: "palette_cht_u5" },
            { tag: "warning lit", warning: true, lit: true, background: "palette_cht_u5", text: "palette_ftr_p2" }
        ]
    }

    function test_colours(data) {
        var row = createTemporaryObject(rowComponent, testCase).row
        row.warning = data.warning
        row.hoverHighlight = data.lit
        verify(Qt.colorEqual(row.color, Branding[data.background]), "background " + row.color)
        verify(Qt.colorEqual(row.label.color, Branding[data.text]), "label " + row.label.color)
        row.hoverHighlight = false
        row.forceActiveFocus()
        verify(Qt.colorEqual(row.color, Branding[data.lit ? data.background : (data.warning ? "palette_cht_u5" : "palette_ftr_p9")]),
               "keyboard focus lights the row as the mouse does")
    }

    function test_widthRequests_data() {
        return [
            { tag: "label only", icon: "", selected: "", extra: 0 },
            { tag: "with icon", icon: "error", selected: "", extra: 24 - 8 },
            { tag: "tick column reserved", icon: "", selected: "no", extra: 24 },
            { tag: "ticked", icon: "", selected: "yes", extra: 24 },
            { tag: "icon and tick", icon: "error", selected: "yes", extra: 16 + 24 }
        ]
    }

    function test_widthRequests(data) {
        var row = createTemporaryObject(rowComponent, testCase).row
        var spy = createTemporaryObject(spyComponent, testCase, { target: row, signalName: "expandWidth" })
        row.iconImg = data.icon
        row.selected = data.selected
        row.title = "A somewhat longer entry"
        var request = spy.signalArguments[spy.count - 1][0]
        compare(request, Math.trunc(row.label.contentWidth + 56 + data.extra))
        compare(row.selectedCheck.name, data.selected === "yes" ? "ic-menu-check" : "")
        if (data.selected !== "") {
            var before = spy.count
            row.selected = ""
            verify(spy.count > before, "dropping the tick column asks again")
            compare(spy.signalArguments[spy.count - 1][0], request - 24)
        }
    }

    function test_sizes_data() {
        return [
            { tag: "mini", mini: true, height: 45, margin: 0, sideMargin: -3 },
            { tag: "full", mini: false, height: 72, margin: -9, sideMargin: -9 }
        ]
    }

    function test_sizes(data) {
        qmlTestHost.setScreen(144, 1)
        compare(ScreenRM.scale, 1.5)
        var row = createTemporaryObject(rowComponent, testCase).row
        row.mini = data.mini
        compare(row.height, data.height)
        compare(row.margin, data.margin)
        compare(row.sideMargin, data.sideMargin)
        compare(row.focusBorder.height, data.height + 2 * data.margin)
        compare(row.focusBorder.width, Math.ceil(row.width + 2 * data.sideMargin))
    }

    function test_markAndChevron() {
        var row = createTemporaryObject(rowComponent, testCase).row
        verify(!row.subMenuChevron.visible)
        row.subMenu = null
        verify(row.subMenuIndicator, "null counts as a sub-menu")
        verify(row.subMenuChevron.visible)
        row.showMenuCheck = true
        verify(row.menuCheck.visible)
        verify(!row.subMenuChevron.visible, "the current-choice mark hides the chevron")
    }

    function test_titleIsPlainText() {
        requestListener.clear()
        var markup = "<img src=\"http://127.0.0.1:" + requestListener.port + "/avatar.png\">"
        var row = createTemporaryObject(rowComponent, testCase).row
        row.title = markup
        compare(row.label.text, markup)
        compare(row.label.textFormat, Text.PlainText)
        verify(row.label.contentWidth > 100, "the markup is shown as characters")
        wait(300)
        compare(requestListener.connections, 0)
    }

    // Shows that the listener does see a fetch when text is read as markup.
    function test_listenerSeesMarkupFetch() {
        requestListener.clear()
        var text = createTemporaryObject(Qt.createComponent("data/RichLabel.qml"), testCase,
                                         { text: "<img src=\"http://127.0.0.1:" + requestListener.port + "/avatar.png\">" })
        verify(text)
        tryVerify(function () { return requestListener.connections > 0 }, 3000)
    }
}
