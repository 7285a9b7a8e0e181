import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The community's welcome, over the map when the dataset's interface
// configuration asks for it at start: what an account brings and where to
// log in. Closing it returns to the interface below.
Item {
    id: welcome
    objectName: "trailwiseWelcome"
    property var viewer: terrainViewer

    // Dims the map and keeps its clicks and wheel turns from the terrain.
    Rectangle {
        anchors.fill: parent
        color: "#80000000"
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Pane {
        anchors.centerIn: parent
        width: Math.min(welcome.width - 40, fontMetrics.height * 28)
        opacity: 0.95
        ColumnLayout {
            width: parent.width
            spacing: 12
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: qsTr("Willkommen in der Community") + translator.dynamic
                font.bold: true
                font.pixelSize: fontMetrics.height * 1.3
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: qsTr("Mit einem Konto laden Sie Ihre Touren hoch, gleichen sie mit Ihren anderen Geräten ab "
                           + "und teilen Ihre Position live mit Ihrer Gruppe. Anmelden können Sie sich jederzeit "
                           + "unter „Community“.") + translator.dynamic
            }
            Button {
                objectName: "welcomeClose"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Weiter zur Karte") + translator.dynamic
                onClicked: welcome.viewer.popOverlay()
            }
        }
    }

    FontMetrics { id: fontMetrics }
}
