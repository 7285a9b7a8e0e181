import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// The ski-region partner's pages, for a dataset that switches the partner
// module on (the viewer then publishes it as "deepsearch"): the account,
// the regions and their areas, the topic routes, the favourites, the diary,
// and the route planner and ski days where those pages are built in.
//
// Every page's root item gets these properties from the tool:
//   viewer      the viewer item
//   deepsearch  the partner module's manager
//   marks       the tool's marks on the map, shared by all pages (one set at
//               a time): marks.show(routeIds, pointIds) highlights and
//               thickens (super bold, which no favourite uses) the shapes
//               of each "deepsearchID" key of routeIds,
//               puts the points of pointIds on the viewer's overlays
//               (lettered markers over the view) and flies to the first
//               shape; marks.showShapes(collection) does the same for the
//               shapes of one collection; marks.flyTo(collection) flies
//               there; marks.clear() takes every mark away again
//   shown       true while the tool is open on that page
ColumnLayout {
    id: tool
    objectName: "partnerTool"
    property var viewer
    property var deepsearch: null
    // Which page shows.
    property string page: "account"
    readonly property bool loggedIn: deepsearch !== null && deepsearch.user !== null
    // A page flies to what was chosen, which the open panel would cover.
    signal picked()

    // The module's first steps, once per manager: the service's regions,
    // areas and topic routes are fetched, the module links them to the
    // places through its indexes, and the viewer's overlays follow the
    // index of the places' identifiers. A streamed dataset takes them once
    // its streaming has started; one of local files, or a program run
    // offline, never streams and takes them at once.
    property var stepsTakenFor: null
    function takeFirstSteps(when) {
        if (!deepsearch || !viewer || stepsTakenFor === deepsearch)
            return
        stepsTakenFor = deepsearch
        console.info("partner module: first steps " + when)
        deepsearch.retrieveMetaData()
        deepsearch.attachTo(viewer.shapeDatabase)
        viewer.createShapeOverlay(deepsearch.shapeDatabaseIndex)
    }
    function takeFirstStepsWhenDue() {
        if (!viewer || !viewer.network || !viewer.datasetReady)
            return
        if (!viewer.network.streams)
            takeFirstSteps("at once: the dataset does not stream")
        else if (viewer.network.state === Network.Online)
            takeFirstSteps("once streaming has started")
    }
    Component.onCompleted: takeFirstStepsWhenDue()
    onDeepsearchChanged: takeFirstStepsWhenDue()
    Connections {
        target: tool.viewer
        function onDatasetReadyChanged() { tool.takeFirstStepsWhenDue() }
    }
    Connections {
        target: tool.viewer ? tool.viewer.network : null
        function onFirstStreamingStarted() { tool.takeFirstSteps("once streaming has started") }
        function onStateChanged() { tool.takeFirstStepsWhenDue() }
    }

    readonly property var pages: [
        { name: "account", text: qsTr("Konto") + translator.dynamic },
        { name: "regions", text: qsTr("Gebiete") + translator.dynamic },
        { name: "topics", text: qsTr("Themenrouten") + translator.dynamic },
        { name: "favorites", text: qsTr("Favoriten") + translator.dynamic },
        { name: "diary", text: qsTr("Tagebuch") + translator.dynamic },
        { name: "planner", text: qsTr("Routenplaner") + translator.dynamic, file: "PartnerPlannerPage.qml" },
        { name: "skidays", text: qsTr("Skitage") + translator.dynamic, file: "SkiDaysPage.qml" }
    ]
    // A page whose file is not built in is not offered.
    function pageBuiltIn(entry) {
        return entry.file === undefined || FilePaths.exists(":/qml/default/" + entry.file)
    }

    // The marks on the map: highlighted lifts and slopes, and lettered
    // markers over points. A mark goes through highlighters of its own
    // properties (super bold, and the lines' highlight), so taking it away
    // leaves the bold of stored and added favourites as it was.
    Component {
        id: shapeMark
        ShapeHighlighter {}
    }
    QtObject {
        id: marks
        objectName: "partnerMarks"
        property var collections: []
        property var highlighters: []
        function clear() {
            // Each highlighter lets go of its shape now, not at its deferred
            // destruction, which would take away a mark set after it.
            for (var i = 0; i < highlighters.length; ++i) {
                highlighters[i].primary = null
                highlighters[i].destroy()
            }
            highlighters = []
            collections = []
            if (tool.viewer && tool.viewer.shapeOverlays)
                tool.viewer.shapeOverlays.setShapeIds([])
        }
        // Every shape is made super bold (a place's icon grows as a bold
        // one does), lines are highlighted as well; a place's icon keeps
        // its look (a dataset need not have highlighted icons). A line that
        // is bold already (a favourite's) is only highlighted: it stands out
        // as wide as the others, and a place beside it stays in reach. The collection and its highlighters join the lists given,
        // which the caller keeps once for all its collections: a route of
        // many steps makes no copy of the lists per step.
        function mark(collection, marked, made) {
            if (!collection || collection.shapeCount === 0)
                return false
            var shapes = collection.shapeObjects
            for (var i = 0; i < shapes.length; ++i) {
                var highlighter = shapeMark.createObject(marks)
                highlighter.properties = !shapes[i].isPath ? ["superBold"]
                                         : shapes[i].bold ? ["highlight"] : ["superBold", "highlight"]
                highlighter.primary = shapes[i]
                made.push(highlighter)
            }
            marked.push(collection)
            return true
        }
        function show(routeIds, pointIds) {
            clear()
            if (!tool.deepsearch)
                return
            var first = null
            var marked = [], made = []
            for (var i = 0; i < routeIds.length; ++i) {
                var shapes = tool.deepsearch.resolveShapes(routeIds[i])
                if (mark(shapes, marked, made) && first === null)
                    first = shapes
            }
            collections = marked
            highlighters = made
            if (tool.viewer && tool.viewer.shapeOverlays)
                tool.viewer.shapeOverlays.setShapeIds(pointIds)
            flyTo(first)
        }
        function showShapes(collection) {
            clear()
            var marked = [], made = []
            mark(collection, marked, made)
            collections = marked
            highlighters = made
            flyTo(collection)
        }
        function flyTo(collection) {
            if (collection && collection.shapeCount > 0)
                collection.flyTo()
        }
    }

    // The overlays' letters over the view, where the renderer places each
    // point's marker: an item only for a marker that can be seen, so that a
    // route passing the same points thousands of times makes a few.
    Item {
        parent: tool.viewer ? tool.viewer : tool
        anchors.fill: parent
        z: 10
        Repeater {
            model: tool.viewer && tool.viewer.shapeOverlays ? tool.viewer.shapeOverlays.shownOverlays : []
            delegate: Rectangle {
                readonly property var overlay: model.overlay
                objectName: "partnerOverlay_" + overlay.index
                visible: overlay.visible
                width: 22
                height: 22
                radius: 11
                x: overlay.x - width / 2
                y: overlay.y - height - 6
                color: overlay.highlight ? "#ffb000" : "#d0102a"
                border.color: "white"
                border.width: 2
                Label {
                    anchors.centerIn: parent
                    color: "white"
                    font.bold: true
                    text: tool.deepsearch ? tool.deepsearch.numberToLetter(parent.overlay.index) : ""
                }
            }
        }
    }

    Label {
        text: qsTr("Partner") + translator.dynamic
        font.bold: true
    }
    // The service's state, when it does not answer: what was asked is asked
    // again after a pause, and everything else goes on.
    Label {
        objectName: "partnerServiceStatus"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        visible: tool.deepsearch !== null && !tool.deepsearch.serviceReachable
        color: "#b00020"
        text: qsTr("Der Partnerdienst antwortet nicht oder nur mit einem Fehler. Ein neuer Versuch folgt in einer Minute.") + translator.dynamic
    }
    Flow {
        Layout.fillWidth: true
        spacing: 4
        Repeater {
            model: tool.pages.filter(tool.pageBuiltIn)
            delegate: Button {
                objectName: "partnerPage_" + modelData.name
                text: modelData.text
                // The mark follows the page; a checked button toggled
                // itself on a double click's second release.
                highlighted: tool.page === modelData.name
                onClicked: tool.page = modelData.name
            }
        }
    }

    // The pages stay made while the tool is closed: nothing typed or chosen
    // is lost by closing it.
    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        currentIndex: {
            var names = ["account", "regions", "topics", "favorites", "diary", "planner", "skidays"]
            return Math.max(0, names.indexOf(tool.page))
        }
        PartnerAccountPage {
            viewer: tool.viewer; deepsearch: tool.deepsearch; marks: marks
            shown: tool.visible && tool.page === "account"
        }
        PartnerRegionsPage {
            viewer: tool.viewer; deepsearch: tool.deepsearch; marks: marks
            shown: tool.visible && tool.page === "regions"
            onPicked: tool.picked()
        }
        PartnerTopicRoutesPage {
            viewer: tool.viewer; deepsearch: tool.deepsearch; marks: marks
            shown: tool.visible && tool.page === "topics"
        }
        PartnerFavoritesPage {
            viewer: tool.viewer; deepsearch: tool.deepsearch; marks: marks
            shown: tool.visible && tool.page === "favorites"
        }
        PartnerDiaryPage {
            viewer: tool.viewer; deepsearch: tool.deepsearch; marks: marks
            shown: tool.visible && tool.page === "diary"
        }
        Loader {
            id: plannerLoader
            objectName: "partnerPlannerLoader"
            source: tool.pageBuiltIn(tool.pages[5]) ? tool.pages[5].file : ""
            onLoaded: tool.hand(item, "planner")
        }
        Loader {
            id: skiDaysLoader
            objectName: "partnerSkiDaysLoader"
            source: tool.pageBuiltIn(tool.pages[6]) ? tool.pages[6].file : ""
            onLoaded: tool.hand(item, "skidays")
        }
    }
    // What a loaded page gets, as the pages above get it.
    function hand(item, name) {
        item.viewer = Qt.binding(function() { return tool.viewer })
        item.deepsearch = Qt.binding(function() { return tool.deepsearch })
        item.marks = marks
        item.shown = Qt.binding(function() { return tool.visible && tool.page === name })
    }
}
