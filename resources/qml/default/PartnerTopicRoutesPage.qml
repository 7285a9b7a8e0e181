import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import de.altiplex.pistora 1.0
import "Texts.js" as Texts
import "Figures.js" as Figures

// The partner's topic routes. A route shows its steps with their names,
// lengths, durations and heights; its lifts and slopes are highlighted on
// the map, its points carry lettered markers, and the view flies there.
// Two check boxes grey the lift or slope steps out of the list.
ColumnLayout {
    id: page
    objectName: "partnerTopicRoutesPage"
    property var viewer
    property var deepsearch: null
    property var marks
    property bool shown: false
    property var route: null
    readonly property var items: route && route.state === RoutingData.Complete ? route.items : null

    function open(topicRoute) {
        route = topicRoute
        showOnMap()
    }
    // The route's marks, once its details are in.
    function showOnMap() {
        if (route && route.state === RoutingData.Complete)
            marks.show(route.routeIds, route.routePointIds)
    }
    Connections {
        target: page.route
        function onChanged() { page.showOnMap() }
    }

    // The height of a point where its shape on the map has one.
    function heightOf(itemId) {
        if (!deepsearch || !itemId)
            return ""
        var shapes = deepsearch.resolveShapes(itemId)
        if (!shapes || shapes.shapeCount === 0)
            return ""
        var height = Number(shapes.shapeObjects[0].getAttributeValue("HEIGHT"))
        return height > 0 && Figures.known(height, Figures.minHeight, Figures.maxHeight)
               ? qsTr("%1 m").arg(Math.round(height)) + translator.dynamic : ""
    }
    function lengthText(metres) {
        if (!Figures.known(metres, 0, Figures.maxDistance))
            return qsTr("%1 m").arg(Figures.unknown) + translator.dynamic
        return metres >= 1000 ? qsTr("%1 km").arg((metres / 1000).toLocaleString(Qt.locale(), "f", 1)) + translator.dynamic
                              : qsTr("%1 m").arg(Math.round(metres)) + translator.dynamic
    }

    // The list, while no route is open.
    Label {
        objectName: "partnerTopicRoutesNone"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: page.route === null && routeList.count === 0
        text: qsTr("Der Partner hat noch keine Themenrouten geliefert.") + translator.dynamic
    }
    ListView {
        id: routeList
        objectName: "partnerTopicRouteList"
        visible: page.route === null
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: page.deepsearch ? page.deepsearch.topicRoutes : null
        delegate: ItemDelegate {
            objectName: "partnerTopicRoute_" + index
            width: routeList.width
            text: Texts.asWritten(qsTr("%1 (%2)").arg(model.topicRoute.name).arg(model.topicRoute.areaName)
                                  + translator.dynamic)
            onClicked: page.open(model.topicRoute)
        }
    }

    // The open route.
    ColumnLayout {
        visible: page.route !== null
        Layout.fillWidth: true
        Layout.fillHeight: true
        RowLayout {
            Button {
                objectName: "partnerTopicRouteBack"
                text: qsTr("Alle Themenrouten") + translator.dynamic
                onClicked: {
                    page.route = null
                    page.marks.clear()
                }
            }
            Button {
                objectName: "partnerTopicRouteFavorite"
                text: qsTr("Zu den Favoriten") + translator.dynamic
                enabled: page.deepsearch !== null && page.deepsearch.user !== null
                onClicked: page.deepsearch.favorites.addTopicRoute(page.route)
            }
        }
        Label {
            objectName: "partnerTopicRouteName"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.bold: true
            text: page.route ? page.route.name : ""
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            visible: text !== ""
            text: page.route ? page.route.description : ""
        }
        Label {
            objectName: "partnerTopicRouteSummary"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: {
                if (!page.route)
                    return ""
                if (page.route.state !== RoutingData.Complete)
                    return qsTr("Die Route wird geladen ...") + translator.dynamic
                return qsTr("Lifte: %1, Pisten: %2 (%3), gesamt %4 min").arg(Figures.count(page.route.liftCount))
                           .arg(Figures.count(page.route.slopeCount)).arg(page.lengthText(page.route.slopeDistance))
                           .arg(Figures.whole(page.route.totalDuration, 0, Figures.maxMinutes)) + translator.dynamic
            }
        }
        RowLayout {
            CheckBox {
                objectName: "partnerLiftFilter"
                text: qsTr("Lifte") + translator.dynamic
                // Each route keeps its own filters.
                checked: page.items ? page.items.liftFilter : true
                enabled: page.items !== null
                onToggled: if (page.items) page.items.liftFilter = checked
            }
            CheckBox {
                objectName: "partnerSlopeFilter"
                text: qsTr("Pisten") + translator.dynamic
                // Each route keeps its own filters.
                checked: page.items ? page.items.slopeFilter : true
                enabled: page.items !== null
                onToggled: if (page.items) page.items.slopeFilter = checked
            }
        }
        ListView {
            id: stepList
            objectName: "partnerTopicRouteSteps"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.items
            delegate: ItemDelegate {
                width: stepList.width
                opacity: model.grayed ? 0.35 : 1
                contentItem: ColumnLayout {
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            font.bold: true
                            text: page.deepsearch ? page.deepsearch.numberToLetter(index) + "  " + model.name : model.name
                        }
                        // The icon of the lift or slope that leads here.
                        ShapeIcon {
                            resolver: page.deepsearch ? page.deepsearch.shapeIcons : null
                            shapes: index > 0 && page.deepsearch && model.inRouteId
                                    ? page.deepsearch.resolveShapes(model.inRouteId) : null
                            set: ShapeIconResolver.Overlay
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        visible: index > 0
                        text: {
                            var parts = [model.trackName]
                            if (model.distance > 0)
                                parts.push(page.lengthText(model.distance))
                            if (model.isLift)
                                parts.push(qsTr("%1 min").arg(Figures.whole(model.info, 0, Figures.maxMinutes)) + translator.dynamic)
                            return (model.isLift ? qsTr("Lift: ") : qsTr("Piste: ")) + translator.dynamic + parts.join(", ")
                        }
                    }
                    Label {
                        visible: text !== ""
                        text: page.heightOf(model.itemId)
                    }
                }
                // The shapes of the step that leads here.
                onClicked: page.marks.flyTo(page.deepsearch.resolveShapes(model.inRouteId))
            }
        }
    }
}
