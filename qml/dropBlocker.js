.pragma library

// Names under which overlays block file drops on the main window. The drop
// area keeps one flag per name, so each overlay takes a name of its own:
// closing one must not lift the block of another still open.
var issued = 0

function uniqueName(kind) {
    issued += 1
    return kind + "#" + issued
}
