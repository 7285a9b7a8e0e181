import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import "Texts.js" as Texts

// The community account: log in and out, upload the tracks not yet on the
// server, and live tracking with other members (invitations, the running
// session, who shows on the map).
ColumnLayout {
    id: panel
    objectName: "communityPanel"
    property var viewer
    readonly property var community: viewer ? viewer.community : null
    readonly property bool loggedIn: community !== null && community.loggedIn

    MultiLiveTracking {
        id: liveTracking
        objectName: "liveTracking"
        viewer: panel.loggedIn ? panel.viewer : null
    }

    Label {
        text: qsTr("Community") + translator.dynamic
        font.bold: true
    }

    // Log-in.
    ColumnLayout {
        Layout.fillWidth: true
        visible: !panel.loggedIn
        TextField {
            id: userField
            objectName: "communityUser"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: qsTr("Benutzername") + translator.dynamic
        }
        TextField {
            id: passwordField
            objectName: "communityPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: qsTr("Passwort") + translator.dynamic
            onAccepted: logInButton.clicked()
        }
        Button {
            id: logInButton
            objectName: "communityLogIn"
            text: qsTr("Anmelden") + translator.dynamic
            enabled: panel.community !== null && !panel.community.working && userField.text !== ""
                     && passwordField.text !== ""
            onClicked: {
                panel.community.logIn(userField.text, passwordField.text)
                passwordField.text = ""
            }
        }
    }
    Label {
        objectName: "communityStatus"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: panel.community === null ? ""
              : panel.community.working ? qsTr("Bitte warten ...") + translator.dynamic
              : panel.loggedIn ? qsTr("Angemeldet als %1").arg(panel.community.userName) + translator.dynamic
              : panel.community.errorString
    }

    // Tracks on the server.
    ColumnLayout {
        Layout.fillWidth: true
        visible: panel.loggedIn
        Button {
            objectName: "communityUpload"
            Layout.fillWidth: true
            text: qsTr("%n Tour(en) hochladen", "", panel.community ? panel.community.unsynchronisedTrackCount : 0) + translator.dynamic
            enabled: panel.community !== null && panel.community.unsynchronisedTrackCount > 0 && !panel.community.working
            onClicked: panel.community.uploadUnsynchronisedTracks()
        }
        Button {
            objectName: "communitySync"
            Layout.fillWidth: true
            text: qsTr("Abgleichen") + translator.dynamic
            enabled: panel.community !== null && !panel.community.working
            onClicked: panel.community.syncTracks()
        }
        Button {
            objectName: "communityLogOut"
            Layout.fillWidth: true
            text: qsTr("Abmelden") + translator.dynamic
            onClicked: panel.community.logOut()
        }
    }

    // Live tracking.
    ColumnLayout {
        Layout.fillWidth: true
        visible: panel.loggedIn
        Switch {
            objectName: "liveTrackingActive"
            text: qsTr("Live-Tracking") + translator.dynamic
            checked: liveTracking.active
            onToggled: liveTracking.active = checked
        }
        ColumnLayout {
            visible: liveTracking.active && liveTracking.inviteGroup !== null
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: liveTracking.inviteGroup ? qsTr("%1 lädt Sie in die Gruppe „%2“ ein") + translator.dynamic
                                                 .arg(liveTracking.inviteGroup.ownerName).arg(liveTracking.inviteGroup.name) : ""
            }
            RowLayout {
                Button { text: qsTr("Annehmen") + translator.dynamic; onClicked: liveTracking.acceptInvite() }
                Button { text: qsTr("Ablehnen") + translator.dynamic; onClicked: liveTracking.rejectInvite() }
            }
        }
        RowLayout {
            visible: liveTracking.active && liveTracking.currentGroup === null
            TextField {
                id: groupName
                objectName: "liveGroupName"
                Layout.fillWidth: true
                placeholderText: qsTr("Name der Gruppe") + translator.dynamic
            }
            Button {
                objectName: "liveGroupCreate"
                text: qsTr("Gruppe anlegen") + translator.dynamic
                enabled: !liveTracking.working
                onClicked: groupName.text === "" ? liveTracking.createGroup() : liveTracking.createGroup(groupName.text)
            }
        }
        ColumnLayout {
            visible: liveTracking.active && liveTracking.currentGroup !== null
            Label {
                objectName: "liveGroup"
                textFormat: Text.PlainText
                text: liveTracking.currentGroup ? qsTr("Gruppe: %1").arg(liveTracking.currentGroup.name) + translator.dynamic : ""
            }
            Repeater {
                model: liveTracking.currentGroup ? liveTracking.currentGroup.users : []
                delegate: CheckBox {
                    text: Texts.asWrittenInCheckBox(modelData.accepted ? modelData.userName : qsTr("%1 (eingeladen)").arg(modelData.userName) + translator.dynamic)
                    checked: modelData.displayMarker
                    onToggled: {
                        modelData.displayMarker = checked
                        modelData.displayTrack = checked
                    }
                }
            }
            RowLayout {
                TextField {
                    id: inviteName
                    objectName: "liveInviteName"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Mitglied einladen") + translator.dynamic
                }
                Button {
                    text: qsTr("Einladen") + translator.dynamic
                    enabled: liveTracking.isValidUserName(inviteName.text)
                    onClicked: {
                        liveTracking.inviteUser(liveTracking.currentGroup, inviteName.text)
                        inviteName.text = ""
                    }
                }
            }
            Button {
                objectName: "liveSessionEnd"
                text: qsTr("Sitzung beenden") + translator.dynamic
                onClicked: liveTracking.endSession()
            }
        }
    }
    Item { Layout.fillHeight: true }
}
