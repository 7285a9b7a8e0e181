import QtQuick 2.15

// The first page: for now only the program's name on its background.
Rectangle {
    color: "#1f3b4d"

    Text {
        anchors.centerIn: parent
        text: "3D Altiplex Viewer 2"
        color: "white"
        font.pixelSize: 28
    }
}
