import QtQuick 2.15
import QtQuick.Controls 2.15

// Stands in for the viewer page until the viewer item is built: it names the
// dataset the window hands over.
Rectangle {
    objectName: "viewerPlaceholder"
    color: "#1f3b4d"

    property string datasetPath: mainWindow.datasetPath
    property url uiConfigUrl: mainWindow.uiConfigUrl

    Label {
        anchors.centerIn: parent
        color: "white"
        text: qsTr("Karte: ") + datasetPath
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
