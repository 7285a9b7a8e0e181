import QtQuick 2.15
import QtQuick.Controls 2.15

// Shown when no dataset is opened at start.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        Label {
            text: "3D Altiplex Viewer 2"
            color: "white"
            font.pixelSize: 28
        }
        Label {
            text: qsTr("Kein Datensatz geöffnet")
            color: "white"
        }
    }
}
