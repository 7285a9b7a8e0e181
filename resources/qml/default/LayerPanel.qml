import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// What the map shows: the dataset's layers, and the categories of places
// with their places, each with a check box (a category is half checked
// while only some of its places show).
ColumnLayout {
    id: panel
    objectName: "layerPanel"
    property var viewer
    readonly property var database: viewer ? viewer.shapeDatabase : null

    Label {
        text: qsTr("Ebenen") + translator.dynamic
        font.bold: true
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        ColumnLayout {
            width: panel.width
            Repeater {
                model: panel.database ? panel.database.layers : []
                delegate: CheckBox {
                    objectName: "layer_" + modelData.name
                    text: Texts.asWrittenInCheckBox(modelData.name)
                    enabled: modelData.switchable
                    checked: modelData.rendering
                    onToggled: modelData.rendering = checked
                }
            }
            Label {
                visible: categoryRepeater.count > 0
                text: qsTr("Kategorien") + translator.dynamic
                font.bold: true
            }
            Repeater {
                id: categoryRepeater
                model: panel.database ? panel.database.categories : []
                delegate: ColumnLayout {
                    id: category
                    property bool expanded: false
                    Layout.fillWidth: true
                    RowLayout {
                        CheckBox {
                            objectName: "category_" + modelData.name
                            text: Texts.asWrittenInCheckBox(qsTr("%1 (%2)").arg(modelData.name).arg(modelData.shapeCount) + translator.dynamic)
                            tristate: true
                            checkState: modelData.state === ShapeCollection.On ? Qt.Checked
                                      : modelData.state === ShapeCollection.Semi ? Qt.PartiallyChecked : Qt.Unchecked
                            // The database decides the next state; the box shows it.
                            nextCheckState: function() { return checkState }
                            onClicked: panel.database.toggleCategory(modelData.name)
                        }
                        ToolButton {
                            objectName: "categoryExpand_" + modelData.name
                            text: category.expanded ? "\u25BE" : "\u25B8"
                            onClicked: category.expanded = !category.expanded
                        }
                    }
                    // Only the places in sight are made: a category may
                    // hold hundreds of thousands. A short list shows whole;
                    // a long one scrolls within half the panel's height.
                    ListView {
                        id: members
                        objectName: "categoryMembers_" + modelData.name
                        visible: category.expanded
                        Layout.fillWidth: true
                        Layout.leftMargin: 24
                        Layout.preferredHeight: Math.min(contentHeight, Math.max(panel.height / 2, 100))
                        clip: true
                        interactive: contentHeight > height
                        boundsBehavior: Flickable.StopAtBounds
                        model: category.expanded ? modelData.shapeObjects : []
                        delegate: CheckBox {
                            objectName: "shape_" + modelData.name
                            width: members.width
                            text: Texts.asWrittenInCheckBox(modelData.name)
                            enabled: modelData.switchable
                            checked: modelData.rendering
                            onToggled: modelData.rendering = checked
                        }
                    }
                }
            }
        }
    }
}
