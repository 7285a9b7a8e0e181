import QtQuick 2.15
import QtQuick.Controls 2.15

// A page that only tells something: a heading and a text on the window's
// colour. Another start with a link takes the window's place.
Rectangle {
    property alias heading: headingLabel.text
    property alias headingSize: headingLabel.font.pixelSize
    property alias text: textLabel.text
    // For those who look the text up by name.
    property alias textName: textLabel.objectName
    // Items shown below the text.
    property alias extra: extraItems.data

    color: "#1f3b4d"

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            id: headingLabel
            color: "white"
            font.pixelSize: 24
        }
        Label {
            id: textLabel
            width: parent.width
            wrapMode: Text.WordWrap
            color: "white"
        }
        Column {
            id: extraItems
            spacing: 16
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
