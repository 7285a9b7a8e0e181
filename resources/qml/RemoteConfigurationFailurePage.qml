import QtQuick 2.15

// The configuration of the requested map could not be downloaded, or was
// not, since the program runs offline.
MessagePage {
    heading: qsTr("Die Karte konnte nicht geladen werden") + translator.dynamic
    textName: "failureText"
    text: (mainWindow.offline
           ? qsTr("Das Programm läuft offline und lädt keine Karte vom Server. Starten Sie es ohne --offline, "
                  + "um die Karte zu laden.")
           : qsTr("Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie "
                  + "Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.")) + translator.dynamic
}
