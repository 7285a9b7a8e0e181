import QtQuick 2.15
import QtQuick.Controls 2.15

// This version may no longer be used: the user installs a newer one by hand.
Rectangle {
    color: "#1f3b4d"

    Label {
        anchors.centerIn: parent
        text: qsTr("Eine neuere Version wird benötigt. Bitte installieren Sie das Update.")
        color: "white"
        font.pixelSize: 20
    }
}
