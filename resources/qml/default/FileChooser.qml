import QtQuick 2.15
import QtQuick.Dialogs 1.3
import de.altiplex 1.0

// A file dialog that answers with chosen(fileUrl) when the user picked a
// file. choose(path) gives the same answer for a path at hand, closing the
// dialog first (the program tests pick their files so).
Item {
    id: chooser
    property alias title: dialog.title
    property alias nameFilters: dialog.nameFilters
    property alias selectExisting: dialog.selectExisting
    property alias defaultSuffix: dialog.defaultSuffix
    property alias selectedNameFilter: dialog.selectedNameFilter
    readonly property bool dialogVisible: dialog.visible
    signal chosen(url fileUrl)

    // The first time in the user's home folder, later where the user was.
    property bool shownOnce: false
    function open() {
        var first = !shownOnce
        shownOnce = true
        if (first)
            dialog.folder = dialog.shortcuts.home
        dialog.open()
        // The platform dialog behind FileDialog is made by the first open and
        // starts in the working folder (the program's build folder when run
        // from there): a folder set before it existed never reaches it, so
        // the home folder is set again now that it does.
        if (first)
            dialog.folder = dialog.shortcuts.home
    }
    function choose(path) {
        dialog.close()
        chooser.chosen(FilePaths.fileUrl(String(path)))
    }

    FileDialog {
        id: dialog
        onAccepted: chooser.chosen(dialog.fileUrl)
    }
}
