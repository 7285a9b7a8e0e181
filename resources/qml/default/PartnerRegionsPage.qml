import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Texts.js" as Texts

// The partner's regions with their areas. Choosing an area shows its
// shapes on the map and flies there.
ColumnLayout {
    id: page
    objectName: "partnerRegionsPage"
    property var viewer
    property var deepsearch: null
    property var marks
    property bool shown: false
    // The regions as the service listed them last, one row each and one
    // row for each of their areas: [{ name, region, area }], area -1 for a
    // region's own row. The list makes only the rows it shows: a service
    // may list a great many areas.
    property var regions: []
    // The chosen area, "region index/area index", "" for none.
    property string chosen: ""
    // An area was chosen and the view flies to it: the tool closes, as the
    // regions tool does for its places, so that the panel does not cover it.
    signal picked()

    function reload() {
        var rows = []
        if (deepsearch)
            for (var r = 0; r < deepsearch.getRegionCount(); ++r) {
                rows.push({ name: deepsearch.getRegionName(r), region: r, area: -1 })
                for (var a = 0; a < deepsearch.getAreaCount(r); ++a)
                    rows.push({ name: deepsearch.getAreaName(r, a), region: r, area: a })
            }
        regions = rows
        chosen = ""
    }
    onDeepsearchChanged: reload()
    Connections {
        target: page.deepsearch
        function onReceivedRegionsAndAreas() { page.reload() }
    }

    function choose(regionIndex, areaIndex) {
        chosen = regionIndex + "/" + areaIndex
        var shapes = deepsearch.areaShapes(regionIndex, areaIndex)
        // Shown where a layer had them off: a person chose to see them.
        if (shapes)
            shapes.enable()
        marks.showShapes(shapes)
        picked()
    }

    Label {
        objectName: "partnerRegionsNone"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: page.regions.length === 0
        text: qsTr("Die Gebiete des Partners sind noch nicht geladen.") + translator.dynamic
    }
    ListView {
        id: areaList
        objectName: "partnerAreaList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: page.regions
        ScrollBar.vertical: ScrollBar {}
        // As the rows of a column: the spacing of one.
        spacing: 5
        delegate: Item {
            width: areaList.width
            height: modelData.area < 0 ? regionLabel.implicitHeight : areaButton.implicitHeight
            Label {
                id: regionLabel
                visible: modelData.area < 0
                text: modelData.name
                textFormat: Text.PlainText
                font.bold: true
            }
            Button {
                id: areaButton
                visible: modelData.area >= 0
                objectName: visible ? "partnerArea_" + modelData.region + "_" + modelData.area : ""
                width: parent.width
                text: Texts.asWritten(modelData.name)
                highlighted: page.chosen === modelData.region + "/" + modelData.area
                onClicked: page.choose(modelData.region, modelData.area)
            }
        }
        footer: Label {
            objectName: "partnerAreaShapes"
            width: areaList.width
            wrapMode: Text.WordWrap
            visible: page.chosen !== ""
            height: visible ? implicitHeight : 0
            text: {
                if (page.chosen === "" || !page.deepsearch)
                    return ""
                var parts = page.chosen.split("/")
                var shapes = page.deepsearch.areaShapes(Number(parts[0]), Number(parts[1]))
                var count = shapes ? shapes.shapeCount : 0
                return count === 0 ? qsTr("Dieses Gebiet hat keine Orte auf der Karte.") + translator.dynamic
                                   : qsTr("%n Ort(e) auf der Karte", "", count) + translator.dynamic
            }
        }
    }
}
