import QtQuick 2.15
import QtQuick.Controls 2.15
import de.altiplex 1.0

// The position under the cursor (or of the camera, as the settings choose)
// in the format the settings choose.
Label {
    id: readout
    objectName: "positionReadout"
    property var viewer
    readonly property var settings: viewer ? viewer.settings : null
    readonly property bool useCursor: settings ? settings.positionType === Settings.Cursor : true

    GeoCoordinateString {
        id: text
        position: readout.viewer ? (readout.useCursor ? readout.viewer.cursorPosition
                                                      : (readout.viewer.navigation ? readout.viewer.navigation.position : null))
                                 : null
        format: readout.settings ? readout.settings.positionFormat : GeoCoordinateString.LatLon_D
        positionDigits: readout.settings ? readout.settings.positionDigits : 5
        showHeight: true
        heightDigits: 0
    }

    // The words and numbers of the text follow a language change.
    Connections {
        target: translator
        function onTranslationChanged() { text.update() }
    }

    visible: !settings || settings.positionType !== Settings.None
    // Under the pointer there may be sky, or the pointer has not yet been
    // over the terrain.
    text: text.position && text.position.valid ? text.string
          : (useCursor ? qsTr("Kein Gelände unter dem Mauszeiger") : qsTr("Keine Position")) + translator.dynamic
    elide: Text.ElideRight
}
