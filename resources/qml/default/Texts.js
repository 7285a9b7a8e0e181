.pragma library

// A text that came from a person or a file (a track's, a place's, a
// region's name), for the label of a button or list entry: those
// take a single "&" as the mark of a keyboard shortcut, hide it and underline
// the next letter, and show a run of several "&" one shorter. One more "&"
// in each run shows the run as written (and a single one makes no shortcut).
function asWritten(text) {
    return text === undefined || text === null ? "" : String(text).replace(/&+/g, "$&&")
}

// The same text for a check box: its label draws the text as it stands (no
// shortcut mark), so a doubled "&" would show doubled.
function asWrittenInCheckBox(text) {
    return text === undefined || text === null ? "" : String(text)
}
