import QtQuick 2.15
import QtQuick.Controls 2.15

// No map was named to start: maps are started from the web browser.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            text: "3D Altiplex Viewer 2"
            color: "white"
            font.pixelSize: 28
        }
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            color: "white"
            text: qsTr("Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: "
                       + "Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.") + translator.dynamic
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
