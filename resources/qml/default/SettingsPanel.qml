import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// The viewer's settings: detail (pixel error), field of view, how positions
// are shown, the interface language and the HTTP proxy.
ColumnLayout {
    id: panel
    objectName: "settingsPanel"
    property var viewer
    readonly property var settings: viewer ? viewer.settings : null
    readonly property var proxy: QmlBridge.proxySettings

    Label {
        text: qsTr("Einstellungen")
        font.bold: true
    }

    Label { text: qsTr("Detailgrad (Pixelfehler: %1)").arg(panel.settings ? panel.settings.pixelError.toFixed(1) : "") }
    Slider {
        objectName: "pixelErrorSlider"
        Layout.fillWidth: true
        from: 1
        to: 16
        stepSize: 0.5
        value: panel.settings ? panel.settings.pixelError : 1
        onMoved: panel.settings.pixelError = value
    }

    Label { text: qsTr("Blickwinkel: %1°").arg(panel.settings ? Math.round(panel.settings.cameraFoV) : "") }
    Slider {
        objectName: "fovSlider"
        Layout.fillWidth: true
        from: panel.settings ? panel.settings.minCameraFoV : 10
        to: panel.settings ? panel.settings.maxCameraFoV : 90
        stepSize: panel.settings ? panel.settings.cameraFoVStep : 1
        value: panel.settings ? panel.settings.cameraFoV : 45
        onMoved: panel.settings.cameraFoV = value
    }

    Label { text: qsTr("Positionsanzeige") }
    ComboBox {
        objectName: "positionFormat"
        Layout.fillWidth: true
        model: [qsTr("Grad"), qsTr("Grad, Minuten"), qsTr("Grad, Minuten, Sekunden"), qsTr("UTM")]
        currentIndex: panel.settings ? panel.settings.positionFormat : 0
        onActivated: panel.settings.positionFormat = index
    }
    ComboBox {
        objectName: "positionType"
        Layout.fillWidth: true
        model: [qsTr("Keine Position"), qsTr("Position der Kamera"), qsTr("Position unter dem Mauszeiger")]
        currentIndex: panel.settings ? panel.settings.positionType : 2
        onActivated: panel.settings.positionType = index
    }

    Label {
        text: qsTr("Sprache")
        visible: languageBox.count > 1
    }
    ComboBox {
        id: languageBox
        objectName: "language"
        Layout.fillWidth: true
        visible: count > 1
        readonly property var i18n: panel.viewer ? panel.viewer.internationalization : null
        model: i18n ? i18n.languages : []
        currentIndex: i18n ? i18n.languages.indexOf(i18n.language) : -1
        onActivated: i18n.language = model[index]
    }

    Label { text: qsTr("Proxy") }
    CheckBox {
        id: proxyActive
        objectName: "proxyActive"
        text: qsTr("HTTP-Proxy verwenden")
        checked: panel.proxy.active
    }
    RowLayout {
        enabled: proxyActive.checked
        TextField {
            id: proxyHost
            objectName: "proxyHost"
            Layout.fillWidth: true
            placeholderText: qsTr("Proxy-Server")
            text: panel.proxy.hostName
        }
        TextField {
            id: proxyPort
            objectName: "proxyPort"
            Layout.preferredWidth: fontMetrics.height * 4
            placeholderText: qsTr("Port")
            validator: IntValidator { bottom: 1; top: 65535 }
            text: panel.proxy.port > 0 ? String(panel.proxy.port) : ""
        }
    }
    Button {
        objectName: "proxyApply"
        text: qsTr("Proxy übernehmen")
        onClicked: {
            panel.proxy.hostName = proxyHost.text
            panel.proxy.port = proxyPort.text === "" ? 0 : parseInt(proxyPort.text)
            panel.proxy.active = proxyActive.checked
            panel.proxy.save()
            panel.proxy.apply()
        }
    }
    Item { Layout.fillHeight: true }

    FontMetrics { id: fontMetrics }
}
