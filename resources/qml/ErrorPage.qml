import QtQuick 2.15
import QtQuick.Controls 2.15

// Something went wrong that the user cannot fix here: say what.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            text: qsTr("Ein Fehler ist aufgetreten") + translator.dynamic
            color: "white"
            font.pixelSize: 24
        }
        Label {
            objectName: "errorText"
            width: parent.width
            wrapMode: Text.WordWrap
            color: "white"
            text: mainWindow.errorString
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
