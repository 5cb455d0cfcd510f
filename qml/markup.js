.pragma library

// Puts a value into a rich text as plain characters: an owner that builds a
// link sentence around a name or an address escapes the value first, so
// that markup in it is shown and not obeyed.
function escape(value) {
    return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                        .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
}
