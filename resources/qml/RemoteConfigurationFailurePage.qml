import QtQuick 2.15

// The configuration of the requested map could not be downloaded.
MessagePage {
    heading: qsTr("Die Karte konnte nicht geladen werden") + translator.dynamic
    textName: "failureText"
    text: qsTr("Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie "
               + "Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.") + translator.dynamic
}
