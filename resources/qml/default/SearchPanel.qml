import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// One search field over the places of the loaded shapes and the dataset's
// global search list (places of other regions: choosing one changes the
// region first). A result flies to the place.
ColumnLayout {
    id: panel
    objectName: "searchPanel"
    property var viewer
    // A result was chosen and the view flies to it: the panel would cover
    // the place it flies to.
    signal picked()
    // Opened to search: the field takes the keys at once.
    onVisibleChanged: if (visible) field.forceActiveFocus()

    ShapeDatabaseSearch {
        id: shapeSearch
        objectName: "shapeSearch"
        shapeDatabase: panel.viewer ? panel.viewer.shapeDatabase : null
        searchString: field.text
    }
    GlobalSearch {
        id: globalSearch
        objectName: "globalSearch"
        viewer: panel.viewer
        searchString: field.text
    }
    ValmoraShapeStatus {
        id: openStatus
        viewer: panel.viewer
        onUpdated: panel.statusRevision++
    }
    property int statusRevision: 0

    Label {
        text: qsTr("Suche") + translator.dynamic
        font.bold: true
    }
    TextField {
        id: field
        objectName: "searchField"
        Layout.fillWidth: true
        selectByMouse: true
        placeholderText: qsTr("Gipfel, Hütte, Lift ...") + translator.dynamic
        onAccepted: if (shapeSearch.shapes.count > 0) { shapeSearch.shapes.getShape(0).flyTo(); panel.picked() }
    }
    Label {
        objectName: "searchCount"
        visible: field.text !== ""
        text: qsTr("%n Treffer", "", shapeSearch.shapes.count + globalResults.count) + translator.dynamic
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        ColumnLayout {
            width: panel.width
            Repeater {
                id: shapeResults
                objectName: "shapeResults"
                model: field.text !== "" ? shapeSearch.shapes.count : 0
                delegate: ItemDelegate {
                    id: row
                    objectName: "shapeResult_" + index
                    readonly property var shape: shapeSearch.shapes.getShape(index)
                    readonly property url statusIcon: { panel.statusRevision; return openStatus.getBlendIconUrl(shape) }
                    Layout.fillWidth: true
                    text: shape ? Texts.asWritten(shape.name) : ""
                    onClicked: { shape.flyTo(); panel.picked() }
                    // The open state of a lift or slope, over its row.
                    Image {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.rightMargin: 8
                        height: parent.height * 0.6
                        fillMode: Image.PreserveAspectFit
                        source: row.statusIcon
                        visible: source != ""
                    }
                }
            }
            Repeater {
                id: globalResults
                objectName: "globalResults"
                model: globalSearch
                delegate: ItemDelegate {
                    objectName: "globalResult_" + model.index
                    Layout.fillWidth: true
                    text: Texts.asWritten(model.regionName ? qsTr("%1 (%2)").arg(model.name).arg(model.regionName) + translator.dynamic : model.name)
                    onClicked: { globalSearch.flyToResult(model.index, model.defaultRegion); panel.picked() }
                }
            }
        }
    }
}
