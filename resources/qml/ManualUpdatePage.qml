import QtQuick 2.15
import QtQuick.Controls 2.15

// This version may no longer be used: the user downloads a newer one and
// installs it by hand. The manual update document names an installer per
// dataset (<updates><update><config/><download/></update></updates>); the
// first whose config is this start's remote name (or, without one, its
// configuration file) is offered, else the general installer. An installer
// is only offered from the update server's own origins.
Rectangle {
    id: page
    color: "#1f3b4d"

    property string downloadUrl: manualUpdateDownloadUrl

    function originOf(url) {
        var match = /^([a-z][a-z0-9+.-]*):\/\/([^\/?#@]+)(?=[\/?#]|$)/i.exec(String(url))
        return match ? (match[1] + "://" + match[2]).toLowerCase() + "/" : ""
    }

    function trusted(url) {
        var origin = originOf(url)
        return origin !== "" && (origin === originOf(manualUpdateDownloadUrl) || origin === originOf(manualUpdateXmlUrl))
    }

    function textOf(element) {
        var text = ""
        for (var i = 0; i < element.childNodes.length; ++i) {
            var node = element.childNodes[i]
            if (node.nodeType === 3 || node.nodeType === 4)
                text += node.nodeValue
        }
        return text.trim()
    }

    function childElement(element, name) {
        for (var i = 0; i < element.childNodes.length; ++i) {
            var node = element.childNodes[i]
            if (node.nodeType === 1 && node.nodeName === name)
                return node
        }
        return null
    }

    function chooseDownload(document) {
        var wanted = remoteName !== "" ? remoteName : configurationFile
        var root = document ? document.documentElement : null
        if (!root || root.nodeName !== "updates")
            return ""
        for (var i = 0; i < root.childNodes.length; ++i) {
            var update = root.childNodes[i]
            if (update.nodeType !== 1 || update.nodeName !== "update")
                continue
            var config = childElement(update, "config")
            var download = childElement(update, "download")
            if (config && download && textOf(config) === wanted)
                return textOf(download)
        }
        return ""
    }

    function offer(url, why) {
        downloadUrl = url
        console.info("manual update: offering '" + url + "' (" + why + ")")
    }

    Component.onCompleted: {
        if (manualUpdateXmlUrl === "") {
            offer(manualUpdateDownloadUrl, "no update document")
            return
        }
        var request = new XMLHttpRequest()
        request.onreadystatechange = function() {
            if (request.readyState !== XMLHttpRequest.DONE)
                return
            var found = request.status === 200 ? chooseDownload(request.responseXML) : ""
            if (found === "")
                offer(manualUpdateDownloadUrl, "no matching update")
            else if (!trusted(found))
                offer(manualUpdateDownloadUrl, "refused the untrusted address '" + found + "'")
            else
                offer(found, "update for '" + (remoteName !== "" ? remoteName : configurationFile) + "'")
        }
        request.open("GET", manualUpdateXmlUrl)
        request.send()
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 40, 600)
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: qsTr("Eine neuere Version wird benötigt. Bitte laden Sie das Update herunter und installieren Sie es.")
            color: "white"
            font.pixelSize: 20
        }
        Button {
            objectName: "downloadButton"
            text: qsTr("Update herunterladen")
            enabled: page.downloadUrl !== ""
            onClicked: Qt.openUrlExternally(page.downloadUrl)
        }
        Label {
            objectName: "downloadAddress"
            width: parent.width
            wrapMode: Text.WrapAnywhere
            color: "white"
            text: page.downloadUrl
        }
    }

    Connections {
        target: mainWindow
        function onCloseRequested() { mainWindow.closeAfterDatasetRemoval(null) }
    }
}
