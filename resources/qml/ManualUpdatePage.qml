import QtQuick 2.15
import QtQuick.Controls 2.15

// This version may no longer be used: the user downloads a newer one and
// installs it by hand. The main window chooses the installer to offer.
Rectangle {
    id: page
    color: "#1f3b4d"

    readonly property string downloadUrl: mainWindow.manualUpdateInstaller.toString()

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("Eine neuere Version wird benötigt. Bitte laden Sie das Update herunter und installieren Sie es.") + translator.dynamic
            color: "white"
            font.pixelSize: 20
        }
        Button {
            objectName: "downloadButton"
            text: qsTr("Update herunterladen") + translator.dynamic
            enabled: page.downloadUrl !== ""
            onClicked: Qt.openUrlExternally(page.downloadUrl)
        }
        Label {
            objectName: "downloadAddress"
            width: parent.width
            wrapMode: Text.WrapAnywhere
            color: "white"
            text: page.downloadUrl
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
