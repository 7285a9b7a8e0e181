import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// The viewer's settings: detail (pixel error), field of view, how positions
// are shown, the interface language, the HTTP proxy and the view every
// start opens on.
ColumnLayout {
    id: panel
    objectName: "settingsPanel"
    property var viewer
    readonly property var settings: viewer ? viewer.settings : null
    readonly property var proxy: QmlBridge.proxySettings

    Label {
        text: qsTr("Einstellungen") + translator.dynamic
        font.bold: true
    }

    // The heading says which way the detail grows, in its own line.
    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: qsTr("Detailgrad (Pixelfehler: %1)").arg(panel.settings ? panel.settings.pixelError.toLocaleString(Qt.locale(), "f", 1) : "") + translator.dynamic
        }
        Label {
            objectName: "pixelErrorMore"
            text: qsTr("mehr Details →") + translator.dynamic
        }
    }
    // More detail to the right: the slider's value is the detail, the
    // pixel error counted backwards (16 down to 1).
    Slider {
        objectName: "pixelErrorSlider"
        Layout.fillWidth: true
        from: 1
        to: 16
        stepSize: 0.5
        value: panel.settings ? 17 - panel.settings.pixelError : 16
        onMoved: panel.settings.pixelError = 17 - value
    }

    Label { text: qsTr("Blickwinkel: %1°").arg(panel.settings ? Math.round(panel.settings.cameraFoV) : "") + translator.dynamic }
    Slider {
        objectName: "fovSlider"
        Layout.fillWidth: true
        from: panel.settings ? panel.settings.minCameraFoV : 10
        to: panel.settings ? panel.settings.maxCameraFoV : 90
        stepSize: panel.settings ? panel.settings.cameraFoVStep : 1
        value: panel.settings ? panel.settings.cameraFoV : 45
        onMoved: panel.settings.cameraFoV = value
    }

    Label { text: qsTr("Positionsanzeige") + translator.dynamic }
    // Both boxes show the settings' value: their lists are counts, not
    // texts, so that a language switch, which renews the texts, leaves the
    // choice alone (a new list would put a box back on its first entry).
    ComboBox {
        id: formatBox
        objectName: "positionFormat"
        Layout.fillWidth: true
        readonly property var names: [qsTr("Grad") + translator.dynamic, qsTr("Grad, Minuten") + translator.dynamic,
                                      qsTr("Grad, Minuten, Sekunden") + translator.dynamic, qsTr("UTM") + translator.dynamic]
        model: 4
        currentIndex: panel.settings ? panel.settings.positionFormat : 0
        displayText: currentIndex >= 0 ? names[currentIndex] : ""
        delegate: ItemDelegate {
            width: formatBox.width
            text: formatBox.names[index]
            highlighted: formatBox.highlightedIndex === index
        }
        onActivated: panel.settings.positionFormat = index
    }
    ComboBox {
        id: typeBox
        objectName: "positionType"
        Layout.fillWidth: true
        readonly property var names: [qsTr("Keine Position") + translator.dynamic, qsTr("Position der Kamera") + translator.dynamic,
                                      qsTr("Position unter dem Mauszeiger") + translator.dynamic]
        model: 3
        currentIndex: panel.settings ? panel.settings.positionType : 1
        displayText: currentIndex >= 0 ? names[currentIndex] : ""
        delegate: ItemDelegate {
            width: typeBox.width
            text: typeBox.names[index]
            highlighted: typeBox.highlightedIndex === index
        }
        onActivated: panel.settings.positionType = index
    }

    Label {
        text: qsTr("Sprache") + translator.dynamic
        visible: languageBox.count > 1
    }
    ComboBox {
        id: languageBox
        objectName: "language"
        Layout.fillWidth: true
        visible: count > 1
        readonly property var i18n: panel.viewer ? panel.viewer.internationalization : null
        // Each language by its own name, so that one can find it in any other.
        readonly property var names: ({ "de": "Deutsch", "en": "English", "it": "Italiano" })
        function nameOf(id) { return names[id] !== undefined ? names[id] : id }
        model: i18n ? i18n.languages : []
        currentIndex: i18n ? i18n.languages.indexOf(i18n.language) : -1
        displayText: nameOf(currentText)
        delegate: ItemDelegate {
            width: languageBox.width
            text: languageBox.nameOf(modelData)
            highlighted: languageBox.highlightedIndex === index
        }
        onActivated: i18n.language = model[index]
    }

    Label { text: qsTr("Proxy") + translator.dynamic }
    CheckBox {
        id: proxyActive
        objectName: "proxyActive"
        text: qsTr("HTTP-Proxy verwenden") + translator.dynamic
        checked: panel.proxy.active
    }
    RowLayout {
        enabled: proxyActive.checked
        TextField {
            id: proxyHost
            objectName: "proxyHost"
            Layout.fillWidth: true
            placeholderText: qsTr("Proxy-Server") + translator.dynamic
            text: panel.proxy.hostName
        }
        TextField {
            id: proxyPort
            objectName: "proxyPort"
            Layout.preferredWidth: fontMetrics.height * 4
            placeholderText: qsTr("Port") + translator.dynamic
            validator: IntValidator { bottom: 1; top: 65535 }
            text: panel.proxy.port > 0 ? String(panel.proxy.port) : ""
        }
    }
    Button {
        objectName: "proxyApply"
        text: qsTr("Proxy übernehmen") + translator.dynamic
        onClicked: panel.proxy.use(proxyActive.checked, proxyHost.text, proxyPort.text)
    }

    // Every later start of this dataset opens on the view stored here.
    Label { text: qsTr("Startposition") + translator.dynamic }
    Button {
        objectName: "storeStartPosition"
        text: qsTr("Aktuelle Ansicht als Start speichern") + translator.dynamic
        enabled: panel.viewer !== null && panel.viewer !== undefined
        onClicked: {
            storedView.stored = panel.viewer.storeStartPosition()
            storedViewTimer.restart()
        }
    }
    // A short word of what the button did, gone after a few seconds.
    Label {
        id: storedView
        objectName: "startPositionStored"
        property bool stored: false
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: storedViewTimer.running
        font.italic: true
        text: (stored ? qsTr("Ansicht gespeichert: Das Programm startet hier.")
                      : qsTr("Die Ansicht konnte nicht gespeichert werden.")) + translator.dynamic
        Timer {
            id: storedViewTimer
            interval: 4000
        }
    }
    Label {
        objectName: "settingsSaveError"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: "#b00020"
        visible: text !== ""
        text: panel.settings ? panel.settings.saveError : ""
    }
    Item { Layout.fillHeight: true }

    FontMetrics { id: fontMetrics }
}
