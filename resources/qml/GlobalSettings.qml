import QtQuick 2.15
import QtQuick.Controls 2.15

// The program-wide settings page.
Rectangle {
    color: "#1f3b4d"

    Label {
        anchors.centerIn: parent
        text: qsTr("Einstellungen") + translator.dynamic
        color: "white"
        font.pixelSize: 24
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
