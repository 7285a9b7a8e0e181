import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0

// The streaming state as a colour and a word; a click switches streaming
// off, or on again.
Button {
    id: badge
    objectName: "networkBadge"
    property var network: null
    readonly property int streamingState: network ? network.state : Network.InActive

    function word(state) {
        switch (state) {
        case Network.Offline: return qsTr("offline")
        case Network.Connecting: return qsTr("connecting")
        case Network.Online: return qsTr("online")
        case Network.Error: return qsTr("error")
        default: return qsTr("inactive")
        }
    }
    function colour(state) {
        switch (state) {
        case Network.Offline: return "#757575"
        case Network.Connecting: return "#f0a000"
        case Network.Online: return "#2e9d3a"
        case Network.Error: return "#d32f2f"
        default: return "#bdbdbd"
        }
    }

    text: word(streamingState) + translator.dynamic
    enabled: network !== null && streamingState !== Network.InActive
    flat: true
    padding: 4
    contentItem: RowLayout {
        spacing: 6
        Rectangle {
            objectName: "networkBadgeLight"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: badgeLabel.implicitHeight * 0.7
            implicitHeight: implicitWidth
            radius: width / 2
            color: badge.colour(badge.streamingState)
        }
        Label {
            id: badgeLabel
            text: badge.text
            color: badge.colour(badge.streamingState)
        }
    }
    onClicked: network.toggle()
}
