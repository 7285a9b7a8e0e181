// The renderer's frame and the queries around it: clip planes, progress,
// the redraw decision, depth and terrain coordinates under a pixel, the
// camera height, the 2D switch, the compass and the user's own marker.
//
// Inside a frame the track lines' queue lock is taken and let go before the
// shape stage's; the track manager is never called. The user's position,
// heading and track, the camera, the compass heading and the camera's change
// flag come from the views navigation publishes, read without its lock.
// Still a locked read: the height field's shared reader lock under the
// user's marker, so that the marker follows rasters that regions add and
// remove.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/NavigationCameraView.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/stages/CompassRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"
#include "engine/terrain/dataset/DispatchTerrainDataset.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/drawing/TrackLineQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using korvaneGL::gl;

namespace {
// Depth is read outside the frame, after stages that leave direct GL state
// (front faces, blending) for the next frame's start to reset: the read
// runs in the state a frame starts with.
template <typename F> bool inFrameState(RenderManager* manager, F read) {
  if (!manager)
    return false;
  manager->beginFrame();
  const bool result = read();
  manager->endFrame();
  return result;
}
} // namespace

void RenderStageKorvaneRenderer::setTrackManager(TrackManagerAPI* trackManager) {
  std::atomic_store(&m_trackLines, trackManager ? trackManager->lines().frameLines() : nullptr);
  m_trackManager.store(trackManager);
}

void RenderStageKorvaneRenderer::beginSynchronization() { m_frameMutex.lock(); }

void RenderStageKorvaneRenderer::endSynchronization() { m_frameMutex.unlock(); }

bool RenderStageKorvaneRenderer::render() {
  if (m_firstFrameAfterGLInit) {
    // The first frames after the context arrives fill the node trees.
    m_firstFrameAfterGLInit = false;
    for (int i = 0; i < 5; ++i) {
      render();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  try {
    // Before the GL checks: track lines reach the shape stage even while no
    // context is attached. Only the queue and the stage are touched here.
    std::size_t left = 0;
    const std::shared_ptr<TrackLineQueue> lines = std::atomic_load(&m_trackLines);
    if (lines && m_shapes.stage())
      left = lines->drain(*this);
    const bool again = renderFrame();
    if (left == 0)
      return again;
    m_redrawRequested.store(true);
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("Caught std::exception \"" << e.what() << " \" during render!");
  } catch (...) {
    LOG_ERROR("Caught exception during render!");
  }
  return false;
}

bool RenderStageKorvaneRenderer::renderFrame() {
  if (!m_renderManager) {
    LOG_ERROR("Render called without initialized GL context.");
    return false;
  }
  if (!m_stages.list().isGLContextInitialized()) {
    LOG_ERROR("Failed condition: m_ActiveRenderStageList.isGLContextInitialized()");
    return false;
  }
  m_redrawRequested.exchange(false);
  ++m_frames;
  m_stages.applySkyStyle();
  m_renderManager->beginFrame();
  auto& f = gl();
  f.DepthMask(GL_TRUE);
  f.ClearColor(0, 0, 1, 1);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Camera camera = m_navigation->getCameraView()->camera();
  updateUserTrack();
  applyCompass();
  updateUserPosition();
  m_markers.applyTerrainHeightMarker();
  RenderStageList& list = m_stages.list();
  list.update(camera, m_renderingOptions);
  updateClipPlanes(camera);
  list.render(camera, 0);
  m_renderManager->endFrame();
  std::pair<float, float> progress(0, 0);
  if (list.enabled && list.onReportProgress(progress) && progress.second > 0)
    LOG_INFO(10, "Progressive rendering percentage: " << progress.first * 100 / progress.second << " / "
                                                      << progress.first << " of " << progress.second);
  return redrawRequested();
}

void RenderStageKorvaneRenderer::clipPlanes(bool reported, float stagesNear, float stagesFar, bool in2D,
                                            float minNearPlane, float& nearDistance, float& farDistance) {
  if (!reported) {
    nearDistance = 1;
    farDistance = 10000;
    return;
  }
  if (in2D) {
    stagesNear = stagesNear - 500 > 5 ? stagesNear - 500 : 5;
    stagesFar = stagesFar + 100;
  }
  const float a = std::max(minNearPlane, stagesNear);
  nearDistance = std::min(a / 1.01f, std::max(a - 1, 0.5f));
  farDistance = std::max(stagesFar + 1, 1.01f * stagesFar);
  // The minimum near plane may lie beyond everything the stages hold: the
  // far plane then follows it, so that the frustum never turns inside out.
  farDistance = std::max(farDistance, 1.01f * nearDistance);
}

void RenderStageKorvaneRenderer::updateClipPlanes(Camera& camera) {
  float stagesNear = 0, stagesFar = 0;
  const bool reported = m_stages.list().getNearFarPlaneDistances(stagesNear, stagesFar);
  float nearDistance = 0, farDistance = 0;
  clipPlanes(reported, stagesNear, stagesFar, m_stages.in2D(), m_minNearPlane, nearDistance, farDistance);
  camera.setDistanceRange(nearDistance, farDistance);
}

float RenderStageKorvaneRenderer::getProgress() const {
  std::pair<float, float> progress(0, 0);
  const RenderStageList& list = m_stages.list();
  if (!list.enabled || !list.onReportProgress(progress))
    return 1.0f;
  if (progress.second <= 0) {
    LOG_WARNING(50, "calling getProgress while total progress is 0");
    return 1.0f;
  }
  return std::min(1.0f, std::max(0.0f, progress.first / progress.second));
}

bool RenderStageKorvaneRenderer::getNeedsStreaming() const {
  const TerrainRenderStage* terrains = m_stages.terrain();
  if (!terrains)
    return false;
  for (unsigned i = 0; i < terrains->getTerrainCount(); ++i) {
    const Terrain* terrain = terrains->getTerrain(static_cast<int>(i));
    if (terrain->getDataset() && terrain->getDataset()->needsStreaming())
      return true;
  }
  return false;
}

bool RenderStageKorvaneRenderer::redrawRequested() const {
  const RenderStageList& list = m_stages.list();
  if (!list.enabled)
    return false;
  bool wanted = false;
  if (m_stages.terrain() && m_stages.terrain()->renderingNeedsRefinement())
    wanted = true;
  else if (const ShapeRenderStage* shapes = m_shapes.stage())
    wanted = shapes->redrawRequested();
  std::pair<float, float> progress(0, 0);
  if (list.onReportProgress(progress) && progress.second > progress.first)
    wanted = true;
  if (m_redrawRequested.load())
    return true;
  if (hasUserPositionChanged() || wanted)
    return true;
  if (m_navigation->takeCameraChange())
    return true;
  return m_markers.terrainHeightMarkerChanges();
}

void RenderStageKorvaneRenderer::requestRedraw() {
  // Only the first request wakes the viewer: the frame it brings clears the
  // flag as it starts, and a request after that wakes it once more.
  if (m_redrawRequested.exchange(true))
    return;
  std::lock_guard<std::mutex> lock(m_redrawListenerMutex);
  if (m_redrawListener)
    m_redrawListener();
}

void RenderStageKorvaneRenderer::setRedrawListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(m_redrawListenerMutex);
  m_redrawListener = std::move(listener);
  // A request made before anyone listened still wants its frame.
  if (m_redrawListener && m_redrawRequested.load())
    m_redrawListener();
}

bool RenderStageKorvaneRenderer::hasUserPositionChanged() const {
  if (!m_userMarker.enabled() || !m_geography)
    return false;
  const std::shared_ptr<const NavigationAPI::UserView> user = m_navigation->getUserView();
  Vector3<double> p;
  if (!m_geography->transformWGS84ToCartesian(user->position, user->height, p))
    return true;
  Camera camera = m_navigation->getCameraView()->camera();
  const double distance = (camera.getPosition() - p).length();
  double a = 0, b = 0;
  camera.getPixelProjection(a, b, distance);
  return m_userMarker.takeMove(p, std::max({a, b, 0.001}));
}

void RenderStageKorvaneRenderer::enableUserPositionMarker(bool on) { m_userMarker.enable(on); }

void RenderStageKorvaneRenderer::updateUserPosition() {
  const std::shared_ptr<const NavigationAPI::UserView> user = m_navigation->getUserView();
  // Navigation read the ground under the position when it came, so the
  // frame waits on no lock of the height field.
  double height = user->onGround ? user->height + 4.0 : user->height;
  if (is2DMapRenderingEnabled())
    height = 4.0;
  m_userMarker.follow(user->position, user->heading, height);
}

bool RenderStageKorvaneRenderer::renderDepth(unsigned x, unsigned y, float& depth) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  TerrainRenderStage* terrains = m_stages.terrain();
  return terrains && inFrameState(m_renderManager, [&] {
           return terrains->readZBuffer(static_cast<int>(x), static_cast<int>(y), depth);
         });
}

TerrainCoordinates RenderStageKorvaneRenderer::getTerrainCoordinates(int x, int y, ShapeRenderableID markerMs) {
  TerrainCoordinates result;
  const Camera camera = m_navigation->getCamera();
  float depth = 0;
  std::unique_lock<FrameMutex> frame(m_frameMutex);
  const Terrain* first = m_stages.firstTerrain();
  if (!first || !inFrameState(m_renderManager, [&] { return m_stages.terrain()->readZBuffer(x, y, depth); }))
    return result;
  const Vector3<double> ray = camera.getViewRay(x, y);
  const Vector3<double> point = camera.getPosition() + ray * static_cast<double>(depth);
  const GeodCoordT<double> geodetic = first->getDatum().toGeodetic(point);
  // The rest needs no stage: the height field's lock is never taken under
  // the frame lock.
  frame.unlock();
  result.latitude = geodetic.lat;
  result.longitude = geodetic.lon;
  unsigned zone = 0;
  if (m_geography)
    m_geography->transformGeodeticToUTM(geodetic.lat, geodetic.lon, result.utmEasting, result.utmNorthing, zone);
  result.utmZone = zone;
  const GeodCoordT<float> at(static_cast<float>(geodetic.lat), static_cast<float>(geodetic.lon));
  const IsoFieldAPI* field = m_collision ? m_collision->getHeightField() : nullptr;
  if (field)
    result.height = field->getHeightAt(at, 0, ISO_BILINEAR, true);
  if (markerMs != 0)
    setTerrainHeightMarker(at, nullptr, markerMs);
  return result;
}

double RenderStageKorvaneRenderer::getCameraHeight() const {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  // Without a terrain there is no datum to measure against.
  const Terrain* first = m_stages.firstTerrain();
  if (!first)
    return 0.0;
  // The published camera: navigation's lock is not taken inside the frame's,
  // which navigation's depth reads take inside its own.
  double height = 0;
  first->getDatum().toGeodetic(m_navigation->getCameraView()->camera().getPosition(), height);
  return height;
}

void RenderStageKorvaneRenderer::setTerrainBrightnessCorrection(bool on) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  TerrainRenderStage* terrains = m_stages.terrain();
  if (!terrains)
    return;
  for (unsigned i = 0; i < terrains->getTerrainCount(); ++i)
    terrains->getTerrain(static_cast<int>(i))->setBrightnessCorrection(on);
}

void RenderStageKorvaneRenderer::enable2DMapRendering(bool on) {
  {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    if (TerrainRenderStage* terrains = m_stages.terrain())
      terrains->enable2DMapRendering(on);
    if (ShapeRenderStage* shapes = m_shapes.stage())
      shapes->enable2DMapRendering(on);
  }
  m_navigation->enable2DNavigation(on);
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  for (const auto& marker : m_markers.positions()) {
    const GeodCoordT<float> position(marker.second);
    m_markers.place(marker.first, GeodCoordT<double>(position.lat, position.lon), markerHeight(position, 0.0));
  }
}

bool RenderStageKorvaneRenderer::is2DMapRenderingEnabled() const {
  return m_stages.in2D();
}

void RenderStageKorvaneRenderer::applyCompass() {
  RendererCompass& compass = m_stages.compass();
  if (!compass.stage())
    return;
  compass.apply(m_navigation->getCameraView()->heading());
}

void RenderStageKorvaneRenderer::enableCompass(bool on) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stages.compass().enable(on);
  applyCompass();
}

void RenderStageKorvaneRenderer::setCompassPosition(unsigned int x, unsigned int y, unsigned int width,
                                                    unsigned int height) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_stages.compass().setPosition(x, y, width, height);
  applyCompass();
}
