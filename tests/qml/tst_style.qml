import QtQuick
import QtTest
import "qrc:/qml/style.js" as KorvoStyle

TestCase {
    name: "Style"

    function test_ttlToString_data() {
        return [
            { tag: "0", secs: 0, text: "disabled" },
            { tag: "1", secs: 1, text: "1 second" },
            { tag: "45", secs: 45, text: "45 seconds" },
            { tag: "3600", secs: 3600, text: "1 hour" },
            { tag: "3661", secs: 3661, text: "1 hour 1 minute 1 second" },
            { tag: "86400", secs: 86400, text: "1 day" },
            { tag: "90061", secs: 90061, text: "1 day 1 hour 1 minute 1 second" },
            { tag: "172800", secs: 172800, text: "2 days" },
            { tag: "93600", secs: 93600, text: "1 day 2 hours" },
            { tag: "180000", secs: 180000, text: "2 days 2 hours" },
            { tag: "90.5", secs: 90.5, text: "1 minute 30.5 seconds" },
            { tag: "empty text", secs: "", text: "disabled" },
            { tag: "not a number", secs: "abc", text: "" }
        ]
    }
    function test_ttlToString(data) {
        compare(KorvoStyle.ttlToString(data.secs), data.text)
    }

    function test_destructOptions_data() {
        return [
            { tag: "0", input: "0", text: "disabled" },
            { tag: "-1", input: "-1", text: "disabled" },
            { tag: "1", input: "1", text: "set to 1 seconds" },
            { tag: "59", input: "59", text: "set to 59 seconds" },
            { tag: "60", input: "60", text: "set to 1 minute" },
            { tag: "90", input: "90", text: "set to 1.5 minutes" },
            { tag: "blank 120", input: " 120", text: "set to 2 minutes" },
            { tag: "3600", input: "3600", text: "set to 1 hour" },
            { tag: "5400", input: "5400", text: "set to 1.5 hours" },
            { tag: "86400", input: "86400", text: "set to 1 day" },
            { tag: "604800", input: "604800", text: "set to 7 days" },
            { tag: "30s", input: "30s", text: "set to 30 seconds" },
            { tag: "number", input: 120, text: "set to 2 minutes" },
            { tag: "abc", input: "abc", text: "disabled" }
        ]
    }
    function test_destructOptions(data) {
        compare(KorvoStyle.borToDestructOptions(data.input), data.text)
        compare(KorvoStyle.ttlToDestructOptions(data.input), data.text)
    }

    function test_replaceAll_data() {
        return [
            { tag: "recovery key blanks", text: "1234 5678 9abc def0", from: " ", to: "", result: "123456789abcdef0" },
            { tag: "no occurrence", text: "12345678", from: " ", to: "", result: "12345678" },
            { tag: "never rescanned", text: "aaa", from: "a", to: "aa", result: "aaaaaa" },
            { tag: "no overlap", text: "aaaa", from: "aa", to: "b", result: "bb" },
            { tag: "empty needle", text: "abc", from: "", to: "x", result: "abc" }
        ]
    }
    function test_replaceAll(data) {
        compare(data.text.replaceAll(data.from, data.to), data.result)
    }

    function test_decorateText_data() {
        return [
            { tag: "no words", words: "", text: "Hello <b>", result: "Hello &lt;b&gt;" },
            { tag: "any case, inside words", words: "hel", text: "Hello shell", result: "<b>Hel</b>lo s<b>hel</b>l" },
            { tag: "c++ is literal", words: "c++", text: "I like C++ and c", result: "I like <b>C++</b> and c" },
            { tag: "a|b marks either", words: "a|b", text: "cab", result: "c<b>a</b><b>b</b>" },
            { tag: "script escaped", words: "x", text: "<script>x</script>",
              result: "&lt;script&gt;<b>x</b>&lt;/script&gt;" },
            { tag: "word with markup", words: "<script>", text: "a <script> b",
              result: "a <b>&lt;script&gt;</b> b" },
            { tag: "empty alternative ignored", words: "a|", text: "ba", result: "b<b>a</b>" }
        ]
    }
    function test_decorateText(data) {
        KorvoStyle.setSearchWords(data.words)
        compare(KorvoStyle.decorateText(data.text), data.result)
        KorvoStyle.setSearchWords("")
    }

    function test_scaleImage_data() {
        return [
            { tag: "height limit", w: 200, h: 100, maxH: 50, maxW: 300, width: 0, height: 50 },
            { tag: "fits", w: 200, h: 100, maxH: 300, maxW: 300, width: 0, height: 0 },
            { tag: "width limit", w: 400, h: 100, maxH: 50, maxW: 100, width: 100, height: 0 },
            { tag: "source still empty", w: 0, h: 0, maxH: 50, maxW: 50, width: 0, height: 0 }
        ]
    }
    function test_scaleImage(data) {
        var image = { sourceSize: { width: data.w, height: data.h }, width: 0, height: 0 }
        KorvoStyle.scaleImage(image, data.maxH, data.maxW)
        compare(image.width, data.width)
        compare(image.height, data.height)
    }

    function test_variables() {
        compare(KorvoStyle.os, Qt.platform.os)
        compare(KorvoStyle.zoomLevel, 1.0)
        compare(KorvoStyle.veryDarkGray, "#181818")
        compare(KorvoStyle.blackBackground, "#0d0000")
    }
}
