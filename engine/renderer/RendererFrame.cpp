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
#include "engine/tracks/TrackLineQueue.h"
#include "engine/tracks/TrackManagerAPI.h"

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
  std::atomic_store(&m_trackLines, trackManager ? trackManager->frameLines() : nullptr);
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
  if (!m_stageList.isGLContextInitialized()) {
    LOG_ERROR("Failed condition: m_ActiveRenderStageList.isGLContextInitialized()");
    return false;
  }
  m_redrawRequested.exchange(false);
  ++m_frames;
  if (!m_pendingSkyStyle.empty() && m_skyBoxStage) {
    if (!m_skyBoxStage->changeTextureStyle(m_pendingSkyStyle))
      LOG_WARNING(10, "Could not change the sky box style to " << m_pendingSkyStyle);
    m_pendingSkyStyle.clear();
  }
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
  m_stageList.update(camera, m_renderingOptions);
  updateClipPlanes(camera);
  m_stageList.render(camera, 0);
  m_renderManager->endFrame();
  std::pair<float, float> progress(0, 0);
  if (m_stageList.enabled && m_stageList.onReportProgress(progress) && progress.second > 0)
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
  const bool reported = m_stageList.getNearFarPlaneDistances(stagesNear, stagesFar);
  float nearDistance = 0, farDistance = 0;
  clipPlanes(reported, stagesNear, stagesFar, m_terrainStage && m_terrainStage->is2DMapRenderingEnabled(),
             m_minNearPlane, nearDistance, farDistance);
  camera.setDistanceRange(nearDistance, farDistance);
}

float RenderStageKorvaneRenderer::getProgress() const {
  std::pair<float, float> progress(0, 0);
  if (!m_stageList.enabled || !m_stageList.onReportProgress(progress))
    return 1.0f;
  if (progress.second <= 0) {
    LOG_WARNING(50, "calling getProgress while total progress is 0");
    return 1.0f;
  }
  return std::min(1.0f, std::max(0.0f, progress.first / progress.second));
}

bool RenderStageKorvaneRenderer::getNeedsStreaming() const {
  if (!m_terrainStage)
    return false;
  for (unsigned i = 0; i < m_terrainStage->getTerrainCount(); ++i) {
    const Terrain* terrain = m_terrainStage->getTerrain(static_cast<int>(i));
    if (terrain->getDataset() && terrain->getDataset()->needsStreaming())
      return true;
  }
  return false;
}

bool RenderStageKorvaneRenderer::redrawRequested() const {
  if (!m_stageList.enabled)
    return false;
  bool wanted = false;
  if (m_terrainStage && m_terrainStage->renderingNeedsRefinement())
    wanted = true;
  else if (const ShapeRenderStage* shapes = m_shapes.stage())
    wanted = shapes->redrawRequested();
  std::pair<float, float> progress(0, 0);
  if (m_stageList.onReportProgress(progress) && progress.second > progress.first)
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
  if (!m_userPositionMarkerEnabled || !m_geography)
    return false;
  const std::shared_ptr<const NavigationAPI::UserView> user = m_navigation->getUserView();
  Vector3<double> p;
  if (!m_geography->transformWGS84ToCartesian(user->position, user->height, p))
    return true;
  const double moved = (p - m_lastUserPosition).length();
  Camera camera = m_navigation->getCameraView()->camera();
  const double distance = (camera.getPosition() - p).length();
  double a = 0, b = 0;
  camera.getPixelProjection(a, b, distance);
  const double s = std::max({a, b, 0.001});
  if (moved >= 0.5 / s) {
    m_lastUserPosition = p;
    return true;
  }
  return false;
}

void RenderStageKorvaneRenderer::enableUserPositionMarker(bool on) {
  if (on == m_userPositionMarkerEnabled)
    return;
  m_userPositionMarkerEnabled = on;
  m_lastUserPosition = Vector3<double>(0, 0, 0);
}

void RenderStageKorvaneRenderer::updateUserPosition() {
  if (!m_userPosDirGizmo)
    return;
  const std::shared_ptr<const NavigationAPI::UserView> user = m_navigation->getUserView();
  const GeodCoordT<double> position = user->position;
  if (position.lat < -90 || position.lat > 90 || position.lon < -180 || position.lon > 180) {
    m_userPosDirGizmo->setEnabled(false);
    return;
  }
  m_userPosDirGizmo->setEnabled(isUserPositionMarkerEnabled());
  m_userPosDirGizmo->setBearing(std::max(user->heading, 0.0f));
  // Navigation read the ground under the position when it came, so the
  // frame waits on no lock of the height field.
  double height = user->onGround ? user->height + 4.0 : user->height;
  if (is2DMapRenderingEnabled())
    height = 4.0;
  m_userPosDirGizmo->setOrigin(position, height);
}

bool RenderStageKorvaneRenderer::renderDepth(unsigned x, unsigned y, float& depth) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  return m_terrainStage && inFrameState(m_renderManager, [&] {
           return m_terrainStage->readZBuffer(static_cast<int>(x), static_cast<int>(y), depth);
         });
}

TerrainCoordinates RenderStageKorvaneRenderer::getTerrainCoordinates(int x, int y, ShapeRenderableID markerMs) {
  TerrainCoordinates result;
  const Camera camera = m_navigation->getCamera();
  float depth = 0;
  std::unique_lock<FrameMutex> frame(m_frameMutex);
  if (!m_terrainStage || m_terrainStage->getTerrainCount() == 0 ||
      !inFrameState(m_renderManager, [&] { return m_terrainStage->readZBuffer(x, y, depth); }))
    return result;
  const Vector3<double> ray = camera.getViewRay(x, y);
  const Vector3<double> point = camera.getPosition() + ray * static_cast<double>(depth);
  const GeodCoordT<double> geodetic = m_terrainStage->getTerrain(0)->getDatum().toGeodetic(point);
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
  if (!m_terrainStage || m_terrainStage->getTerrainCount() == 0)
    return 0.0;
  // The published camera: navigation's lock is not taken inside the frame's,
  // which navigation's depth reads take inside its own.
  double height = 0;
  m_terrainStage->getTerrain(0)->getDatum().toGeodetic(m_navigation->getCameraView()->camera().getPosition(),
                                                       height);
  return height;
}

void RenderStageKorvaneRenderer::setTerrainBrightnessCorrection(bool on) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  if (!m_terrainStage)
    return;
  for (unsigned i = 0; i < m_terrainStage->getTerrainCount(); ++i)
    m_terrainStage->getTerrain(static_cast<int>(i))->setBrightnessCorrection(on);
}

void RenderStageKorvaneRenderer::enable2DMapRendering(bool on) {
  {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    if (m_terrainStage)
      m_terrainStage->enable2DMapRendering(on);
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
  return m_terrainStage && m_terrainStage->is2DMapRenderingEnabled();
}

void RenderStageKorvaneRenderer::applyCompass() {
  if (!m_compass.stage())
    return;
  m_compass.apply(m_navigation->getCameraView()->heading());
}

void RenderStageKorvaneRenderer::enableCompass(bool on) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_compass.enable(on);
  applyCompass();
}

void RenderStageKorvaneRenderer::setCompassPosition(unsigned int x, unsigned int y, unsigned int width,
                                                    unsigned int height) {
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  m_compass.setPosition(x, y, width, height);
  applyCompass();
}
