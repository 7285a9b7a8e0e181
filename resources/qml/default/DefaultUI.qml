import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import de.altiplex 1.0

// The interface over the 3D view: a column of tool buttons, the panel of
// the chosen tool beside it, the card of what the user picked, and the
// position and refinement at the bottom. Clicks outside the panels reach
// the terrain below. Which tools show comes from the dataset's interface
// configuration ("tools": Inactive hides one, Permanent opens it at start).
Item {
    id: ui
    objectName: "defaultUI"

    property var viewer: terrainViewer
    // The share of the current picture that is refined, 0..1.
    property real refinement: 0
    // The tool whose panel is open ("" for none).
    property string openTool: ""
    readonly property var toolSettings: {
        var settings = viewer && viewer.uiConfig ? viewer.uiConfig.settings : undefined
        return settings && settings.tools ? settings.tools : ({})
    }

    function toolState(name) {
        var word = toolSettings[name]
        if (word === undefined)
            return UiConfig.Expandable
        return viewer.uiConfig.parseToolState(String(word))
    }
    function toggleTool(name) { openTool = (openTool === name) ? "" : name }
    // A field or row of a panel that closed would keep the keyboard: keys
    // would go to it unseen instead of moving the view, and a field's
    // blinking cursor would ask for a new picture of the whole view at
    // every blink. The view takes the focus back. Run once the panels'
    // visibility has followed the change.
    onOpenToolChanged: Qt.callLater(ui.returnHiddenFocus)
    function returnHiddenFocus() {
        var focused = Window.activeFocusItem
        if (focused && !focused.visible && viewer)
            viewer.forceActiveFocus()
    }

    // What the card shows: the entity under a click, none after a click
    // beside everything. The viewer's picked entity follows the pointer
    // and every wheel turn; the card does not.
    property QtObject clickedEntity: null
    // Where open popups (the screenshot's question, a list's choices) live.
    readonly property Item overlay: Overlay.overlay

    Connections {
        target: ui.viewer
        function onRenderProgressUpdated(progress) { ui.refinement = progress }
        function onEntityLeftClicked() {
            // The sight tool takes clicks on the ground as its points.
            if (ui.openTool === "sight" && sightPanel.pickPoint(ui.viewer.cursorPosition))
                return
            ui.clickedEntity = ui.viewer.pickedEntity
        }
    }
    // A new region starts unrefined.
    Connections {
        target: ui.viewer ? ui.viewer.dynamicRegions : null
        function onCurrentRegionChanged() { ui.refinement = 0 }
    }

    readonly property var tools: [
        { name: "search", text: qsTr("Suche") + translator.dynamic },
        { name: "regions", text: qsTr("Regionen") + translator.dynamic },
        { name: "layers", text: qsTr("Ebenen") + translator.dynamic },
        { name: "tracks", text: qsTr("Touren") + translator.dynamic },
        { name: "community", text: qsTr("Community") + translator.dynamic },
        { name: "settings", text: qsTr("Einstellungen") + translator.dynamic },
        // Below the screenshot button: the tools that work on the terrain.
        { name: "sight", text: qsTr("Sichtlinie") + translator.dynamic, below: true },
        { name: "routes", text: qsTr("Routen") + translator.dynamic, below: true },
        { name: "follow", text: qsTr("Kamerafahrt") + translator.dynamic, below: true },
        // Only for a dataset that switches the partner module on.
        { name: "partner", text: qsTr("Partner") + translator.dynamic, below: true, partner: true }
    ]
    // The partner module, when the viewer publishes one.
    readonly property var partnerModule: typeof deepsearch === "undefined" ? null : deepsearch

    Component.onCompleted: {
        for (var i = 0; i < tools.length; ++i)
            if (toolState(tools[i].name) === UiConfig.Permanent) {
                openTool = tools[i].name
                break
            }
    }

    // A tool's button: a click opens its panel, the next one closes it, and
    // the button shows whether the panel is open. Every click counts: a
    // button takes the second click of a double click for no click at all,
    // which left a panel open under a button that no longer looked pressed.
    // The look follows the open tool through `highlighted`: a checked button
    // turns itself checkable and toggles on every release, which broke the
    // tie between the look and the panel.
    component ToolToggle: Button {
        property var tool
        objectName: "toolButton_" + tool.name
        visible: ui.toolState(tool.name) !== UiConfig.Inactive && (tool.partner !== true || ui.partnerModule !== null)
        Layout.fillWidth: true
        text: tool.text
        highlighted: ui.openTool === tool.name
        onClicked: ui.toggleTool(tool.name)
        onDoubleClicked: ui.toggleTool(tool.name)
    }

    // The tool buttons. Where the window is too low for all of them (a
    // small window at a large scale) the column scrolls under the wheel and
    // its scroll bar, so that every tool stays within reach above the
    // status bar.
    Pane {
        id: toolBar
        objectName: "toolBar"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 8
        opacity: 0.92
        padding: 4
        // A wheel turn over the column is the column's, also at its ends:
        // it never reaches the terrain below.
        wheelEnabled: true
        readonly property bool scrolls: toolColumn.implicitHeight > toolScroll.height + 0.5
        contentWidth: toolColumn.implicitWidth + (scrolls ? toolScrollBar.width : 0)
        height: Math.min(toolColumn.implicitHeight + topPadding + bottomPadding,
                         Math.max(0, statusBar.y - 2 * anchors.margins))
        Flickable {
            id: toolScroll
            objectName: "toolScroll"
            anchors.fill: parent
            clip: toolBar.scrolls
            contentWidth: width
            contentHeight: toolColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                id: toolScrollBar
                objectName: "toolScrollBar"
                policy: toolBar.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
        ColumnLayout {
            id: toolColumn
            width: toolScroll.width - (toolBar.scrolls ? toolScrollBar.width : 0)
            spacing: 2
            Repeater {
                model: ui.tools.filter(function(tool) { return !tool.below })
                delegate: ToolToggle { tool: modelData }
            }
            Button {
                id: screenshotButton
                objectName: "screenshotButton"
                Layout.fillWidth: true
                text: qsTr("Bildschirmfoto") + translator.dynamic
                onClicked: screenshot.take()
            }
            Repeater {
                model: ui.tools.filter(function(tool) { return tool.below === true })
                delegate: ToolToggle { tool: modelData }
            }
        }
        }
    }

    // The panel of the open tool.
    Pane {
        id: panel
        objectName: "toolPanel"
        visible: ui.openTool !== ""
        anchors.left: toolBar.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top
        anchors.margins: 8
        width: Math.min(ui.width * 0.45, fontMetrics.height * 24)
        opacity: 0.95
        // Keeps the panel's clicks and wheel turns from the terrain below.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel.accepted = true
        }
        Item {
            anchors.fill: parent
            // A place picked in these two is flown to in the open view.
            SearchPanel { anchors.fill: parent; visible: ui.openTool === "search"; viewer: ui.viewer; onPicked: ui.openTool = "" }
            RegionPanel { anchors.fill: parent; visible: ui.openTool === "regions"; viewer: ui.viewer; onPicked: ui.openTool = "" }
            LayerPanel { anchors.fill: parent; visible: ui.openTool === "layers"; viewer: ui.viewer }
            TracksPanel { anchors.fill: parent; visible: ui.openTool === "tracks"; viewer: ui.viewer }
            CommunityPanel { anchors.fill: parent; visible: ui.openTool === "community"; viewer: ui.viewer }
            SettingsPanel { anchors.fill: parent; visible: ui.openTool === "settings"; viewer: ui.viewer }
            SightPanel { id: sightPanel; anchors.fill: parent; visible: ui.openTool === "sight"; viewer: ui.viewer }
            RoutePanel { anchors.fill: parent; visible: ui.openTool === "routes"; viewer: ui.viewer }
            FollowPanel { anchors.fill: parent; visible: ui.openTool === "follow"; viewer: ui.viewer }
            Loader {
                anchors.fill: parent
                active: ui.partnerModule !== null
                visible: ui.openTool === "partner"
                sourceComponent: PartnerTool { viewer: ui.viewer; deepsearch: ui.partnerModule; onPicked: ui.openTool = "" }
            }
        }
    }

    PickCard {
        id: pickCard
        objectName: "pickCard"
        entity: ui.clickedEntity
        onClosed: ui.clickedEntity = null
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        width: Math.min(ui.width * 0.4, fontMetrics.height * 20)
    }

    // Escape closes the card, unless a popup is open: that one takes the key.
    Shortcut {
        sequence: "Escape"
        enabled: pickCard.shown && !screenshot.visible && (ui.overlay === null || ui.overlay.children.length === 0)
        onActivated: ui.clickedEntity = null
    }

    Screenshot {
        id: screenshot
        viewer: ui.viewer
    }

    // The position and the picture's refinement.
    Pane {
        id: statusBar
        objectName: "statusBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        padding: 4
        opacity: 0.9
        RowLayout {
            anchors.fill: parent
            PositionReadout {
                Layout.fillWidth: true
                viewer: ui.viewer
            }
            Label {
                objectName: "screenshotMessage"
                text: screenshot.message
                elide: Text.ElideMiddle
                Layout.maximumWidth: ui.width * 0.4
            }
            NetworkBadge { network: ui.viewer ? ui.viewer.network : null }
            ProgressBar {
                objectName: "refinementBar"
                from: 0
                to: 1
                value: ui.refinement
                visible: ui.refinement < 1
                Layout.preferredWidth: fontMetrics.height * 6
            }
        }
    }

    FontMetrics { id: fontMetrics }
}
