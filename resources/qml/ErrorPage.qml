import QtQuick 2.15

// Something went wrong that the user cannot fix here: say what.
MessagePage {
    heading: qsTr("Ein Fehler ist aufgetreten") + translator.dynamic
    textName: "errorText"
    text: mainWindow.errorString
}
