import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// The position under the cursor (or of the camera, as the settings choose)
// in the format the settings choose, and beside it the button that copies
// the camera's position, as a regions file's camera lines, to the
// clipboard.
RowLayout {
    id: row
    property var viewer
    readonly property var settings: viewer ? viewer.settings : null
    readonly property bool useCursor: settings ? settings.positionType === Settings.Cursor : true
    spacing: 6

    Label {
        id: readout
        objectName: "positionReadout"
        Layout.fillWidth: true

        GeoCoordinateString {
            id: text
            position: row.viewer ? (row.useCursor ? row.viewer.cursorPosition
                                                  : (row.viewer.navigation ? row.viewer.navigation.position : null))
                                 : null
            format: row.settings ? row.settings.positionFormat : GeoCoordinateString.LatLon_D
            positionDigits: row.settings ? row.settings.positionDigits : 5
            showHeight: true
            heightDigits: 0
        }

        // The words and numbers of the text follow a language change.
        Connections {
            target: translator
            function onTranslationChanged() { text.update() }
        }

        // The read-out's place stays when it is hidden, so that the copy
        // button does not move.
        opacity: !row.settings || row.settings.positionType !== Settings.None ? 1 : 0
        // Under the pointer there may be sky, or the pointer has not yet been
        // over the terrain.
        text: text.position && text.position.valid ? text.string
              : (row.useCursor ? qsTr("Kein Gelände unter dem Mauszeiger") : qsTr("Keine Position")) + translator.dynamic
        elide: Text.ElideRight
    }

    // A short word that the copy happened, gone after a few seconds.
    Label {
        id: copied
        objectName: "positionCopied"
        visible: copiedTimer.running
        text: qsTr("Position kopiert") + translator.dynamic
        font.italic: true
    }
    Timer {
        id: copiedTimer
        interval: 3000
    }

    ToolButton {
        objectName: "copyPosition"
        text: qsTr("Position kopieren") + translator.dynamic
        enabled: row.viewer !== null && row.viewer !== undefined
        // The button takes no keys: the view keeps them.
        focusPolicy: Qt.NoFocus
        onClicked: {
            row.viewer.positionToClipboard()
            copiedTimer.restart()
        }
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: qsTr("Kopiert die Position der Kamera als CAMERA_POS, CAMERA_HEADING und CAMERA_PITCH") + translator.dynamic
    }
}
