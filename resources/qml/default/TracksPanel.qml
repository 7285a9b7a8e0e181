import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The user's tracks: import from a GPX file, show or hide each, its
// statistics and height profile, fly to it, export it as GPX or (all shown
// tracks) as a shapefile, delete it.
ColumnLayout {
    id: panel
    objectName: "tracksPanel"
    property var viewer
    readonly property var manager: viewer ? viewer.trackManager : null
    property var selected: null
    property string message: ""

    function fileUrl(path) { return path.indexOf("file:") === 0 ? path : "file://" + path }
    function importFile() {
        if (!manager || importPath.text === "")
            return
        var imported = manager.importTracksFromFile(fileUrl(importPath.text))
        message = imported.length > 0 ? qsTr("%n Tour(en) importiert", "", imported.length)
                                      : qsTr("Keine Tour in %1").arg(importPath.text)
        if (imported.length > 0)
            selected = imported[0]
    }
    function exportTo(path, tracks) {
        if (!manager || path === "" || tracks.length === 0)
            return
        message = manager.exportTracks(fileUrl(path), tracks) ? qsTr("Gespeichert: %1").arg(path)
                                                               : qsTr("Nicht gespeichert: %1").arg(path)
    }
    function shownTracks() {
        var shown = []
        var all = manager ? manager.tracks : []
        for (var i = 0; i < all.length; ++i)
            if (all[i].enabled)
                shown.push(all[i])
        return shown
    }

    Label {
        text: qsTr("Touren")
        font.bold: true
    }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: importPath
            objectName: "gpxImportPath"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: qsTr("GPX-Datei")
            onAccepted: panel.importFile()
        }
        Button {
            objectName: "gpxImport"
            text: qsTr("Importieren")
            enabled: importPath.text !== ""
            onClicked: panel.importFile()
        }
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        ColumnLayout {
            width: panel.width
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
                        text: modelData.name
                        highlighted: panel.selected === modelData
                        onClicked: panel.selected = modelData
                    }
                }
            }
        }
    }
    Label {
        objectName: "trackStatistics"
        Layout.fillWidth: true
        visible: panel.selected !== null
        wrapMode: Text.WordWrap
        text: panel.selected ? panel.selected.statisticsStrings.join("\n") : ""
    }
    HeightProfileView {
        Layout.fillWidth: true
        visible: panel.selected !== null
        viewer: panel.viewer
        input: panel.selected
    }
    RowLayout {
        visible: panel.selected !== null
        Button {
            objectName: "trackFlyTo"
            text: qsTr("Hinfliegen")
            onClicked: panel.manager.flyTo(panel.selected)
        }
        Button {
            objectName: "trackDelete"
            text: qsTr("Löschen")
            onClicked: {
                var track = panel.selected
                panel.selected = null
                panel.manager.removeTrack(track)
            }
        }
    }
    TextField {
        id: exportPath
        objectName: "trackExportPath"
        Layout.fillWidth: true
        selectByMouse: true
        placeholderText: qsTr("Zieldatei (.gpx oder .shp)")
    }
    RowLayout {
        Button {
            objectName: "gpxExport"
            text: qsTr("Als GPX speichern")
            enabled: panel.selected !== null && exportPath.text !== ""
            onClicked: panel.exportTo(exportPath.text, [panel.selected])
        }
        Button {
            objectName: "shapefileExport"
            text: qsTr("Als Shapefile speichern")
            enabled: exportPath.text !== ""
            onClicked: panel.exportTo(exportPath.text, panel.shownTracks())
        }
    }
    Label {
        objectName: "tracksMessage"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: panel.message
    }
}
