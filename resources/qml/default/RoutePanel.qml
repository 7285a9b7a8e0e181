import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// Routes between the dataset's places: choose where from, then where to
// among the places reachable from there, then the difficulty among those
// with a route between the two; the route is marked in the view and flown
// to, with its length, time and climb, and its parts listed.
ColumnLayout {
    id: panel
    objectName: "routePanel"
    property var viewer
    // The routing reads the dataset's routes once the dataset is there,
    // which it is by the time a person opens the panel.
    property bool opened: false
    onVisibleChanged: if (visible) opened = true
    readonly property var route: routing.currentRoute
    // The route marked in the view, unmarked when another takes its place.
    property var marked: null
    onRouteChanged: {
        if (marked && marked.shapes)
            marked.shapes.highlight = false
        marked = route
        if (marked && marked.shapes) {
            marked.shapes.highlight = true
            // Where the route starts, so that it shows.
            toRoute.stop()
            toRoute.target = marked.shapes
            toRoute.start()
        }
    }

    FlyTo {
        id: toRoute
        viewer: panel.viewer
    }

    Routing {
        id: routing
        viewer: panel.opened ? panel.viewer : null
    }

    // Two places without a route of the chosen difficulty show the first
    // difficulty they have one of, rather than no route under a choice that
    // cannot be made.
    Connections {
        target: routing
        function onRoutesChanged() {
            var routes = [routing.fastRoute, routing.easyRoute, routing.mediumRoute, routing.hardRoute]
            if (routes[routing.difficulty] !== null)
                return
            for (var i = 0; i < routes.length; ++i)
                if (routes[i] !== null) {
                    routing.difficulty = i
                    return
                }
        }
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
                // The mark follows the choice; a checked button toggled
                // itself on a double click's second release.
                highlighted: routing.source === modelData
                onClicked: {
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
                highlighted: routing.target === modelData
                onClicked: {
                    routing.target = modelData
                }
            }
        }
    }

    // The route of each difficulty, and which of them the panel shows: a
    // difficulty without a route between the two places cannot be chosen.
    Label {
        visible: routing.target !== null
        text: qsTr("Schwierigkeit") + translator.dynamic
    }
    Flow {
        Layout.fillWidth: true
        spacing: 4
        visible: routing.target !== null
        Repeater {
            model: [
                { difficulty: Routing.FastRoute, route: routing.fastRoute, name: qsTr("Schnellste") + translator.dynamic },
                { difficulty: Routing.EasyRoute, route: routing.easyRoute, name: qsTr("Leicht") + translator.dynamic },
                { difficulty: Routing.MediumRoute, route: routing.mediumRoute, name: qsTr("Mittel") + translator.dynamic },
                { difficulty: Routing.HardRoute, route: routing.hardRoute, name: qsTr("Schwer") + translator.dynamic }
            ]
            delegate: Button {
                objectName: "routeDifficulty_" + modelData.difficulty
                text: modelData.name
                enabled: modelData.route !== null
                highlighted: routing.difficulty === modelData.difficulty
                onClicked: routing.difficulty = modelData.difficulty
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
    Item { Layout.fillHeight: true }
}
