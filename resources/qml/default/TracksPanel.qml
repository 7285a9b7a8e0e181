import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// The user's tracks: record one from the user's positions, import from a
// GPX file, show or hide each, its statistics and height profile, fly to
// it, upload it to the community (when logged in), export it as GPX or all
// shown tracks as one shapefile, delete it. Files are picked in file dialogs
// or typed.
Item {
    id: panel
    objectName: "tracksPanel"
    property var viewer
    readonly property var manager: viewer ? viewer.trackManager : null
    property var selected: null
    property string message: ""
    // A message of another language is of the past: it goes, the
    // recorder's too, until the recorder says something new.
    property bool recorderMessageCurrent: true
    Connections {
        target: translator
        function onTranslationChanged() {
            panel.message = ""
            panel.recorderMessageCurrent = false
        }
    }
    Connections {
        target: recorder
        function onMessageChanged() { panel.recorderMessageCurrent = true }
    }
    onSelectedChanged: deleteConfirm.visible = false

    function fileUrl(path) { return FilePaths.fileUrl(path) }
    function importFile() {
        if (importPath.text !== "")
            importUrl(fileUrl(importPath.text))
    }
    // The file is read and imported off the GUI thread; the bar shows how far.
    function importUrl(url) {
        if (!manager)
            return
        if (manager.startImportFromFile(url))
            message = qsTr("Importiere %1 …").arg(localPath(url)) + translator.dynamic
        else
            message = manager.importing ? qsTr("Ein Import läuft noch") + translator.dynamic : qsTr("Keine Tour in %1").arg(localPath(url)) + translator.dynamic
    }
    Connections {
        target: panel.manager
        function onImportFinished(tracks, text) {
            // What the file held besides its tracks, and what could not be
            // stored, follows the count.
            panel.message = tracks.length > 0 ? qsTr("%n Tour(en) importiert", "", tracks.length) + translator.dynamic
                                                + (text !== "" ? "\n" + text : "")
                                              : text
            // The manager leaves a new track hidden; what a person imports is shown.
            for (var i = 0; i < tracks.length; ++i)
                tracks[i].enabled = true
            if (tracks.length > 0)
                panel.selected = tracks[0]
        }
    }
    function localPath(url) { return FilePaths.localPath(url) }
    function toggleRecording() {
        if (recorder.recording) {
            recorder.stop()
        } else if (recorder.start()) {
            selected = recorder.track
        }
    }

    TrackRecorder {
        id: recorder
        objectName: "trackRecorder"
        viewer: panel.viewer
    }
    FileChooser {
        id: importChooser
        objectName: "gpxImportChooser"
        title: qsTr("GPX-Datei importieren") + translator.dynamic
        nameFilters: [qsTr("GPX-Dateien (*.gpx)") + translator.dynamic, qsTr("Alle Dateien (*)") + translator.dynamic]
        selectExisting: true
        onChosen: panel.importUrl(fileUrl)
    }
    FileChooser {
        id: exportChooser
        objectName: "trackExportChooser"
        title: qsTr("Speichern unter") + translator.dynamic
        nameFilters: [qsTr("GPX-Dateien (*.gpx)") + translator.dynamic, qsTr("Shapefiles (*.shp)") + translator.dynamic]
        selectExisting: false
        defaultSuffix: "gpx"
        // A name without its ending gets the one of the chosen kind.
        onChosen: {
            exportPath.text = panel.withEnding(panel.localPath(fileUrl),
                                               selectedNameFilter.indexOf("*.shp") >= 0 ? "shp" : "gpx")
            // The dialog asked already whether an existing file goes.
            panel.confirmedPath = exportPath.text
        }
    }
    // A target that was picked in the dialog (which asks before it names an
    // existing file); a typed one is asked for here.
    property string confirmedPath: ""
    function exportAsked(path, tracks) {
        if (!manager || path === "" || tracks.length === 0)
            return
        if (path !== confirmedPath && FilePaths.exists(path)) {
            replaceQuestion.path = path
            replaceQuestion.tracks = tracks
            // The line of an earlier export says nothing of this one,
            // whichever way the question ends (Escape says nothing at all).
            panel.message = ""
            replaceQuestion.open()
            return
        }
        exportTo(path, tracks)
    }
    Popup {
        id: replaceQuestion
        objectName: "trackExportReplace"
        property string path: ""
        property var tracks: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        onClosed: tracks = []
        ColumnLayout {
            Label {
                objectName: "trackExportReplaceText"
                text: qsTr("%1 existiert bereits.\nSoll sie ersetzt werden?").arg(replaceQuestion.path) + translator.dynamic
                textFormat: Text.PlainText
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "trackExportReplaceYes"
                    text: qsTr("Ersetzen") + translator.dynamic
                    onClicked: {
                        var path = replaceQuestion.path, tracks = replaceQuestion.tracks
                        replaceQuestion.close()
                        panel.exportTo(path, tracks)
                    }
                }
                Button {
                    objectName: "trackExportReplaceNo"
                    text: qsTr("Abbrechen") + translator.dynamic
                    onClicked: {
                        panel.message = qsTr("Nicht gespeichert: %1").arg(replaceQuestion.path) + translator.dynamic
                        replaceQuestion.close()
                    }
                }
            }
        }
    }
    // The path with the file ending `ending` ("gpx" or "shp"): the other of
    // the two is replaced, any other ending or none gets it added, so that
    // what is written is what the button says.
    function withEnding(path, ending) {
        if (path === "")
            return path
        var name = path.substring(path.lastIndexOf("/") + 1)
        var dot = name.lastIndexOf(".")
        var own = dot > 0 ? name.substring(dot + 1).toLowerCase() : ""
        if (own === ending)
            return path
        if (own === "gpx" || own === "shp")
            return path.substring(0, path.length - own.length) + ending
        return path + "." + ending
    }
    function exportTo(path, tracks) {
        if (!manager || path === "" || tracks.length === 0)
            return
        message = manager.exportTracks(fileUrl(path), tracks) ? qsTr("Gespeichert: %1").arg(path) + translator.dynamic
                                                               : qsTr("Nicht gespeichert: %1").arg(path) + translator.dynamic
    }
    // The tracks whose box is checked: those drawn on the map.
    function shownTracks() {
        var tracks = []
        var all = manager ? manager.tracks : []
        for (var i = 0; i < all.length; ++i)
            if (all[i].enabled)
                tracks.push(all[i])
        return tracks
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        ColumnLayout {
            width: scroll.availableWidth
            Label {
                text: qsTr("Touren") + translator.dynamic
                font.bold: true
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "trackRecord"
                    text: recorder.recording ? qsTr("Aufzeichnung beenden") + translator.dynamic : qsTr("Aufzeichnen") + translator.dynamic
                    highlighted: recorder.recording
                    onClicked: panel.toggleRecording()
                }
                Label {
                    objectName: "recordingStatus"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    readonly property string recorderMessage: panel.recorderMessageCurrent ? recorder.message : ""
                    text: !recorder.recording ? recorderMessage
                          : recorder.positionCount > 0 ? qsTr("%n Position(en)", "", recorder.positionCount) + translator.dynamic
                          : recorderMessage !== "" ? recorderMessage : qsTr("Warte auf die erste Position …") + translator.dynamic
                }
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: importPath
                    objectName: "gpxImportPath"
                    Layout.fillWidth: true
                    selectByMouse: true
                    placeholderText: qsTr("GPX-Datei") + translator.dynamic
                    onAccepted: panel.importFile()
                }
                Button {
                    objectName: "gpxImportBrowse"
                    text: qsTr("Datei…") + translator.dynamic
                    onClicked: importChooser.open()
                }
                Button {
                    objectName: "gpxImport"
                    text: qsTr("Importieren") + translator.dynamic
                    enabled: importPath.text !== "" && !(panel.manager && panel.manager.importing)
                    onClicked: panel.importFile()
                }
            }
            ProgressBar {
                objectName: "gpxImportProgress"
                Layout.fillWidth: true
                visible: panel.manager !== null && panel.manager.importing
                value: panel.manager ? panel.manager.importProgress : 0
            }
            ColumnLayout {
                Layout.fillWidth: true
                Repeater {
                    objectName: "trackList"
                    model: panel.manager ? panel.manager.tracks : []
                    delegate: RowLayout {
                        Layout.fillWidth: true
                        CheckBox {
                            objectName: "trackShown_" + index
                            checked: modelData.enabled
                            onToggled: modelData.enabled = checked
                        }
                        ItemDelegate {
                            objectName: "track_" + index
                            Layout.fillWidth: true
                            text: Texts.asWritten(modelData.name)
                            highlighted: panel.selected === modelData
                            onClicked: panel.selected = modelData
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: panel.selected !== null
                Button {
                    objectName: "trackFlyTo"
                    Layout.fillWidth: true
                    text: qsTr("Hinfliegen") + translator.dynamic
                    onClicked: panel.manager.flyTo(panel.selected)
                }
                Button {
                    objectName: "trackUpload"
                    Layout.fillWidth: true
                    visible: panel.viewer !== null && panel.viewer.community !== null && panel.viewer.community.loggedIn
                             && panel.selected !== null && panel.selected.sampleCount > 0
                    text: qsTr("Hochladen") + translator.dynamic
                    onClicked: {
                        panel.viewer.community.uploadTrack(panel.selected)
                        panel.message = qsTr("Wird hochgeladen: %1").arg(panel.selected.name) + translator.dynamic
                    }
                }
                Button {
                    objectName: "trackDelete"
                    Layout.fillWidth: true
                    text: qsTr("Löschen") + translator.dynamic
                    // A track is gone for good once removed: ask first.
                    onClicked: deleteConfirm.open()
                }
            }
            RowLayout {
                id: deleteConfirm
                objectName: "trackDeleteConfirm"
                Layout.fillWidth: true
                visible: false
                function open() { visible = panel.selected !== null }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: panel.selected ? qsTr("„%1“ endgültig löschen?").arg(panel.selected.name) + translator.dynamic : ""
                }
                Button {
                    objectName: "trackDeleteYes"
                    text: qsTr("Löschen") + translator.dynamic
                    onClicked: {
                        var track = panel.selected
                        deleteConfirm.visible = false
                        panel.selected = null
                        // What the panel said of the tracks (an import, an
                        // upload) may name this one.
                        panel.message = ""
                        panel.manager.removeTrack(track)
                    }
                }
                Button {
                    objectName: "trackDeleteNo"
                    text: qsTr("Abbrechen") + translator.dynamic
                    onClicked: deleteConfirm.visible = false
                }
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: exportPath
                    objectName: "trackExportPath"
                    Layout.fillWidth: true
                    selectByMouse: true
                    placeholderText: qsTr("Zieldatei (.gpx oder .shp)") + translator.dynamic
                }
                Button {
                    objectName: "trackExportBrowse"
                    text: qsTr("Datei…") + translator.dynamic
                    onClicked: exportChooser.open()
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "gpxExport"
                    Layout.fillWidth: true
                    text: qsTr("Als GPX speichern") + translator.dynamic
                    enabled: panel.selected !== null && panel.selected.sampleCount > 0 && exportPath.text !== ""
                    onClicked: panel.exportAsked(panel.withEnding(exportPath.text, "gpx"), [panel.selected])
                }
                Button {
                    objectName: "shapefileExport"
                    Layout.fillWidth: true
                    text: qsTr("Alle gezeigten als Shapefile speichern") + translator.dynamic
                    enabled: exportPath.text !== "" && panel.shownTracks().length > 0
                    onClicked: panel.exportAsked(panel.withEnding(exportPath.text, "shp"), panel.shownTracks())
                }
            }
            Label {
                objectName: "tracksMessage"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: panel.message
            }
            // The statistics come as label, value, label, value ...
            GridLayout {
                objectName: "trackStatisticsGrid"
                Layout.fillWidth: true
                visible: panel.selected !== null
                columns: 2
                columnSpacing: 8
                rowSpacing: 0
                Repeater {
                    model: panel.selected ? panel.selected.statisticsStrings : []
                    delegate: Label {
                        Layout.fillWidth: index % 2 === 1
                        text: modelData
                        font.bold: index % 2 === 0
                        elide: Text.ElideRight
                    }
                }
            }
            Label {
                objectName: "trackHeightSource"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.italic: true
                visible: panel.selected !== null && panel.selected.sampleCount > 0
                text: !visible ? ""
                      : panel.selected.noHeights
                        ? qsTr("Keine Höhen: Die Tour hat keine, und das Gelände reicht nicht bis zu ihr") + translator.dynamic
                      : panel.selected.profileFromTerrain
                        ? qsTr("Höhen von Statistik und Höhenprofil: aus dem Gelände; die Tour hat keine Höhen") + translator.dynamic
                      : panel.selected.terrainHeights
                        ? qsTr("Höhen der Statistik: aus dem Gelände; das Höhenprofil: aus der Tour") + translator.dynamic
                        : qsTr("Höhen von Statistik und Höhenprofil: aus der Tour") + translator.dynamic
            }
            Label {
                objectName: "trackStatistics"
                visible: false
                text: panel.selected ? panel.selected.statisticsStrings.join("\n") : ""
            }
            HeightProfileView {
                Layout.fillWidth: true
                visible: panel.selected !== null
                viewer: panel.viewer
                input: panel.selected
            }
        }
    }
}
