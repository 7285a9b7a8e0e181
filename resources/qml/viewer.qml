import QtQuick 2.15
import QtQuick.Controls 2.15
import de.altiplex 1.0

// The terrain viewer page: the engine's picture fills it; the interface
// overlays stack above it.
Item {
    id: page

    TerrainViewer {
        id: terrainViewer
        objectName: "terrainViewer"
        anchors.fill: parent
        datasetPath: mainWindow.datasetPath
        enabled: datasetReady
        uiConfig: UiConfig { source: mainWindow.uiConfigUrl }
        onDisplayNameChanged: mainWindow.subTitle = displayName
        onInitializationError: mainWindow.setDatasetErrorPage()
    }

    // The bottom of the input dispatcher stack: a left drag moves the camera
    // through the navigation facade. Overlays push their own
    // dispatchers above it.
    KorvaneInputDispatcher {
        id: navigationInput
        objectName: "navigationInput"
        viewer: terrainViewer
        interests: KorvaneInputDispatcher.TerrainLeftDrag
        property point last

        function navigation() { return terrainViewer.navigation || null }

        onTerrainLeftPressed: function(event, coordinate) { last = event.position }
        onTerrainLeftMoved: function(event, coordinate) {
            var nav = navigation()
            if (nav)
                nav.submitDragGesture(last, event.position)
            last = event.position
        }
        // After the viewer: the activation acts on the viewer it finds.
        Component.onCompleted: active = true
    }

    // The interface overlays. The viewer pushes entries of the form
    // { item: url, properties: { name: value, ... } } and pops them.
    Item {
        id: stackView
        objectName: "stackView"
        anchors.fill: parent
        property alias depth: stack.depth

        function push(entry) {
            if (!entry || !entry.item)
                return
            var component = Qt.createComponent(entry.item)
            if (component.status === Component.Error) {
                console.warn("viewer: overlay " + entry.item + " not loaded: " + component.errorString())
                return
            }
            stack.push(component, entry.properties || {})
        }
        // The stack view keeps its last item on a pop: the last goes by clearing.
        function pop(unused) {
            if (stack.depth > 1)
                stack.pop()
            else
                stack.clear()
        }
        function clear() { stack.clear() }

        StackView {
            id: stack
            anchors.fill: parent
        }
    }

    GoogleAnalytics {
        id: googleAnalytics
        objectName: "googleAnalytics"
        screen: {
            var regions = terrainViewer.dynamicRegions
            var region = regions ? regions.currentRegion : null
            return region ? "region " + region.internalName : "no region"
        }
    }

    // A session once the dataset's interface configuration names the
    // analytics property and the user's settings know their client.
    function startAnalytics() {
        var config = terrainViewer.uiConfig
        var analytics = config && config.settings ? config.settings.analytics : undefined
        var client = terrainViewer.settings ? terrainViewer.settings.clientId : ""
        if (googleAnalytics.active || !analytics || !client)
            return
        googleAnalytics.start(client, String(analytics.trackingId), String(analytics.appName))
    }
    Component.onCompleted: startAnalytics()
    Connections {
        target: terrainViewer.uiConfig
        function onChanged() { page.startAnalytics() }
    }
    Connections {
        target: terrainViewer.settings
        function onClientIdChanged() { page.startAnalytics() }
    }

    // Closing waits for the engine to leave the render thread: the window
    // closes once the viewer reports its dataset removed.
    function closeAfterDatasetRemoval() {
        mainWindow.closeAfterDatasetRemoval(terrainViewer)
        terrainViewer.datasetPath = undefined
    }

    Connections {
        target: mainWindow
        function onCloseRequested() {
            if (googleAnalytics.active)
                googleAnalytics.stop()
            else
                page.closeAfterDatasetRemoval()
        }
    }

    Connections {
        target: googleAnalytics
        function onStopped() { page.closeAfterDatasetRemoval() }
    }
}
