import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// A line's height over its length, as a filled profile with its highest
// and lowest heights, drawn through a point sampler. The axis spans the
// sampler's bounds, the rows' own extremes, not the filtered statistics,
// so no bar is cut. A route brings its own rows (`rows`, with a "height"
// role and the role `xRole` ascending) in place of a line. The pointer over
// a line's profile marks its place on the terrain.
ColumnLayout {
    id: view
    property var viewer
    property var input
    property var rows: null
    property string xRole: "length"
    readonly property alias profile: profile
    // The place of the line under the pointer; null while the pointer is
    // not over the profile.
    property var pointed: null
    onInputChanged: pointed = null
    onVisibleChanged: if (!visible) pointed = null

    HeightProfile {
        id: profile
        objectName: "heightProfile"
        viewer: view.viewer
        input: view.input !== undefined ? view.input : null
        enabled: view.input !== undefined && view.input !== null
    }

    // At most one point per bar, however many rows the line has.
    PointSampler {
        id: sampler
        objectName: "heightProfileSampler"
        model: view.rows !== null ? view.rows : profile
        maxPoints: plot.barCount
        xProperty: view.rows !== null ? view.xRole : "length"
        yProperty: "height"
        normalizeX: true
        normalizeY: true
    }

    // The pointed place on the terrain: a marker standing on the ground
    // there, whatever height the line gives (a track's own heights may lie
    // under the terrain, which hides a marker at them, or high above it).
    // A place without a height takes the ground's from the viewer.
    GeoCoordinate { id: pointedGround }
    onPointedChanged: if (pointed !== null) pointedGround.setLatLonHeight(pointed.lat, pointed.lon, 0)
    GeoCoordinateSource {
        id: pointedOnGround
        viewer: view.viewer
        input: view.pointed !== null ? [pointedGround] : []
    }
    CustomGeoData {
        objectName: "heightProfileMarker"
        viewer: view.viewer
        enabled: view.pointed !== null && view.visible
        type: CustomGeoData.PointMarker
        geoData: pointedOnGround
        pointSize: 16
        pointColor: "#ff6a00"
    }

    // The heights stand in a column left of the bars, so that no label
    // covers a bar, however high it reaches.
    Item {
        id: chart
        objectName: "heightProfileChart"
        Layout.fillWidth: true
        Layout.preferredHeight: fontMetrics.height * 5
        Label {
            id: topLabel
            objectName: "heightProfileTop"
            anchors.top: parent.top
            anchors.right: plot.left
            anchors.rightMargin: 4
            visible: sampler.points.length > 0
            text: qsTr("%1 m").arg(Math.round(sampler.yMax).toLocaleString(Qt.locale(), "f", 0)) + translator.dynamic
        }
        Label {
            id: bottomLabel
            objectName: "heightProfileBottom"
            anchors.bottom: parent.bottom
            anchors.right: plot.left
            anchors.rightMargin: 4
            visible: sampler.points.length > 0
            text: qsTr("%1 m").arg(Math.round(sampler.yMin).toLocaleString(Qt.locale(), "f", 0)) + translator.dynamic
        }
        Item {
            id: plot
            objectName: "heightProfilePlot"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            x: Math.max(topLabel.implicitWidth, bottomLabel.implicitWidth) + 8
            width: parent.width - x
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                border.color: palette.mid
            }
            // At most one bar per two pixels; at least two, as a sampler
            // bounded to fewer keeps every row.
            readonly property int barCount: Math.max(2, Math.min(400, Math.floor(width / 2)))
            Repeater {
                id: bars
                objectName: "heightProfileBars"
                model: sampler.points
                delegate: Rectangle {
                    readonly property real barWidth: plot.width / Math.max(1, bars.count)
                    x: modelData.x * (plot.width - width)
                    width: Math.max(1, barWidth)
                    height: Math.max(1, modelData.y * (plot.height - 4))
                    anchors.bottom: parent.bottom
                    color: "#3c7a3c"
                }
            }
            // Where the pointer stands over the profile.
            Rectangle {
                objectName: "heightProfileCursor"
                visible: view.pointed !== null && pointer.containsMouse
                x: Math.max(0, Math.min(parent.width - width, pointer.mouseX))
                width: 2
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                color: "#ff6a00"
            }
            // The length under the pointer, along the axis from the line's
            // first length to its last, and its place on the line.
            MouseArea {
                id: pointer
                objectName: "heightProfilePointer"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                function point(x) {
                    // A route's own rows have no line to find a place on.
                    if (view.rows !== null || sampler.points.length === 0 || width <= 0) {
                        view.pointed = null
                        return
                    }
                    var share = Math.max(0, Math.min(1, x / width))
                    view.pointed = profile.coordinateAtLength(sampler.xMin + share * (sampler.xMax - sampler.xMin))
                }
                onPositionChanged: point(mouse.x)
                onEntered: point(mouseX)
                onExited: view.pointed = null
            }
        }
    }

    FontMetrics { id: fontMetrics }
}
