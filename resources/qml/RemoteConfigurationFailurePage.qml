import QtQuick 2.15
import QtQuick.Controls 2.15

// The configuration of the requested map could not be downloaded.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            text: qsTr("Die Karte konnte nicht geladen werden") + translator.dynamic
            color: "white"
            font.pixelSize: 24
        }
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            color: "white"
            text: qsTr("Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie "
                       + "Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.") + translator.dynamic
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
