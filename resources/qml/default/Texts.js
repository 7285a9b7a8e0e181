.pragma library

// A text that came from a person or a file (a track's, a place's, a
// region's name), for the label of a button, check box or list entry: those
// take a single "&" as the mark of a keyboard shortcut, hide it and underline
// the next letter. Doubled, it shows as written and makes no shortcut.
function asWritten(text) {
    return text === undefined || text === null ? "" : String(text).replace(/&/g, "&&")
}
