import QtQuick 2.15
import QtQuick.Controls 2.15

// Shown when the dataset's engine could not start.
Rectangle {
    color: "#1f3b4d"

    Label {
        anchors.centerIn: parent
        text: qsTr("Der Datensatz konnte nicht geöffnet werden")
        color: "white"
        font.pixelSize: 20
    }
}
