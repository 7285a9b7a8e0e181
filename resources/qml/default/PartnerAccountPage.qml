import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex.pistora 1.0

// The partner account: log in and out, who is logged in, and why a log-in
// failed, each in one line. What a person typed stays in the fields when a
// log-in fails; only a log-in that succeeded empties the password.
ColumnLayout {
    id: page
    objectName: "partnerAccountPage"
    property var viewer
    property var deepsearch: null
    property var marks
    property bool shown: false
    readonly property bool loggedIn: deepsearch !== null && deepsearch.user !== null
    // A log-in was asked for and has not yet ended.
    property bool waiting: false
    // Why the last log-in failed (the manager's LogInFailure), 0 for none.
    property int failure: 0

    function logIn() {
        if (!deepsearch || userField.text === "" || passwordField.text === "")
            return
        failure = 0
        waiting = true
        deepsearch.logIn(userField.text, passwordField.text)
    }

    Connections {
        target: page.deepsearch
        // The manager's signal of a log-in shares its name with its
        // property; the user's change says the same.
        function onUserChanged() {
            if (page.deepsearch.user === null)
                return
            page.waiting = false
            page.failure = 0
            passwordField.text = ""
        }
        function onLogInFailed() {
            page.waiting = false
            page.failure = page.deepsearch.logInFailure
        }
    }

    Label {
        objectName: "partnerUser"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        visible: page.loggedIn
        text: {
            if (!page.loggedIn || !page.deepsearch.user)
                return ""
            var user = page.deepsearch.user
            var name = user.fullName.trim() !== "" ? user.fullName.trim() : user.email
            return qsTr("Angemeldet als %1").arg(name) + translator.dynamic
        }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        visible: page.loggedIn && page.deepsearch.user !== null && page.deepsearch.user.email !== ""
        text: page.loggedIn && page.deepsearch.user ? page.deepsearch.user.email : ""
    }
    Button {
        objectName: "partnerLogOut"
        visible: page.loggedIn
        text: qsTr("Abmelden") + translator.dynamic
        onClicked: page.deepsearch.logOut()
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: !page.loggedIn
        TextField {
            id: userField
            objectName: "partnerUserName"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: qsTr("Benutzername") + translator.dynamic
            onAccepted: passwordField.forceActiveFocus()
        }
        TextField {
            id: passwordField
            objectName: "partnerPassword"
            Layout.fillWidth: true
            selectByMouse: true
            echoMode: TextInput.Password
            placeholderText: qsTr("Passwort") + translator.dynamic
            onAccepted: page.logIn()
        }
        Button {
            objectName: "partnerLogIn"
            text: qsTr("Anmelden") + translator.dynamic
            enabled: page.deepsearch !== null && !page.waiting && userField.text !== "" && passwordField.text !== ""
                     && page.deepsearch.logInProblem === ""
            onClicked: page.logIn()
        }
    }

    // One line for what happens or went wrong.
    Label {
        objectName: "partnerLogInStatus"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        visible: text !== ""
        color: page.failure !== 0 || (page.deepsearch !== null && page.deepsearch.logInProblem !== "") ? "#b00020" : palette.text
        text: {
            if (page.deepsearch === null || page.loggedIn)
                return ""
            if (page.deepsearch.logInProblem !== "")
                return page.deepsearch.logInProblem
            if (page.waiting)
                return qsTr("Anmeldung läuft ...") + translator.dynamic
            switch (page.failure) {
            case DeepsearchManager.LogInRefused:
                return qsTr("Benutzername oder Passwort wurden nicht angenommen.") + translator.dynamic
            case DeepsearchManager.LogInUnreadable:
                return qsTr("Die Antwort der Anmeldung konnte nicht gelesen werden.") + translator.dynamic
            case DeepsearchManager.LogInUnreachable:
                return qsTr("Die Anmeldung ist nicht erreichbar. Sie wird in einer Minute wiederholt.") + translator.dynamic
            case DeepsearchManager.LogInOffline:
                return qsTr("Das Programm läuft offline: keine Anmeldung.") + translator.dynamic
            case DeepsearchManager.LogInNotPossible:
                return qsTr("Die Anmeldung ist nicht möglich.") + translator.dynamic
            }
            return ""
        }
    }
    Item { Layout.fillHeight: true }
}
