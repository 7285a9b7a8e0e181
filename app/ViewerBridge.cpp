#include "app/ViewerBridge.h"

#include "app/BridgeLinkTargets.h"
#include "app/DeepsearchStart.h"
#include "app/ViewerInput.h"
#include "app/ViewerRegionButtons.h"
#include "bridge/community/Community.h"
#include "bridge/core/BridgeViewer.h"
#include "bridge/core/Internationalization.h"
#include "bridge/core/Network.h"
#include "bridge/core/Settings.h"
#include "bridge/core/Style.h"
#include "bridge/core/WorkerThread.h"
#include "bridge/geo/Navigation.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/tracks/Track.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/layers/ShapeLayerAPI.h"
#include "partner/DeepsearchManager.h"
#include "partner/OverlayPointChooser.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <exception>
#include <vector>

namespace {

// The shapes' scale update reads every renderable of the viewer's tracks
// through this, without knowing the tracks library.
class ViewerTrackRenderables : public qmlbridge::TrackRenderables {
public:
  explicit ViewerTrackRenderables(const qmlbridge::TrackManager* tracks) : m_tracks(tracks) {}
  std::vector<ShapeRenderableID> trackRenderableIds() const override {
    std::vector<ShapeRenderableID> ids;
    for (const qmlbridge::Track* track : m_tracks->tracksContainer())
      ids.insert(ids.end(), track->renderableIds().begin(), track->renderableIds().end());
    return ids;
  }

private:
  const qmlbridge::TrackManager* m_tracks;
};

// A connection to a slot the receiver keeps to itself is made by name: a
// renamed slot shows here, at the viewer's start, instead of nowhere.
void expectConnected(const QMetaObject::Connection& connection, const char* what) {
  if (!connection)
    LOG_ERROR("viewer: " << what << " not connected");
}

} // namespace

ViewerBridge::ViewerBridge(qmlbridge::BridgeViewer& viewer, ViewerInput& input)
    : m_viewer(viewer), m_item(viewer.viewerObject()), m_styles(std::make_unique<qmlbridge::Styles>()) {
  m_settings = new qmlbridge::Settings(m_item);
  m_internationalization = qmlbridge::createSubsystemInterface<qmlbridge::Internationalization>(viewer);
  m_network = qmlbridge::createSubsystemInterface<qmlbridge::Network>(viewer);
  m_navigation = qmlbridge::createSubsystemInterface<qmlbridge::Navigation>(viewer);
  m_dynamicRegions = qmlbridge::createSubsystemInterface<qmlbridge::DynamicRegions>(viewer);
  m_regionButtons = std::make_unique<ViewerRegionButtons>(viewer, *m_item, [this] { emit regionsChanged(); });
  m_shapeDatabase = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
  connect(m_network, &qmlbridge::Network::firstStreamingStarted, m_shapeDatabase,
          &qmlbridge::ShapeDatabase::requestShapeTree);
  connect(m_internationalization, &qmlbridge::Internationalization::languageChanged, m_shapeDatabase,
          &qmlbridge::ShapeDatabase::retranslate);
  // After the regions: at attach the tracks find the region list filled.
  m_community = qmlbridge::createSubsystemInterface<qmlbridge::Community>(viewer);
  m_trackRenderables = std::make_unique<ViewerTrackRenderables>(m_community);
  m_shapeDatabase->setTrackRenderables(m_trackRenderables.get());
  m_linkTargets = std::make_unique<BridgeLinkTargets>(m_dynamicRegions, m_community);
  connectRegions();
  followCamera();
  // Shapes answer a pick before tracks do.
  input.addRenderableResolver([this](quint64 id) -> qmlbridge::KorvaneEntity* {
    return m_shapeDatabase ? m_shapeDatabase->resolveRenderable(id) : nullptr;
  });
  input.addRenderableResolver([this](quint64 id) -> qmlbridge::KorvaneEntity* {
    return m_community ? m_community->resolveTrack(id) : nullptr;
  });
  m_worker = std::make_unique<qmlbridge::WorkerThread>();
  m_worker->start(QThread::InheritPriority);
}

ViewerBridge::~ViewerBridge() { deleteObjects(); }

void ViewerBridge::connectRegions() {
  connect(m_dynamicRegions, &qmlbridge::DynamicRegions::regionActivated, m_network, &qmlbridge::Network::restart);
  // A region change loads the places anew, with their drawing off: the
  // layers switched on draw theirs again, before the tree below is made.
  connect(m_dynamicRegions, &qmlbridge::DynamicRegions::regionActivated, this, [this] {
    const std::shared_ptr<KorvaneApplication> application = m_viewer.getKorvaneApplication();
    try {
      if (ShapeLayerAPI* layers = application ? application->getShapeLayerAPI() : nullptr)
        layers->recreateLayerToShapetreeMappings();
    } catch (const std::exception&) {
      // An engine without layers draws what its places service decides.
    }
  });
  // The shape tree follows the new region; the old region's shapes go at
  // once, with the engine's objects they read.
  connect(m_dynamicRegions, &qmlbridge::DynamicRegions::regionActivated, m_shapeDatabase,
          &qmlbridge::ShapeDatabase::replaceShapeTree);
  // Queued from the regions' worker thread: relevancy and renderables follow
  // the new region on the GUI thread.
  expectConnected(connect(m_dynamicRegions, SIGNAL(regionActivated(qmlbridge::DynamicRegion*)), m_community,
                          SLOT(processRegionActivation(qmlbridge::DynamicRegion*))),
                  "the tracks' region activation");
}

void ViewerBridge::followCamera() {
  // Queued copies of the render thread's camera, also when the scene graph
  // draws on the GUI thread. The database keeps its camera slot to itself.
  expectConnected(
      connect(this, SIGNAL(cameraDrawn(Camera)), m_shapeDatabase, SLOT(setCamera(Camera)), Qt::QueuedConnection),
      "the shapes' camera");
  // A track's new lines start at their normal size, far under a pixel wide
  // from afar, until the scale update sees them.
  connect(m_community, &qmlbridge::TrackManager::trackRenderablesChanged, this,
          &ViewerBridge::rescaleShapesAfterNextFrame);
  connect(this, &ViewerBridge::cameraDrawn, this, [this] {
    if (!m_rescaleAfterFrame || !m_shapeDatabase)
      return;
    m_rescaleAfterFrame = false;
    m_shapeDatabase->triggerShapeScaleUpdate();
  });
}

void ViewerBridge::rescaleShapesAfterNextFrame() {
  m_rescaleAfterFrame = true;
  emit frameWanted();
}

void ViewerBridge::startPartnerModule(const INIFile& configuration, QQmlEngine* engine) {
  // Each dataset brings its own service account; the last one's manager goes.
  if (m_deepsearch)
    m_deepsearch->deleteLater();
  m_deepsearch = startDeepsearch(configuration, m_viewer, m_item);
  if (!m_deepsearch)
    return;
  if (engine)
    engine->rootContext()->setContextProperty(QStringLiteral("deepsearch"), m_deepsearch);
  // Each frame's camera, copied from the render thread, moves the route
  // planner's items.
  connect(this, &ViewerBridge::cameraDrawn, m_deepsearch->overlayPointChooser(),
          &pistora::OverlayPointChooser::updatePositions, Qt::QueuedConnection);
}

pistora::DeepsearchManager* ViewerBridge::partnerModule() const { return m_deepsearch; }

void ViewerBridge::deleteObjects() {
  if (!m_settings)
    return;
  m_shapeDatabase->setTrackRenderables(nullptr);
  delete m_community;
  m_community = nullptr;
  m_regionButtons->deleteAll();
  delete m_dynamicRegions;
  m_dynamicRegions = nullptr;
  delete m_shapeDatabase;
  m_shapeDatabase = nullptr;
  delete m_network;
  m_network = nullptr;
  delete m_internationalization;
  m_internationalization = nullptr;
  delete m_settings;
  m_settings = nullptr;
}
