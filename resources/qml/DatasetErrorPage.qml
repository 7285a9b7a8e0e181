import QtQuick 2.15
import QtQuick.Controls 2.15

// The viewer could not open the dataset. Another start with a link takes
// this window's place.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            text: qsTr("Die Karte konnte nicht geöffnet werden") + translator.dynamic
            color: "white"
            font.pixelSize: 24
        }
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            color: "white"
            text: qsTr("Die Daten der Karte sind unvollständig oder beschädigt. Bitte starten Sie die Karte erneut "
                       + "aus dem Webbrowser.") + translator.dynamic
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
