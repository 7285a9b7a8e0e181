import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// Whether one point of the terrain sees another: the first click on the
// terrain places the observer, the second the target; a third starts
// again. The answer, where the first obstacle lies, and the ground between
// the two points as a height profile.
ColumnLayout {
    id: panel
    objectName: "sightPanel"
    property var viewer
    // How many of the two points are placed (0, 1 or 2).
    property int placed: 0
    readonly property bool complete: placed === 2

    // Takes a click on the terrain while the panel is open; false when the
    // click hit no ground, so that it goes on to pick what lies there.
    function pickPoint(coordinate) {
        if (!coordinate || !coordinate.valid)
            return false
        if (placed === 1) {
            target.set(coordinate)
            placed = 2
        } else {
            observer.set(coordinate)
            placed = 1
        }
        return true
    }

    GeoCoordinate { id: observer }
    GeoCoordinate { id: target }
    GeoCoordinate { id: occluder }

    LineOfSightCheck {
        id: check
        viewer: panel.viewer
        active: panel.complete
        observerPoint: observer
        targetPoint: target
        occluderPoint: occluder
        observerHeight: observerHeightBox.value
        targetHeight: targetHeightBox.value
    }

    // The sight line in the view, in the colour of the answer.
    CustomGeoData {
        viewer: panel.viewer
        enabled: panel.complete && panel.visible
        type: CustomGeoData.LineMarker
        geoData: panel.complete ? [observer, target] : []
        lineColor: check.state === LineOfSightCheck.Occluded ? "#b3261e" : "#2e8b3a"
    }

    // The ground between the two points, laid onto the terrain.
    SamplingGeoCoordinateSource {
        id: ground
        viewer: panel.viewer
        enabled: panel.complete
        input: panel.complete ? [observer, target] : []
        sampleStep: 10
        sampleMaxCount: 400
        applyHeightField: true
    }

    Label {
        text: qsTr("Sichtlinie") + translator.dynamic
        font.bold: true
    }
    Label {
        objectName: "sightInstruction"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: (panel.placed === 0 ? qsTr("Klicken Sie auf den Standort im Gelände.")
               : panel.placed === 1 ? qsTr("Klicken Sie auf das Ziel im Gelände.")
               : qsTr("Ein weiterer Klick wählt einen neuen Standort.")) + translator.dynamic
    }

    GridLayout {
        columns: 2
        Label { text: qsTr("Augenhöhe Standort (m)") + translator.dynamic }
        SpinBox {
            id: observerHeightBox
            objectName: "sightObserverHeight"
            from: 1
            to: 500
            value: 2
            editable: true
        }
        Label { text: qsTr("Höhe Ziel (m)") + translator.dynamic }
        SpinBox {
            id: targetHeightBox
            objectName: "sightTargetHeight"
            from: 1
            to: 500
            value: 2
            editable: true
        }
    }

    // The answer in words, on the colour of the answer.
    Rectangle {
        objectName: "sightResult"
        Layout.fillWidth: true
        Layout.preferredHeight: resultText.implicitHeight + 8
        visible: panel.complete && (check.state === LineOfSightCheck.Visible || check.state === LineOfSightCheck.Occluded)
        color: check.state === LineOfSightCheck.Visible ? "#2e8b3a" : "#b3261e"
        radius: 3
        Label {
            id: resultText
            anchors.fill: parent
            anchors.margins: 4
            color: "white"
            wrapMode: Text.WordWrap
            // Read again whenever a point moves or the check has run.
            readonly property real distance: (observer.lat, observer.lon, target.lat, target.lon, check.state,
                                              observer.metricDistanceTo(target))
            // Where the ground first reaches the line it touches it, so the
            // figure is the crest's: the most the ground between the two
            // points rises above the line.
            text: check.state === LineOfSightCheck.Visible
                  ? qsTr("Das Ziel ist sichtbar (%1 m entfernt).").arg(Math.round(distance)) + translator.dynamic
                  : qsTr("Verdeckt: Das Gelände erreicht die Sichtlinie nach %1 m und steigt bis %2 m über sie.")
                        .arg(Math.round(distance * check.relativeOccluderDistance))
                        .arg(Math.max(0, Math.round(panel.crest))) + translator.dynamic
        }
    }

    // The most the ground between the two points rises above the sight
    // line, from the profile's rows: the line runs from the observer's eye
    // over the first row's ground to the target's height over the last's.
    property real crest: 0
    function measureCrest() {
        var rows = profileView.profile
        var count = rows.rowCount()
        var most = 0
        if (count > 1) {
            var first = rows.data(rows.index(0, 0), 259) + observerHeightBox.value
            var last = rows.data(rows.index(count - 1, 0), 259) + targetHeightBox.value
            var length = rows.data(rows.index(count - 1, 0), 257)
            for (var i = 1; i < count - 1 && length > 0; ++i) {
                var at = rows.data(rows.index(i, 0), 257) / length
                most = Math.max(most, rows.data(rows.index(i, 0), 259) - (first + (last - first) * at))
            }
        }
        crest = most
    }
    Connections {
        target: profileView.profile
        function onStatisticsChanged() { panel.measureCrest() }
    }
    Connections {
        target: observerHeightBox
        function onValueChanged() { panel.measureCrest() }
    }
    Connections {
        target: targetHeightBox
        function onValueChanged() { panel.measureCrest() }
    }

    HeightProfileView {
        id: profileView
        Layout.fillWidth: true
        visible: panel.complete
        viewer: panel.viewer
        input: panel.complete ? ground : null
    }

    Button {
        objectName: "sightClear"
        text: qsTr("Punkte löschen") + translator.dynamic
        enabled: panel.placed > 0
        onClicked: panel.placed = 0
    }
    Item { Layout.fillHeight: true }
}
