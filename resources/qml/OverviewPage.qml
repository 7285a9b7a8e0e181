import QtQuick 2.15
import QtQuick.Controls 2.15
import de.altiplex 1.0
import "default"

// No map was named to start: maps are started from the web browser. A
// start from the desktop's menu names none either, so a map's
// configuration on this computer can be opened here.
MessagePage {
    heading: "3D Altiplex Viewer 2"
    headingSize: 28
    text: qsTr("Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: "
               + "Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.") + "\n\n"
          + qsTr("Eine Karte auf diesem Rechner öffnen Sie mit ihrer Konfigurationsdatei (.ini).") + translator.dynamic
    extra: [
        Button {
            objectName: "openDatasetButton"
            text: qsTr("Karte öffnen...") + translator.dynamic
            onClicked: chooser.open()
        },
        FileChooser {
            id: chooser
            objectName: "datasetChooser"
            title: qsTr("Karte öffnen") + translator.dynamic
            nameFilters: [qsTr("Kartenkonfiguration (*.ini *.cfg)") + translator.dynamic,
                          qsTr("Alle Dateien (*)") + translator.dynamic]
            onChosen: mainWindow.openDataset(FilePaths.localPath(fileUrl))
        }
    ]
}
