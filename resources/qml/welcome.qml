import QtQuick 2.15
import QtQuick.Controls 2.15

// The first page: a splash screen that follows the window's progress.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: 420
        Label {
            text: "3D Altiplex Viewer 2"
            color: "white"
            font.pixelSize: 28
        }
        ProgressBar {
            id: progress
            objectName: "progress"
            width: parent.width
            from: 0
            to: 1
            value: 0
        }
        Label {
            id: progressText
            objectName: "progressText"
            text: qsTr("Bereite den Start der Anwendung vor...") + translator.dynamic
            color: "white"
        }
    }

    Connections {
        target: mainWindow
        function onProgressUpdated(value) { progress.value = value }
        function onProgressTextUpdated(text) { progressText.text = text }
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
