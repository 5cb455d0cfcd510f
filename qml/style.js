.pragma library

// Shared by every file that imports it (as KorvoStyle): one instance per
// engine, so its variables hold for all importers.

var os = Qt.platform.os
var zoomLevel = 1.0
var keywords = ""
var veryDarkGray = "#181818"
var blackBackground = "#0d0000"

// Replaces every occurrence of substring; occurrences never overlap and a
// replacement is never scanned again. An empty substring changes nothing.
String.prototype.replaceAll = function (substring, replacement) {
    var text = String(this)
    if (substring === undefined || substring === null || String(substring).length === 0)
        return text
    substring = String(substring)
    var result = ""
    var position = 0
    for (;;) {
        var found = text.indexOf(substring, position)
        if (found < 0)
            break
        result += text.substring(position, found) + replacement
        position = found + substring.length
    }
    return result + text.substring(position)
}

function __escapeHtml(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                       .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
}

function __escapeRegExp(word) {
    return word.replace(/[.*+?^${}()|[\]\\\/-]/g, "\\$&")
}

function setSearchWords(words) {
    keywords = words
}

// The message text as markup, every search word (words separated by "|",
// matched literally and in any case) in bold.
function decorateText(messageText) {
    var text = String(messageText)
    var words = String(keywords).split("|").filter(function (w) { return w.length > 0 })
    if (words.length === 0)
        return __escapeHtml(text)
    var pattern = new RegExp("(" + words.map(__escapeRegExp).join("|") + ")", "gi")
    var result = ""
    var position = 0
    var match
    while ((match = pattern.exec(text)) !== null) {
        result += __escapeHtml(text.substring(position, match.index))
                + "<b>" + __escapeHtml(match[0]) + "</b>"
        position = match.index + match[0].length
    }
    return result + __escapeHtml(text.substring(position))
}

// A duration in seconds as words, parts separated by one blank.
function ttlToString(secs) {
    if (!secs)
        return "disabled"
    var m = Math.trunc(secs / 60)
    var s = secs - 60 * m
    var h = Math.trunc(m / 60)
    m = m - 60 * h
    var d = Math.trunc(h / 24)
    h = h - 24 * d
    var texts = [
        [d, qsTranslate("style", "%1 day "), qsTranslate("style", "%1 days")],
        [h, qsTranslate("style", "%1 hour "), qsTranslate("style", "%1 hours")],
        [m, qsTranslate("style", "%1 minute "), qsTranslate("style", "%1 minutes")],
        [s, qsTranslate("style", "%1 second "), qsTranslate("style", "%1 seconds")]
    ]
    var parts = []
    for (var i = 0; i < texts.length; ++i) {
        var value = texts[i][0]
        if (value === 0 || isNaN(value))
            continue
        var form = value === 1 ? texts[i][1] : texts[i][2]
        parts.push(form.replace("%1", value).trim())
    }
    return parts.join(" ")
}

function __destructOptions(insecs) {
    var secs = parseInt(insecs, 10)
    // A text that is no number of seconds means no timer.
    if (isNaN(secs) || secs <= 0)
        return "disabled"
    if (secs < 60)
        return "set to %1 seconds".replace("%1", secs)
    if (secs < 3600)
        return secs === 60 ? "set to 1 minute" : "set to %1 minutes".replace("%1", secs / 60)
    if (secs < 86400)
        return secs === 3600 ? "set to 1 hour" : "set to %1 hours".replace("%1", secs / 3600)
    return secs === 86400 ? "set to 1 day" : "set to %1 days".replace("%1", secs / 86400)
}

function borToDestructOptions(insecs) {
    return __destructOptions(insecs)
}

function ttlToDestructOptions(insecs) {
    return __destructOptions(insecs)
}

// Fits an image (fill mode preserve-aspect-fit) into the limits; note the
// order: height limit first.
function scaleImage(scaledImg, maxH, maxW) {
    var sourceHeight = scaledImg.sourceSize.height
    var sourceWidth = scaledImg.sourceSize.width
    if (maxH > sourceHeight && maxW > sourceWidth)
        return
    var ratioW = maxW / sourceWidth
    var ratioH = maxH / sourceHeight
    if (ratioH > ratioW)
        scaledImg.width = maxW
    else
        scaledImg.height = maxH
}
