import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// Saves the 3D view without the interface into a picture file the user
// names (the format follows the file's ending: .png, .jpg).
Popup {
    id: popup
    objectName: "screenshotPopup"
    property var viewer
    // What the last attempt did, for the status bar.
    property string message: ""
    // A message of another language is of the past: it goes.
    Connections {
        target: translator
        function onTranslationChanged() { popup.message = "" }
    }

    function take() {
        if (pathField.text === "")
            pathField.text = defaultPath()
        open()
    }
    function defaultPath() {
        var folder = viewer && viewer.picturesFolder ? viewer.picturesFolder() : ""
        var stamp = new Date().toISOString().replace(/[-:]/g, "").replace(/\..*$/, "")
        return (folder !== "" ? folder + "/" : "") + "korvane-" + stamp + ".png"
    }
    function folderOf(path) {
        var slash = path.lastIndexOf("/")
        return slash > 0 ? path.substring(0, slash) : slash === 0 ? "/" : ""
    }
    function save() {
        var path = pathField.text
        if (path === "" || !viewer)
            return
        var url = FilePaths.fileUrl(path)
        close()
        if (viewer.saveScreenshot(url, 0, 0, viewer.width, viewer.height))
            message = qsTr("Bildschirmfoto gespeichert: %1").arg(path) + translator.dynamic
        else
            message = qsTr("Bildschirmfoto konnte nicht gespeichert werden: %1").arg(path) + translator.dynamic
    }

    anchors.centerIn: Overlay.overlay
    modal: true
    focus: true
    ColumnLayout {
        Label { text: qsTr("Bildschirmfoto speichern unter") + translator.dynamic }
        // The folder of the path below, as it is: the pictures folder is the
        // offer, the home folder where there is none.
        Label {
            objectName: "screenshotFolder"
            visible: text !== ""
            textFormat: Text.PlainText
            text: popup.folderOf(pathField.text) !== "" ? qsTr("Ordner: %1").arg(popup.folderOf(pathField.text)) + translator.dynamic : ""
            font.italic: true
        }
        TextField {
            id: pathField
            objectName: "screenshotPath"
            Layout.preferredWidth: popup.parent ? popup.parent.width * 0.5 : 300
            selectByMouse: true
            placeholderText: qsTr("Datei (.png oder .jpg)") + translator.dynamic
            onAccepted: popup.save()
        }
        RowLayout {
            Button {
                objectName: "screenshotSave"
                text: qsTr("Speichern") + translator.dynamic
                enabled: pathField.text !== ""
                onClicked: popup.save()
            }
            Button {
                text: qsTr("Abbrechen") + translator.dynamic
                onClicked: popup.close()
            }
        }
    }
}
