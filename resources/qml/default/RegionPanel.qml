import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Texts.js" as Texts

// The regions the dataset can change to (one button each, the current one
// checked) and the places its region buttons fly to.
ColumnLayout {
    id: panel
    objectName: "regionPanel"
    property var viewer
    readonly property var regions: viewer && viewer.dynamicRegions ? viewer.dynamicRegions : null
    // A place was chosen and the view flies to it.
    signal picked()

    // The kind of a region in the interface's language; a kind this page
    // does not know shows as the dataset wrote it.
    function categoryText(category) {
        if (category === "mtb")
            return qsTr("MTB") + translator.dynamic
        if (category === "trekking")
            return qsTr("Berg") + translator.dynamic
        if (category === "ski")
            return qsTr("Ski") + translator.dynamic
        return category
    }
    function regionText(region) {
        return region.category === "" ? region.name
                                       : qsTr("%1 (%2)").arg(region.name).arg(categoryText(region.category)) + translator.dynamic
    }

    Label {
        text: qsTr("Regionen") + translator.dynamic
        font.bold: true
    }
    Label {
        objectName: "regionChanging"
        visible: panel.regions !== null && panel.regions.changing
        text: qsTr("Region wird gewechselt ...") + translator.dynamic
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        ColumnLayout {
            width: panel.width
            Repeater {
                model: panel.regions ? panel.regions.regions : []
                delegate: Button {
                    objectName: "regionButton_" + modelData.internalName
                    Layout.fillWidth: true
                    text: Texts.asWritten(panel.regionText(modelData))
                    // The mark follows the selection; a checked button
                    // toggled itself on a double click's second release.
                    highlighted: modelData.selected
                    enabled: !panel.regions.changing
                    onClicked: {
                        if (!modelData.selected)
                            modelData.activate()
                    }
                }
            }
            Label {
                visible: placeRepeater.count > 0
                text: qsTr("Orte") + translator.dynamic
                font.bold: true
            }
            Repeater {
                id: placeRepeater
                model: panel.viewer ? panel.viewer.regions : []
                delegate: Button {
                    objectName: "placeButton_" + modelData.internalName
                    Layout.fillWidth: true
                    text: Texts.asWritten(modelData.name)
                    onClicked: { modelData.flyTo(); panel.picked() }
                }
            }
        }
    }
}
