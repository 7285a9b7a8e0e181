import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml 2.15
import de.altiplex 1.0
import de.altiplex.pistora 1.0
import "Texts.js" as Texts
import "Figures.js" as Figures
import "RouteSkills.js" as RouteSkills

// The partner's route planner. While the page shows, a ring lies over every
// routing point of the map that is on screen; a click on a ring takes the
// point as the route's next stop (a lettered marker shows it), and
// "calculate" asks the partner's service for the route through the stops.
// The route shows as the routes tool shows one: its totals, its parts in
// travel order and its height profile, with its lifts and slopes bold on
// the map, everything else faded, and its points lettered over the view
// (the partner tool draws the viewer's overlays). The page hidden, the map
// is as before.
ColumnLayout {
    id: page
    objectName: "partnerPlannerPage"
    property var viewer
    property var deepsearch
    // The partner tool's marks on the map (another page's are taken away
    // when the planner starts), and whether the tool shows this page.
    property var marks: null
    property bool shown: visible

    readonly property var chooser: deepsearch ? deepsearch.overlayPointChooser : null
    readonly property var routingData: chooser ? chooser.routingData : null
    // The stops, copied from the chooser whenever they change: a view bound
    // to the chooser's own list would read it while the chooser is being
    // destroyed with its module, when the list has gone already.
    property var stops: []
    function readStops() {
        var list = []
        var selected = chooser ? chooser.selectedShapes : []
        for (var i = 0; i < selected.length; ++i)
            list.push(selected[i])
        stops = list
    }
    Connections {
        target: page.chooser
        function onSelectedShapesChanged() { page.readStops() }
    }
    readonly property int stopCount: stops.length
    readonly property bool querying: chooser !== null && chooser.querying
    readonly property bool failed: routingData !== null && routingData.state === RoutingData.Failed
    readonly property var items: routingData !== null && routingData.state === RoutingData.Complete
                                 ? routingData.items : null
    readonly property bool ready: chooser !== null && viewer !== undefined && viewer !== null
                                  && viewer.shapeDatabase !== null

    // The chooser runs while the page shows: it lays its rings only then,
    // and hidden, the page gives the map back unfaded.
    readonly property bool choosing: shown && ready
    onChoosingChanged: apply()
    // A new dataset brings a new module, and with it a new chooser.
    onChooserChanged: {
        readStops()
        apply()
    }
    function apply() {
        if (!chooser)
            return
        if (choosing) {
            // The route's shapes are found through the module's index and its
            // points shown through the viewer's overlays, both of which the
            // program makes at the dataset's start.
            if (marks)
                marks.clear()
            chooser.delegate = pointRing
            chooser.markerDelegate = stopMarker
        }
        chooser.enabled = choosing
    }

    // The skill the route may ask of a skier; "" for any slope.
    readonly property var skills: [
        { value: "", text: qsTr("Alle Pisten") + translator.dynamic },
        { value: RouteSkills.easy, text: qsTr("Leichte Pisten") + translator.dynamic },
        { value: RouteSkills.intermediate, text: qsTr("Bis mittelschwere Pisten") + translator.dynamic },
        { value: RouteSkills.expert, text: qsTr("Auch schwere Pisten") + translator.dynamic }
    ]

    function letter(number) { return deepsearch ? deepsearch.numberToLetter(number) : "" }
    // Minutes as "h:mm".
    function hoursAndMinutes(minutes) {
        if (!Figures.known(minutes, 0, Figures.maxMinutes))
            return Figures.unknown
        var whole = Math.round(minutes)
        var m = whole % 60
        return Math.floor(whole / 60) + ":" + (m < 10 ? "0" : "") + m
    }
    function kilometres(metres) { return Figures.decimal(Figures.number(metres) / 1000, 0, Figures.maxDistance / 1000, Qt.locale()) }
    function firstShape(collection) {
        return collection && collection.shapeCount > 0 ? collection.shapeObjects[0] : null
    }
    // Starts afresh: no stops, no route.
    function restart() {
        chooser.enabled = false
        chooser.enabled = page.choosing
    }

    // A routing point's ring, laid over the map by the chooser.
    Component {
        id: pointRing
        MouseArea {
            property var shape
            property bool selected: false
            property real centerX: 0
            property real centerY: 0
            signal picked()
            signal mouseEntered(int mouseX, int mouseY, var shape)
            signal mouseExited()
            objectName: "plannerPoint"
            width: 26
            height: 26
            x: centerX - width / 2
            y: centerY - height / 2
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: picked()
            onEntered: mouseEntered(centerX, centerY, shape)
            onExited: mouseExited()
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: parent.selected ? "#d0207a" : (parent.containsMouse ? "#80ffffff" : "#30ffffff")
                border.color: "#d0207a"
                border.width: 3
            }
        }
    }

    // A stop's lettered marker above its point.
    Component {
        id: stopMarker
        Rectangle {
            property var shape
            property int number: -1
            property real targetX: 0
            property real targetY: 0
            objectName: "plannerStop"
            // Once the route is in, its lettered points take the markers'
            // place. A marker may outlive the page by a moment.
            function routeShown() {
                try {
                    return page.items !== null
                } catch (gone) {
                    return true
                }
            }
            opacity: routeShown() ? 0 : 1
            width: 22
            height: 22
            radius: 11
            x: targetX - width / 2
            y: targetY - height - 16
            color: "#d0207a"
            border.color: "white"
            border.width: 2
            // The letter the list gives the stop.
            Label {
                anchors.centerIn: parent
                text: parent.number >= 0 ? String.fromCharCode(65 + parent.number) : ""
                color: "white"
                font.bold: true
            }
        }
    }

    Label {
        text: qsTr("Routenplaner") + translator.dynamic
        font.bold: true
    }
    Label {
        objectName: "plannerHint"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: (!page.ready ? qsTr("Der Routenplaner wartet auf die Orte der Karte.")
               : page.failed ? qsTr("Zwischen diesen Punkten kennt der Dienst keine Route.")
               : page.items !== null ? qsTr("Die Route ist auf der Karte hervorgehoben.")
               : page.querying ? qsTr("Die Route wird berechnet …")
               : page.stopCount === 0 ? qsTr("Klicken Sie auf der Karte die Ringe der Punkte an, über die Ihre Route führen soll.")
               : page.stopCount === 1 ? qsTr("Wählen Sie einen weiteren Punkt.")
               : qsTr("Wählen Sie weitere Punkte oder berechnen Sie die Route."))
              + translator.dynamic
    }

    // The stops in their order.
    Repeater {
        model: page.stops
        delegate: RowLayout {
            Layout.fillWidth: true
            Label {
                text: page.letter(index)
                font.bold: true
                color: "#d0207a"
            }
            Label {
                objectName: "plannerStopName_" + index
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: Texts.asWrittenInCheckBox(modelData ? modelData.name : "")
            }
            ToolButton {
                objectName: "plannerRemoveStop_" + index
                text: "✕"
                enabled: !page.querying
                onClicked: page.chooser.removeSelectedShape(index)
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Punkt entfernen") + translator.dynamic
            }
        }
    }

    ComboBox {
        id: skill
        objectName: "plannerSkill"
        Layout.fillWidth: true
        enabled: !page.querying
        model: page.skills
        textRole: "text"
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "plannerCalculate"
            Layout.fillWidth: true
            text: qsTr("Route berechnen") + translator.dynamic
            enabled: page.stopCount >= 2 && !page.querying
            onClicked: page.chooser.calculate(page.skills[skill.currentIndex].value)
        }
        Button {
            objectName: "plannerRestart"
            Layout.fillWidth: true
            text: qsTr("Neue Route") + translator.dynamic
            enabled: page.stopCount > 0 || page.querying
            onClicked: page.restart()
        }
    }

    Label {
        objectName: "plannerSummary"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: page.items !== null
        text: page.items !== null
              ? qsTr("%1 h, Lifte: %2, Pisten: %3 (%4 km)").arg(page.hoursAndMinutes(page.routingData.totalDuration))
                    .arg(Figures.count(page.routingData.liftCount)).arg(Figures.count(page.routingData.slopeCount))
                    .arg(page.kilometres(page.routingData.slopeDistance)) + translator.dynamic
              : ""
    }

    // The route's points in travel order, each with the lift or slope that
    // leads there; a click flies to the point, hovering marks it on the map.
    // Only the rows in sight are made, however many steps the route has.
    ListView {
        id: partList
        objectName: "plannerParts"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: page.items
        delegate: ItemDelegate {
            id: part
            objectName: "plannerPart_" + index
            width: partList.width
            padding: 2
            // The lift or slope that leads to the point.
            readonly property var stepShape: index > 0 && page.deepsearch && model.inRouteId
                                             ? page.firstShape(page.deepsearch.resolveShapes(model.inRouteId)) : null
            readonly property string stepName: Texts.asWritten(stepShape ? stepShape.name
                                                                      : model.isLift ? qsTr("Lift") : qsTr("Piste"))
            text: (index === 0 ? qsTr("%1 Start: %2").arg(page.letter(index)).arg(Texts.asWritten(model.name))
                   : model.isLift ? qsTr("%1 mit %2 (%3 min) nach %4").arg(page.letter(index)).arg(stepName)
                                        .arg(Figures.whole(model.info, 0, Figures.maxMinutes)).arg(Texts.asWritten(model.name))
                   : qsTr("%1 über %2 nach %3").arg(page.letter(index)).arg(stepName)
                         .arg(Texts.asWritten(model.name)))
                  + translator.dynamic
            font.bold: model.isLift && index > 0
            onClicked: page.chooser.flyTo(index)
            onHoveredChanged: page.chooser.setHover(index, hovered)
            // The icon of the lift or slope that leads to the point.
            leftPadding: stepIcon.visible ? stepIcon.width + 6 : 2
            ShapeIcon {
                id: stepIcon
                x: 2
                anchors.verticalCenter: parent.verticalCenter
                resolver: page.deepsearch ? page.deepsearch.shapeIcons : null
                shapes: index > 0 && page.deepsearch && model.inRouteId
                        ? page.deepsearch.resolveShapes(model.inRouteId) : null
                set: ShapeIconResolver.Favorites
            }
        }
    }

    // The route's profile: the lines of its lifts and slopes one after the
    // other. A line may be drawn either way: the first runs up for a lift
    // and down for a slope, every further one from the end nearer the
    // height where the one before it ended. The steps' lines are found in
    // one pass, and the rows stay few enough for the chart however many
    // steps the route has. Read again whenever the route changes: its list
    // stays the same object.
    RouteProfile {
        id: profileRows
        viewer: page.viewer
        lines: page.items !== null && page.deepsearch ? page.deepsearch.stepShapes(page.routingData.items) : []
        lifts: page.items !== null ? page.routingData.items.stepLifts() : []
    }
    HeightProfileView {
        objectName: "plannerProfile"
        Layout.fillWidth: true
        visible: page.items !== null && profileRows.count > 1
        viewer: page.viewer
        rows: profileRows
    }

}
