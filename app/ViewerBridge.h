#pragma once
// The viewer item's bridge objects, the QML services over its engine, and
// the wiring between them: the settings, the language, the network, the
// navigation, the dynamic regions with the region buttons, the shape
// database, the community account (which is also the track manager), the
// styles, the bridge's worker thread and a dataset's partner module.
// Streaming and language changes build the shape tree; a region activation
// restarts the network and takes the places and tracks to the new region;
// each drawn frame's camera reaches the shapes and the partner's route
// planner; new track lines rescale the shapes once a frame has drawn them.
// Picking asks the shapes first, then the tracks.
//
// The objects are the item's Qt children, made here in the order the item
// relies on and deleted here, while the item's members still live.
//
// Threads: the GUI thread; cameraDrawn is emitted on the render thread and
// reaches its receivers queued, and region activations arrive queued from
// the regions' worker thread.

#include "engine/render/Camera.h"

#include <QObject>
#include <QPointer>

#include <memory>

class INIFile;
class QQmlEngine;
class ViewerInput;
class ViewerLinkTargets;
class ViewerRegionButtons;

namespace pistora {
class DeepsearchManager;
}

namespace qmlbridge {
class BridgeViewer;
class Community;
class DynamicRegions;
class Internationalization;
class Navigation;
class Network;
class Settings;
class ShapeDatabase;
class ShapeDatabaseIndex;
class Styles;
class TrackRenderables;
class WorkerThread;
} // namespace qmlbridge

class ViewerBridge : public QObject {
  Q_OBJECT

public:
  // `viewer` makes and parents the objects; `input` takes their pick
  // resolvers. Both outlive this.
  ViewerBridge(qmlbridge::BridgeViewer& viewer, ViewerInput& input);
  ~ViewerBridge() override;
  ViewerBridge(const ViewerBridge&) = delete;
  ViewerBridge& operator=(const ViewerBridge&) = delete;

  // Deletes the objects: they reach back into the viewer as they go, so the
  // viewer calls this before its own members go. The shape database stops
  // reading the tracks before they go.
  void deleteObjects();

  qmlbridge::Settings* settings() const { return m_settings; }
  qmlbridge::Internationalization* internationalization() const { return m_internationalization; }
  qmlbridge::Network* network() const { return m_network; }
  // Made before the render part, which reads it.
  qmlbridge::Navigation* navigation() const { return m_navigation; }
  qmlbridge::DynamicRegions* dynamicRegions() const { return m_dynamicRegions; }
  qmlbridge::Community* community() const { return m_community; }
  qmlbridge::ShapeDatabase* shapeDatabase() const { return m_shapeDatabase; }
  ViewerRegionButtons& regionButtons() { return *m_regionButtons; }
  qmlbridge::Styles& styles() { return *m_styles; }
  ViewerLinkTargets& linkTargets() { return *m_linkTargets; }

  // When the dataset's configuration asks for the partner module: its
  // manager, published to QML as "deepsearch" and following the camera.
  // The previous dataset's manager goes.
  void startPartnerModule(const INIFile& configuration, QQmlEngine* engine);
  pistora::DeepsearchManager* partnerModule() const;

public slots:
  // Tracks have new lines: the shapes' scale update runs once the next
  // frame is drawn (it passes over lines not drawn yet).
  void rescaleShapesAfterNextFrame();

signals:
  // Render thread: the camera of each drawn frame (the viewer's own
  // signal, passed on).
  void cameraDrawn(const Camera& camera);
  // The region buttons were remade.
  void regionsChanged();
  // The viewer should draw a frame.
  void frameWanted();

private:
  void connectRegions();
  void followCamera();

  qmlbridge::BridgeViewer& m_viewer;
  QObject* m_item;
  std::unique_ptr<qmlbridge::Styles> m_styles;
  qmlbridge::Settings* m_settings = nullptr;
  qmlbridge::Internationalization* m_internationalization = nullptr;
  qmlbridge::Network* m_network = nullptr;
  qmlbridge::Navigation* m_navigation = nullptr;
  qmlbridge::DynamicRegions* m_dynamicRegions = nullptr;
  std::unique_ptr<ViewerRegionButtons> m_regionButtons;
  qmlbridge::ShapeDatabase* m_shapeDatabase = nullptr;
  qmlbridge::Community* m_community = nullptr;
  // What the shape database reads of the tracks; outlives the database.
  std::unique_ptr<qmlbridge::TrackRenderables> m_trackRenderables;
  std::unique_ptr<ViewerLinkTargets> m_linkTargets;
  // The partner module of the current dataset, when it asks for one.
  QPointer<pistora::DeepsearchManager> m_deepsearch;
  // Started at once; nothing in the viewer queues work on it.
  std::unique_ptr<qmlbridge::WorkerThread> m_worker;
  // Set by rescaleShapesAfterNextFrame, taken by the next drawn camera.
  bool m_rescaleAfterFrame = false;
};
