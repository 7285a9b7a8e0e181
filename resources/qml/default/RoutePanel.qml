import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// Routes between the dataset's places: choose where from, then where to
// among the places reachable from there; the route is marked in the view
// with its length, time and climb, its parts listed, and the camera can
// fly along it part by part.
ColumnLayout {
    id: panel
    objectName: "routePanel"
    property var viewer
    // The routing reads the dataset's routes once the dataset is there,
    // which it is by the time a person opens the panel.
    property bool opened: false
    onVisibleChanged: {
        if (visible)
            opened = true
        else
            tour.stop()
    }
    readonly property var route: routing.currentRoute
    // The route marked in the view, unmarked when another takes its place.
    property var marked: null
    onRouteChanged: {
        tour.stop()
        if (marked && marked.shapes)
            marked.shapes.highlight = false
        marked = route
        if (marked && marked.shapes)
            marked.shapes.highlight = true
    }

    Routing {
        id: routing
        viewer: panel.opened ? panel.viewer : null
    }

    // Flies to each part of the route and along it.
    ShapeAnimationSequence {
        id: tour
        viewer: panel.viewer
        model: panel.route
        shapeProperty: "shape"
    }

    Label {
        text: qsTr("Routen") + translator.dynamic
        font.bold: true
    }
    Label {
        objectName: "routesNone"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: sourceRepeater.count === 0
        text: qsTr("Dieser Datensatz hat keine Routen.") + translator.dynamic
    }
    Label {
        visible: sourceRepeater.count > 0
        text: qsTr("Von") + translator.dynamic
    }
    Flow {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            id: sourceRepeater
            model: routing.sources
            delegate: Button {
                objectName: "routeSource_" + index
                text: Texts.asWritten(modelData.name)
                checkable: true
                checked: routing.source === modelData
                onClicked: {
                    checked = Qt.binding(function() { return routing.source === modelData })
                    routing.source = modelData
                }
            }
        }
    }
    Label {
        visible: routing.source !== null
        text: qsTr("Nach") + translator.dynamic
    }
    Flow {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: routing.targets
            delegate: Button {
                objectName: "routeTarget_" + index
                text: Texts.asWritten(modelData.name)
                checkable: true
                checked: routing.target === modelData
                onClicked: {
                    checked = Qt.binding(function() { return routing.target === modelData })
                    routing.target = modelData
                }
            }
        }
    }

    Label {
        objectName: "routeSummary"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: panel.route !== null
        text: panel.route ? qsTr("%1, %2 h, %3 m auf, %4 m ab").arg(panel.route.formatLength(panel.route.length))
                                .arg(panel.route.formatTime(panel.route.duration))
                                .arg(Math.round(panel.route.heightUp)).arg(Math.round(panel.route.heightDown))
                                + translator.dynamic
                          : ""
    }
    Repeater {
        model: panel.route
        delegate: Label {
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: qsTr("%1: %2").arg(model.name).arg(panel.route.formatLength(model.length))
                  + translator.dynamic
        }
    }
    Button {
        objectName: "routeTour"
        Layout.fillWidth: true
        visible: panel.route !== null
        text: (tour.running ? qsTr("Anhalten") : qsTr("Route abfliegen")) + translator.dynamic
        onClicked: tour.running ? tour.stop() : tour.start()
    }
    Item { Layout.fillHeight: true }
}
