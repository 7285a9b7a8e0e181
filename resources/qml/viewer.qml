import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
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

    // The bottom of the input dispatcher stack: the mouse and the keyboard
    // move the camera through the navigation facade. Overlays push their
    // own dispatchers above it.
    //   left drag: pan;  right drag: turn about the ground ahead (sideways)
    //   and tilt (up and down);  middle drag: look around;  wheel: zoom;
    //   double click: fly there (left) or step back (right);
    //   arrow keys: pan (with Shift: turn and tilt);  + and -: zoom;  Page
    //   Up and Page Down: tilt;  N: north up.
    KorvaneInputDispatcher {
        id: navigationInput
        objectName: "navigationInput"
        viewer: terrainViewer
        interests: KorvaneInputDispatcher.TerrainLeftDrag | KorvaneInputDispatcher.TerrainRightDrag
                   | KorvaneInputDispatcher.TerrainLeftDoubleClick | KorvaneInputDispatcher.TerrainRightDoubleClick
                   | KorvaneInputDispatcher.MouseWheel | KorvaneInputDispatcher.KeyPress
        property point last
        property point lastRight

        // Radians of turn per pixel of a sideways right drag, degrees of
        // tilt per pixel of an upright one, and the zoom of one wheel notch.
        readonly property real turnPerPixel: 0.01
        readonly property real tiltPerPixel: 0.25
        readonly property real zoomPerNotch: 1.25
        // The distance a double click asks of its flight, as a double tap's.
        readonly property real doubleClickDistance: 100

        function navigation() { return terrainViewer.navigation || null }
        function center() { return Qt.point(terrainViewer.width / 2, terrainViewer.height / 2) }
        function tilt(nav, degrees) { nav.pitch = Math.max(0, Math.min(89, nav.pitch + degrees)) }
        function pan(nav, dx, dy) {
            var c = center()
            nav.submitDragGesture(c, Qt.point(c.x + dx, c.y + dy))
        }

        onTerrainLeftPressed: function(event, coordinate) { last = event.position }
        onTerrainLeftMoved: function(event, coordinate) {
            var nav = navigation()
            if (nav)
                nav.submitDragGesture(last, event.position)
            last = event.position
        }
        onTerrainRightPressed: function(event, coordinate) { lastRight = event.position }
        onTerrainRightMoved: function(event, coordinate) {
            var nav = navigation()
            var p = event.position
            if (nav) {
                if (p.x !== lastRight.x)
                    nav.submitRotateGesture(center(), (lastRight.x - p.x) * turnPerPixel)
                if (p.y !== lastRight.y)
                    tilt(nav, (lastRight.y - p.y) * tiltPerPixel)
            }
            lastRight = p
        }
        onTerrainLeftDoubleClicked: function(event, coordinate) {
            var nav = navigation()
            if (nav)
                nav.flyTo(Qt.point(event.position.x, event.position.y), doubleClickDistance)
        }
        onTerrainRightDoubleClicked: function(event, coordinate) {
            var nav = navigation()
            if (nav)
                nav.submitZoom(event.position, 0.5)
        }
        onMouseWheelMoved: function(event, coordinate) {
            var nav = navigation()
            var notches = event.angleDelta.y / 120
            if (nav && notches !== 0)
                nav.submitZoom(event.position, Math.pow(zoomPerNotch, notches))
        }
        onKeyPressed: function(event, coordinate) {
            var nav = navigation()
            if (!nav)
                return
            var step = Math.max(20, Math.min(terrainViewer.width, terrainViewer.height) / 8)
            var turn = (event.modifiers & Qt.ShiftModifier) !== 0
            switch (event.key) {
            case Qt.Key_Left:
                if (turn) nav.submitRotateGesture(center(), 0.15); else pan(nav, step, 0)
                break
            case Qt.Key_Right:
                if (turn) nav.submitRotateGesture(center(), -0.15); else pan(nav, -step, 0)
                break
            case Qt.Key_Up:
                if (turn) tilt(nav, 5); else pan(nav, 0, step)
                break
            case Qt.Key_Down:
                if (turn) tilt(nav, -5); else pan(nav, 0, -step)
                break
            case Qt.Key_Plus:
            case Qt.Key_Equal:
                nav.submitZoom(center(), zoomPerNotch)
                break
            case Qt.Key_Minus:
            case Qt.Key_Underscore:
                nav.submitZoom(center(), 1 / zoomPerNotch)
                break
            case Qt.Key_PageUp:
                tilt(nav, 5)
                break
            case Qt.Key_PageDown:
                tilt(nav, -5)
                break
            case Qt.Key_N:
                terrainViewer.turnNorth()
                break
            default:
                // Left to the overlays and the window.
                event.ignore()
            }
        }
        // After the viewer: the activation acts on the viewer it finds.
        Component.onCompleted: active = true
    }

    // The view keeps the keyboard, so that its keys work after any gesture:
    // a click on a button, a slider or a closed list hands the keys back
    // once the control is let go (taken while it is held, the control would
    // lose its click). Only text being edited and open popups (a list's
    // choices, a question) keep them while they have them.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { keysBack.restart() }
    }
    Connections {
        target: terrainViewer
        function onDatasetReadyChanged() { keysBack.restart() }
    }
    Timer {
        id: keysBack
        interval: 200
        onTriggered: page.keepKeysForView()
    }
    function editsText(item) { return ("cursorPosition" in item) && ("selectByMouse" in item) && !item.readOnly }
    function inPopup(item) {
        for (var p = item; p; p = p.parent)
            if (p === page.Overlay.overlay)
                return true
        return false
    }
    function keepKeysForView() {
        var w = page.Window.window
        if (!w || !terrainViewer.datasetReady)
            return
        var item = w.activeFocusItem
        if (item === terrainViewer)
            return
        if (item && (editsText(item) || inPopup(item)))
            return
        // Held, or its choices open: asked again until let go.
        if (item && (item.pressed === true || (item.popup && item.popup.visible === true))) {
            keysBack.restart()
            return
        }
        terrainViewer.forceActiveFocus()
    }

    // The middle button never reaches the dispatchers: this area, which
    // takes only that button, turns its drag into looking around.
    MouseArea {
        id: lookAround
        objectName: "lookAround"
        anchors.fill: terrainViewer
        enabled: terrainViewer.datasetReady
        acceptedButtons: Qt.MiddleButton
        property point last
        onPressed: { last = Qt.point(mouse.x, mouse.y); terrainViewer.forceActiveFocus() }
        onPositionChanged: {
            var nav = terrainViewer.navigation
            var p = Qt.point(mouse.x, mouse.y)
            if (nav)
                nav.submitTwoFingerDragGesture(last, p)
            last = p
        }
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
                // An empty entry in its place, so that the viewer's pop of
                // this overlay takes nothing else with it.
                stack.push(emptyOverlay)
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
            // The viewer keeps the hover over the view from it (a control
            // takes every hover over what it covers).
            objectName: "overlayStack"
        }
        Component {
            id: emptyOverlay
            Item {}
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
        googleAnalytics.startFromConfiguration(config && config.settings ? config.settings.analytics : undefined,
                                               terrainViewer.settings ? terrainViewer.settings.clientId : "")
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
        // Without a session stop() answers stopped at once.
        function onCloseRequested() { googleAnalytics.stop() }
    }

    Connections {
        target: googleAnalytics
        function onStopped() { page.closeAfterDatasetRemoval() }
    }
}
