import QtQuick 2.15
import QtQuick.Controls 2.15

// The update server could not be reached: try again.
Rectangle {
    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        Label {
            text: qsTr("Der Update-Server ist nicht erreichbar.")
            color: "white"
            font.pixelSize: 20
        }
        Button {
            objectName: "retryButton"
            text: qsTr("Erneut versuchen")
            onClicked: mainWindow.restartUpdateCheck()
        }
    }
}
