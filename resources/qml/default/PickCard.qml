import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// What the user picked in the 3D view: a place's or a track's name, and a
// way to fly there. Its cross, or Escape, closes it.
Pane {
    id: card
    // The card is to close.
    signal closed()
    property var entity
    readonly property bool shown: entity !== null && entity !== undefined
    readonly property string title: !shown ? "" : (entity.name !== undefined ? entity.name : "")
    visible: shown
    opacity: 0.95

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "pickedName"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.WordWrap
            }
            ToolButton {
                objectName: "pickedClose"
                Layout.alignment: Qt.AlignTop
                text: "\u2715"
                onClicked: card.closed()
            }
        }
        Label {
            objectName: "pickedKind"
            text: !card.shown ? "" : (card.entity.isTrack ? qsTr("Tour") + translator.dynamic : qsTr("Ort") + translator.dynamic)
        }
        Label {
            Layout.fillWidth: true
            visible: card.shown && card.entity.isShape === true && card.entity.category !== ""
            text: visible ? card.entity.category : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
        }
        Button {
            objectName: "pickedFlyTo"
            text: qsTr("Hinfliegen") + translator.dynamic
            onClicked: card.entity.flyTo()
        }
    }
}
