#pragma once
// How the geo bridge types reach the engine through the viewer object a page
// handed them (a QML item implementing the viewer seam). An engine counts as
// present only while the viewer's dataset is ready: before that the engine's
// accessors would block the GUI thread until its start-up ends.
//
// Threads: the GUI thread only.

class GeoProcessingAPI;
class KorvaneApplication;
class NavigationAPI;
class QObject;
class ShapeDatabaseAPI;
class GeographyAPI;

namespace qmlbridge {

class BridgeViewer;

// The seam behind a viewer object; null for null or any other object.
BridgeViewer* bridgeViewer(QObject* viewer);
// The viewer's engine while its dataset is ready, else null.
KorvaneApplication* readyApplication(QObject* viewer);
KorvaneApplication* readyApplication(BridgeViewer* viewer);

// The services of a ready engine; null without one, and null (not an
// exception) for a service the engine does not offer.
GeoProcessingAPI* geoProcessingOf(KorvaneApplication* application);
NavigationAPI* navigationOf(KorvaneApplication* application);
ShapeDatabaseAPI* shapeDatabaseOf(KorvaneApplication* application);
GeographyAPI* geographyOf(KorvaneApplication* application);

// Asks a viewer that is a QML item for a new frame.
void requestRepaint(QObject* viewer);

} // namespace qmlbridge
