import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// The camera travels along a track: choose one of the tracks, then let the
// camera follow it from start to end, or put it anywhere along the way with
// the slider.
ColumnLayout {
    id: panel
    objectName: "followPanel"
    property var viewer
    readonly property var manager: viewer ? viewer.trackManager : null
    property var selected: null
    // How far along the way the camera stands, 0 at the start, 1 at the end.
    property real progress: 0

    onProgressChanged: path.apply(progress)
    // A hidden panel leaves the camera to the person.
    onVisibleChanged: if (!visible) travel.stop()
    onSelectedChanged: { travel.stop(); progress = 0 }

    // The camera keeps its height above the ground under the track, not
    // above the track's own heights, which a GPS gets wrong by tens of metres.
    SamplingGeoCoordinateSource {
        id: ground
        viewer: panel.viewer
        input: panel.selected
        sampleStep: 25
        sampleMaxCount: 4000
        applyHeightField: true
        // The path reads the ground once; it is built again when the
        // ground is there or has changed.
        onChanged: path.update()
    }
    CameraPath {
        id: path
        viewer: panel.viewer
        input: panel.selected ? ground : null
    }

    NumberAnimation {
        id: travel
        target: panel
        property: "progress"
        to: 1
    }
    // A minute from start to end, whatever the track's length; from the
    // middle, the rest of that minute.
    function startTravel() {
        if (progress >= 1)
            progress = 0
        travel.duration = Math.max(1, (1 - progress) * 60000)
        travel.start()
    }

    Label {
        text: qsTr("Kamerafahrt") + translator.dynamic
        font.bold: true
    }
    Label {
        objectName: "followNoTracks"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: trackRepeater.count === 0
        text: qsTr("Noch keine Touren: laden Sie eine unter „Touren“.") + translator.dynamic
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, fontMetrics.height * 12)
        clip: true
        ColumnLayout {
            width: panel.width
            Repeater {
                id: trackRepeater
                model: panel.manager ? panel.manager.tracks : []
                delegate: ItemDelegate {
                    objectName: "followTrack_" + index
                    Layout.fillWidth: true
                    text: Texts.asWritten(modelData.name)
                    highlighted: panel.selected === modelData
                    onClicked: panel.selected = modelData
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        enabled: panel.selected !== null
        Button {
            objectName: "followPlay"
            Layout.fillWidth: true
            text: (travel.running ? qsTr("Anhalten") : qsTr("Abfahren")) + translator.dynamic
            onClicked: {
                if (travel.running) {
                    travel.stop()
                    return
                }
                panel.startTravel()
            }
        }
    }
    Slider {
        objectName: "followProgress"
        Layout.fillWidth: true
        enabled: panel.selected !== null
        from: 0
        to: 1
        value: panel.progress
        onMoved: { travel.stop(); panel.progress = value }
    }
    Item { Layout.fillHeight: true }

    FontMetrics { id: fontMetrics }
}
