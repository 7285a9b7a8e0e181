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
    // The regions as the service listed them last: [{ name, areas: [name] }].
    property var regions: []
    // The chosen area, "region index/area index", "" for none.
    property string chosen: ""
    // An area was chosen and the view flies to it: the tool closes, as the
    // regions tool does for its places, so that the panel does not cover it.
    signal picked()

    function reload() {
        var list = []
        if (deepsearch)
            for (var r = 0; r < deepsearch.getRegionCount(); ++r) {
                var areas = []
                for (var a = 0; a < deepsearch.getAreaCount(r); ++a)
                    areas.push(deepsearch.getAreaName(r, a))
                list.push({ name: deepsearch.getRegionName(r), areas: areas })
            }
        regions = list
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
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        ColumnLayout {
            width: page.width
            Repeater {
                model: page.regions
                delegate: ColumnLayout {
                    readonly property int regionIndex: index
                    Layout.fillWidth: true
                    Label {
                        text: modelData.name
                        textFormat: Text.PlainText
                        font.bold: true
                    }
                    Repeater {
                        model: modelData.areas
                        delegate: Button {
                            objectName: "partnerArea_" + regionIndex + "_" + index
                            Layout.fillWidth: true
                            text: Texts.asWritten(modelData)
                            highlighted: page.chosen === regionIndex + "/" + index
                            onClicked: page.choose(regionIndex, index)
                        }
                    }
                }
            }
            Label {
                objectName: "partnerAreaShapes"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                visible: page.chosen !== ""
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
}
