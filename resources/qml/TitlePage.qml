import QtQuick 2.15
import QtQuick.Controls 2.15

// Shown when no dataset was named at start: a splash screen that, after a
// moment, looks for the shipped autostart link.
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
        BusyIndicator {
            running: true
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Label {
            id: progressText
            objectName: "progressText"
            text: ""
            color: "white"
        }
    }

    Timer {
        interval: 2500
        running: true
        onTriggered: mainWindow.tryAutostart()
    }

    Connections {
        target: mainWindow
        function onProgressTextUpdated(text) { progressText.text = text }
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
