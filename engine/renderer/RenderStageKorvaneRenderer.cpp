// Construction, configuration, display and region reactions, GL set-up and
// the streaming switches of the renderer service.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/threading/Base.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/renderer/RendererAdapters.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"
#include "engine/stages/CompassRenderStage.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/stage/Terrain.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

using korvaneGL::gl;

namespace {
// The mean of the two DPI values over 160: 160 by 160 gives 1.0, 320 by 320 gives 2.0. A display
// that leaves x and y untouched gives 0.
float pixelScaleOf(const DisplayInformationAPI& display) {
  float x = 0, y = 0;
  display.getDPI(x, y);
  return (x + y) / 320.0f;
}
} // namespace

// The initialisers read the members, since the parameters have been moved from by then. m_stages
// and m_frameMutex are declared after m_regions and so are not yet constructed when it is made:
// only references to them may be bound there, nothing may be called on them. The callbacks capture
// this, so the held objects must not outlive the renderer.
RenderStageKorvaneRenderer::RenderStageKorvaneRenderer(
    std::shared_ptr<AssetLoaderAPI> assetLoader, std::shared_ptr<LegacyCollisionAPI> collision,
    std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<DisplayInformationAPI> displayInformation,
    std::shared_ptr<GeographyAPI> geography, std::shared_ptr<NavigationAPI> navigation,
    std::shared_ptr<GeoProcessingAPI> geoProcessing, std::function<RenderManager*()> contextRenderManager)
    : m_assetLoader(std::move(assetLoader)), m_collision(std::move(collision)),
      m_configuration(std::move(configuration)), m_displayInformation(std::move(displayInformation)),
      m_geography(std::move(geography)), m_navigation(std::move(navigation)),
      m_geoProcessing(std::move(geoProcessing)), m_contextRenderManager(std::move(contextRenderManager)),
      m_regions(m_displayInformation, m_configuration, m_stages, m_frameMutex, [this] { requestRedraw(); }),
      m_screenshots([this] { return m_configuration->getPaths().getTemporaryDataPath().string(); }),
      m_markers(m_assetLoader, m_configuration, 1.0f, [this] { requestRedraw(); }), m_shapes(m_geoProcessing),
      m_userMarker(Vector4<float>(1, 1, 1, 1)) {
  // Only these four services are required here. The asset loader, collision, geography and
  // geo-processing services are not tested, and initialize skips a null collision service.
  if (!m_configuration || !m_displayInformation || !m_navigation || !m_contextRenderManager)
    throw std::runtime_error("Failed to initialize RenderStageKorvaneRenderer");
  // The four slots capture this. Their connections are scoped ones, which disconnect when the
  // renderer's members are destroyed. They are made before initialize, which may itself change
  // whether connections are allowed.
  m_resolutionConnection = m_displayInformation->connectResolutionChangeSlot(
      [this](unsigned int width, unsigned int height) { onResolutionChange(width, height); });
  m_orientationConnection = m_displayInformation->connectOrientationChangeSlot(
      [this](DisplayInformationAPI::DisplayOrientation o) { onOrientationChange(o); });
  m_connectionsAllowedConnection =
      m_displayInformation->connectConnectionsAllowedChangeSlot([this](bool on) { onConnectionsAllowedChange(on); });
  m_streamingAllowedConnection =
      m_displayInformation->connectStreamingAllowedChangeSlot([this](bool on) { onStreamingAllowedChange(on); });
  const INIFile& ini = settings();
  m_userMarker.setColor(ini.get(SETTING_USER_POSITION_MARKER_COLOR));
  m_dpiScale = pixelScaleOf(*m_displayInformation);
  // The markers were constructed with a scale of 1.0, before the display had been asked.
  m_markers.setPixelScale(m_dpiScale);
  Base::init();
  m_shapes.setMinimumIconHeightFactor(ini.get(SETTING_MINIMUM_ICON_HEIGHT_FACTOR));
  // Both makers take the frame lock themselves, and that lock is a plain one, so they must not be
  // called by a thread already holding it. The first makes a new stage at each call. The second
  // makes the shapefile stage only when there is none yet, so a repeated call answers the stage
  // already held.
  m_shapes.setStageMakers({[this] {
                             std::lock_guard<FrameMutex> frame(m_frameMutex);
                             return newShapeRenderStageLocked();
                           },
                           [this] {
                             std::lock_guard<FrameMutex> frame(m_frameMutex);
                             if (!m_stages.shapefile())
                               initializeShapeRenderStage();
                             return m_stages.shapefile();
                           }});
  // On false, initialize has already logged the cause and run cleanup. It has to, because the
  // destructor does not run for an object whose constructor throws.
  if (!initialize())
    throw std::runtime_error("Failed to initialize RenderStageKorvaneRenderer");
  m_navigation->setFOV(ini.get(SETTING_VERTICAL_FOV));
  // Set-up can ask for redraws through the callbacks given to the regions and the markers; the
  // finished service starts with none pending.
  m_redrawRequested.store(false);
  // A renderer its provider keeps to the end of the process must not stream
  // (nor read its settings) while the statics go.
  process_exit::stopAtExit(this, [this] { stopThreads(); });
}

RenderStageKorvaneRenderer::~RenderStageKorvaneRenderer() {
  // First of all, so that the exit handler cannot call stopThreads on a renderer that is being
  // taken down.
  process_exit::cancel(this);
  cleanup();
  // The hide timer is joined, never left to write into a freed renderer.
  m_markers.stopTimer();
}

INIFile& RenderStageKorvaneRenderer::settings() const { return m_configuration->getConfiguration(); }

// The cast to the exact interface comes before the conversion to void*: RegionConnections has two
// bases, which can lie at different addresses, and the caller can only cast back to the type it
// asked for. The objects belong to the renderer and live as long as it does. An unknown type gives
// null.
void* RenderStageKorvaneRenderer::facet(const std::type_info& type) {
  if (type == typeid(RegionConnectionSink))
    return static_cast<RegionConnectionSink*>(&m_regions);
  if (type == typeid(OfflineSubTreeAPI))
    return static_cast<OfflineSubTreeAPI*>(&m_regions);
  if (type == typeid(ShapeRenderStageHost))
    return static_cast<ShapeRenderStageHost*>(&m_shapes);
  return nullptr;
}

// Also run at process exit through the handler the constructor registers. Unlike cleanup it drops
// no stages and does not take the frame lock itself.
void RenderStageKorvaneRenderer::stopThreads() {
  m_regions.collections().shutdown();
  m_markers.stopTimer();
}

void RenderStageKorvaneRenderer::hackyNetworkShutdown() { m_regions.collections().disconnectMain(); }

// Only an exception makes this answer false. The steps' own bool answers are not looked at, so the
// stages are still set up when initializeNetwork reports that a collection did not open.
bool RenderStageKorvaneRenderer::initialize() {
  try {
    const INIFile& ini = settings();
    m_defaultRegionName = ini.get(SETTING_DEFAULT_REGIONNAME);
    m_regions.setDefaultRegionName(m_defaultRegionName);
    m_renderingOptions.setFromINI(ini);
    m_minNearPlane = ini.get(SETTING_MIN_NEAR_PLANE);
    // The dataset may switch the network off, never on for a program
    // started without it.
    m_displayInformation->connectionsAllowed(m_displayInformation->connectionsAllowed() &&
                                             ini.get(SETTING_NETWORK_ACTIVE));
    // Before the stages, because the LOD-mesh renderer takes over a dataset of the main
    // collection.
    m_regions.initializeNetwork(ini);
    if (m_collision)
      m_collision->delayedInit();
    initializeSkyboxRenderStage();
    initializeTerrainRenderStage();
    initializeLODMeshRenderStage();
    initializeShapeRenderStage();
    {
      // initializeNewShapeRenderStage expects the frame lock held. The block gives it back before
      // the next steps.
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      initializeNewShapeRenderStage();
    }
    initializeGizmoRenderStage();
    initializeCompassRenderStage();
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR(e.what());
  } catch (...) {
    LOG_ERROR("Unknown exception caught.");
  }
  // Reached only from the two handlers; it takes down whatever the steps before the exception had
  // made.
  cleanup();
  return false;
}

// Takes ownership of all collections, then destroys them in step with the stages that use their
// data: terrain first, then the main collection's data, the LOD-mesh renderer, the main collection
// itself, the remaining stages and last the regions' collections.
void RenderStageKorvaneRenderer::cleanup() {
  // Out of the lists first: nothing reaches them while they go below.
  RegionCollections::Taken collections = m_regions.collections().takeAll();
  // Taken only after takeAll has returned, which keeps to the lock order: the collections' own
  // lock comes before the frame lock.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stages.unlistAll();
  m_stages.dropTerrain();
  RegionCollections::destroyMainData(collections.main, collections.mainData);
  // The LOD-mesh renderer takes the main collection's LOD-mesh dataset with
  // it, which may hold the collection's protocol: both go before the
  // collection and its disk cache.
  const bool lodMeshDatasetTaken = m_stages.dropLODMesh();
  // The flag tells destroy whether the LOD-mesh dataset already went with its renderer, so that it
  // is not destroyed a second time. The regions' collections below pass false.
  RegionCollections::destroy(collections.main, lodMeshDatasetTaken);
  // The shapes and the markers let go of their stages before dropRest destroys them, so neither
  // keeps a dangling pointer.
  m_shapes.setStage(nullptr);
  m_markers.attach(nullptr);
  m_stages.dropRest();
  for (korvaneNet::NetworkCollectionManager* collection : collections.regions)
    RegionCollections::destroy(collection, false);
}

// ---- display ----

unsigned RenderStageKorvaneRenderer::orientationCode(DisplayInformationAPI::DisplayOrientation orientation) {
  // The mapping is a table, not a formula: 0 gives 3, 1 gives 1, 2 gives 0 and 3 gives 2. Any
  // other value gives 0, the same code as orientation 2.
  switch (static_cast<int>(orientation)) {
  case 0:
    return 3;
  case 1:
    return 1;
  case 2:
    return 0;
  case 3:
    return 2;
  default:
    return 0;
  }
}

// The new width and height are not used: what is passed on is the scale, worked out again from the
// display's DPI. The shape stage may be null and is then skipped.
void RenderStageKorvaneRenderer::onResolutionChange(unsigned int, unsigned int) {
  m_dpiScale = pixelScaleOf(*m_displayInformation);
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (ShapeRenderStage* shapes = m_shapes.stage())
    shapes->setPixelScale(m_dpiScale);
  m_userMarker.setPixelScale(m_dpiScale);
  m_markers.setPixelScale(m_dpiScale);
}

void RenderStageKorvaneRenderer::onOrientationChange(DisplayInformationAPI::DisplayOrientation orientation) {
  LOG_INFO(10, "Orientation changed to " << static_cast<int>(orientation));
  const unsigned code = orientationCode(orientation);
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (ShapeRenderStage* shapes = m_shapes.stage())
    shapes->setDisplayOrientation(code);
  m_userMarker.setDisplayOrientation(code);
  m_markers.setDisplayOrientation(code);
  m_stages.compass().setDisplayOrientation(code);
}

// Like the streaming slot below, this takes no frame lock: it touches only the collections, whose
// own lock must come first.
void RenderStageKorvaneRenderer::onConnectionsAllowedChange(bool allowed) {
  m_regions.collections().allowConnections(allowed);
}

void RenderStageKorvaneRenderer::onStreamingAllowedChange(bool allowed) {
  m_regions.collections().allowStreaming(allowed);
}

// ---- GL ----

void RenderStageKorvaneRenderer::initializeGLContext() {
  // The context must be current on the calling thread, since m_contextRenderManager answers the
  // manager of the current one. Its answer is used at once and must not be null.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_firstFrameAfterGLInit = true;
  m_renderManager = m_contextRenderManager();
  // Names of an earlier context mean nothing in this one.
  m_screenshots.forgetContext();
  unsigned int width = 0, height = 0;
  m_displayInformation->getResolution(width, height);
  m_renderManager->setViewport(0, 0, static_cast<int>(width), static_cast<int>(height), false);
  m_stages.initializeGLContext(m_renderManager);
  // The shape stage is reached through m_shapes and gets its context separately from the stage
  // set.
  if (ShapeRenderStage* shapes = m_shapes.stage())
    shapes->initializeGLContext(m_renderManager);
}

// The reverse of the set-up: the stages and the screenshots give up their GL resources while the
// render manager is still there, then the manager itself goes. Without an attached context the two
// manager steps are skipped.
void RenderStageKorvaneRenderer::deinitializeGLContext() {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stages.deinitializeGLContext();
  if (ShapeRenderStage* shapes = m_shapes.stage())
    shapes->deinitializeGLContext();
  if (m_renderManager)
    m_screenshots.release();
  if (m_renderManager)
    m_renderManager->deinitializeGLContext();
  m_renderManager = nullptr;
  // The stage list has its own pointer to the manager, which must not outlast the context.
  m_stages.list().setRenderManager(nullptr);
}

// Draws the stages once into the screenshot target at the display's resolution and answers what
// finish gives. Each failure before the drawing gives an empty string.
std::string RenderStageKorvaneRenderer::renderScreenshot() {
  // Without an attached context there is nothing to ask GL.
  if (!m_renderManager) {
    LOG_ERROR("Setup of the ScreenshotFBO failed!");
    return std::string();
  }
  auto& f = gl();
  // GL can hold several error flags and GetError clears one per call, so the loop drains them all;
  // old errors are then not taken for the screenshot's.
  while (f.GetError() != GL_NO_ERROR)
    LOG_WARNING(1, "GL_ERROR is set before screenshot");
  unsigned w = 0, h = 0;
  m_displayInformation->getResolution(w, h);
  // A zero width or height stops the test before begin is called.
  if (w == 0 || h == 0 || !m_screenshots.begin(w, h)) {
    LOG_ERROR("Setup of the ScreenshotFBO failed!");
    return std::string();
  }
  {
    // The stages draw with what the last frame left them; the frame lock
    // keeps other threads from changing them meanwhile.
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    // A copy: the clip planes set on it do not reach the navigation's camera.
    Camera camera = m_navigation->getCamera();
    updateClipPlanes(camera);
    // The window's viewport comes back for the next frame.
    GLint window[4] = {0, 0, 0, 0};
    f.GetIntegerv(GL_VIEWPORT, window);
    m_renderManager->setViewport(0, 0, static_cast<int>(w), static_cast<int>(h), true);
    m_renderManager->beginFrame();
    m_stages.list().render(camera, 0);
    m_renderManager->endFrame();
    m_renderManager->setViewport(window[0], window[1], window[2], window[3], true);
  }
  // Outside the block, so the frame lock is free again while the picture is finished.
  return m_screenshots.finish(w, h);
}

// ---- simple settings ----

float RenderStageKorvaneRenderer::getPixelError() const { return m_renderingOptions.m_pixelError; }

// The frame reads the options on the render thread.
void RenderStageKorvaneRenderer::setPixelError(float pixels) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_renderingOptions.m_pixelError = pixels;
}

float RenderStageKorvaneRenderer::getVerticalFoV() const {
  return static_cast<float>(m_navigation->getCamera().getFoV());
}

// The camera belongs to the navigation service, so the angle is changed on a copy that is handed
// back whole. getVerticalFoV reads it from there too, not from the rendering options.
void RenderStageKorvaneRenderer::setVerticalFoV(float degrees) {
  Camera camera = m_navigation->getCamera();
  camera.setFoV(degrees);
  m_navigation->setCamera(camera);
}

KorvaneRendererAPI::RenderFlags RenderStageKorvaneRenderer::getRenderFlags() const {
  return m_renderingOptions.getRenderFlags();
}

void RenderStageKorvaneRenderer::setRenderFlags(RenderFlags flags) {
  // As with the pixel error, a frame holds this lock throughout and so never sees the flags change
  // halfway.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_renderingOptions.setRenderFlags(flags);
}

std::string RenderStageKorvaneRenderer::getDefaultRegionName() const { return m_defaultRegionName; }

// ---- streaming switches ----

bool RenderStageKorvaneRenderer::enableNetworkStreaming() {
  // The streaming switches go straight to the collections and take no frame lock here.
  return m_regions.collections().startNetworkStreaming();
}

void RenderStageKorvaneRenderer::disableNetworkStreaming() { m_regions.collections().stopNetworkStreaming(); }

void RenderStageKorvaneRenderer::interruptConnections() { m_regions.collections().interruptConnections(); }
