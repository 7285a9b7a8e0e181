import QtQuick 2.15
import QtQuick.Controls 2.15
import de.altiplex 1.0

// The update server could not be reached: try again, with or without the
// user's HTTP proxy.
Rectangle {
    color: "#1f3b4d"

    readonly property var proxy: QmlBridge.proxySettings

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 520)
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("Der Update-Server ist nicht erreichbar. Bitte prüfen Sie Ihre Internetverbindung "
                       + "und Ihre Proxy-Einstellungen.") + translator.dynamic
            color: "white"
            font.pixelSize: 20
        }
        Button {
            objectName: "retryButton"
            text: qsTr("Erneut versuchen") + translator.dynamic
            onClicked: mainWindow.restartUpdateCheck()
        }
        Button {
            objectName: "proxyOffButton"
            text: qsTr("Ohne Proxy verbinden") + translator.dynamic
            onClicked: {
                proxy.active = false
                proxy.save()
                proxy.apply()
                mainWindow.restartUpdateCheck()
            }
        }
        Row {
            spacing: 8
            TextField {
                id: proxyHost
                objectName: "proxyHost"
                width: 260
                placeholderText: qsTr("Proxy-Server") + translator.dynamic
                text: proxy.hostName
            }
            TextField {
                id: proxyPort
                objectName: "proxyPort"
                width: 90
                placeholderText: qsTr("Port") + translator.dynamic
                text: proxy.port
                validator: IntValidator { bottom: 1; top: 65535 }
            }
        }
        Button {
            objectName: "proxyOnButton"
            text: qsTr("Über Proxy verbinden") + translator.dynamic
            enabled: proxyHost.text.length > 0 && proxyPort.acceptableInput
            onClicked: {
                if (proxy.use(true, proxyHost.text, proxyPort.text))
                    mainWindow.restartUpdateCheck()
            }
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
