import QtQuick 2.15

// The viewer could not open the dataset. Another start with a link takes
// this window's place.
MessagePage {
    heading: qsTr("Die Karte konnte nicht geöffnet werden") + translator.dynamic
    text: qsTr("Die Daten der Karte sind unvollständig oder beschädigt. Bitte starten Sie die Karte erneut "
               + "aus dem Webbrowser.") + translator.dynamic
}
