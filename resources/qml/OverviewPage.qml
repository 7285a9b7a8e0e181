import QtQuick 2.15

// No map was named to start: maps are started from the web browser.
MessagePage {
    heading: "3D Altiplex Viewer 2"
    headingSize: 28
    text: qsTr("Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: "
               + "Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.") + translator.dynamic
}
