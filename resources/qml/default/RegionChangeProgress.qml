import QtQuick 2.15
import QtQuick.Controls 2.15

// Shown over the last picture while the viewer changes to another region.
// The viewer pushes it when the change begins and pops it when the change
// is over; "Abbrechen" cuts the change's downloads short.
Rectangle {
    id: progress
    objectName: "regionChangeProgress"
    color: "#a0000000"

    // The page's viewer, when this overlay sits on the viewer page.
    readonly property var viewer: typeof terrainViewer !== "undefined" ? terrainViewer : null
    readonly property var targetRegion: viewer && viewer.dynamicRegions ? viewer.dynamicRegions.targetRegion : null

    // The picture under it must not take clicks while it changes.
    MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }

    Column {
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: progress.visible
        }
        Label {
            objectName: "regionChangeText"
            anchors.horizontalCenter: parent.horizontalCenter
            color: "white"
            font.pixelSize: 20
            textFormat: Text.PlainText
            text: progress.targetRegion && progress.targetRegion.name
                  ? qsTr("Wechsle zur Region %1 …").arg(progress.targetRegion.name) + translator.dynamic
                  : qsTr("Wechsle die Region …") + translator.dynamic
        }
        Button {
            objectName: "abortRegionChange"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Abbrechen") + translator.dynamic
            enabled: progress.viewer !== null
            onClicked: progress.viewer.abortRegionChange()
        }
    }
}
