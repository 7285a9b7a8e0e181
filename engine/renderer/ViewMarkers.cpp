/*
 * Keeps a map of named gizmos plus one terrain height gizmo, and hands them to the attached stage.
 * Gizmos are built with m_mutex free, because make() locks it itself, and are then published under
 * it. The timer thread touches no gizmo: it clears an atomic flag, which
 * applyTerrainHeightMarker() later copies to the gizmo. Each timer remembers the generation it was
 * started with, so raising the counter cancels it. Where both are needed, m_threadMutex is taken
 * before m_timerMutex.
 */
#include "engine/renderer/ViewMarkers.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"

#include <chrono>

ViewMarkers::ViewMarkers(std::shared_ptr<AssetLoaderAPI> assets, std::shared_ptr<ConfigurationAPI> configuration,
                         float pixelScale, std::function<void()> hidden)
    : m_assets(std::move(assets)), m_configuration(std::move(configuration)), m_hidden(std::move(hidden)),
      m_pixelScale(pixelScale) {}

ViewMarkers::~ViewMarkers() {
  // The hide timer is joined, never left to write into freed markers.
  stopTimer();
}

ViewMarkers::Style ViewMarkers::style() const {
  const INIFile& ini = m_configuration->getConfiguration();
  return {ini.get(SETTING_USER_POSITION_MARKER_SIZE), ini.get(SETTING_USER_POSITION_MARKER_MIN_SIZE),
          ini.get(SETTING_USER_POSITION_MARKER_ICON)};
}

// The marker and whether its icon loaded (one that did not is never drawn).
std::pair<std::shared_ptr<UserPositionGizmo>, bool> ViewMarkers::make() const {
  const Style s = style();
  float scale = 1.0f;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    scale = m_pixelScale;
  }
  // Only the minimum size follows the pixel scale: a scale of 2 and a minimum of 16 give 32, while
  // the size is passed as configured.
  auto marker = std::make_shared<UserPositionGizmo>(s.size, scale * s.minimumSize);
  const bool loaded = m_assets && marker->init(m_assets, s.icon);
  return {marker, loaded};
}

void ViewMarkers::attach(GizmoRenderStage* stage) {
  // With a null stage this stays null, so the stage and the terrain height marker are cleared
  // together below.
  std::shared_ptr<UserPositionGizmo> marker;
  if (stage) {
    bool loaded = false;
    std::tie(marker, loaded) = make();
    marker->setColor(m_configuration->getConfiguration().get(SETTING_TERRAIN_HEIGHT_MARKER_COLOR));
    if (loaded)
      stage->add(marker);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stage = stage;
  m_terrainHeightMarker = marker;
}

void ViewMarkers::setPixelScale(float scale) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pixelScale = scale;
  // There is no marker before the first attach() or after attaching null; the stored scale then
  // reaches the next one through make().
  if (m_terrainHeightMarker)
    m_terrainHeightMarker->setPixelScale(scale);
}

void ViewMarkers::setDisplayOrientation(unsigned code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_terrainHeightMarker)
    m_terrainHeightMarker->setDisplayOrientation(code);
}

// ---- named markers ----

bool ViewMarkers::add(const std::string& name, const Vector4<float>* color) {
  {
    // This first look spares a taken name the loading of an icon. The lock must end before make(),
    // which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto existing = m_markers.find(name);
    if (existing != m_markers.end()) {
      if (color)
        existing->second->setColor(*color);
      return false;
    }
  }
  auto made = make();
  std::shared_ptr<UserPositionGizmo> marker = made.first;
  if (made.second)
    marker->setEnabled(true);
  if (color)
    marker->setColor(*color);
  GizmoRenderStage* stage = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Made by another caller meanwhile: that one stays.
    if (!m_markers.emplace(name, marker).second) {
      if (color)
        m_markers[name]->setColor(*color);
      return false;
    }
    // The pointer is copied under the lock so that the stage can be called after it is released.
    stage = m_stage;
  }
  // A marker whose icon failed to load still keeps its name in the map and can be placed or
  // enabled, but no stage receives it.
  if (made.second && stage)
    stage->add(marker);
  return true;
}

bool ViewMarkers::remove(const std::string& name) {
  std::shared_ptr<UserPositionGizmo> marker;
  GizmoRenderStage* stage = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto existing = m_markers.find(name);
    if (existing == m_markers.end())
      return false;
    // This reference keeps the gizmo alive past the erase, until the stage has let go of it.
    marker = existing->second;
    stage = m_stage;
    m_markers.erase(existing);
  }
  if (stage)
    stage->remove(marker);
  return true;
}

bool ViewMarkers::enable(const std::string& name, bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto existing = m_markers.find(name);
  if (existing == m_markers.end())
    return false;
  existing->second->setEnabled(on);
  return true;
}

bool ViewMarkers::isEnabled(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto existing = m_markers.find(name);
  return existing != m_markers.end() && existing->second->isEnabled();
}

bool ViewMarkers::place(const std::string& name, const GeodCoordT<double>& position, double height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto existing = m_markers.find(name);
  if (existing == m_markers.end())
    return false;
  existing->second->setOrigin(position, height);
  return true;
}

std::shared_ptr<UserPositionGizmo> ViewMarkers::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto existing = m_markers.find(name);
  return existing == m_markers.end() ? nullptr : existing->second;
}

std::vector<std::pair<std::string, GeodCoordT<double>>> ViewMarkers::positions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::pair<std::string, GeodCoordT<double>>> result;
  for (const auto& marker : m_markers) {
    const GeoReferencedFrame& origin = marker.second->getFrame();
    // Receives the height from the conversion and is dropped, as only the coordinate is returned.
    double height = 0;
    result.emplace_back(marker.first, origin.getDatum().toGeodetic(origin.getCartesianOrigin(), height));
  }
  return result;
}

// ---- the terrain height marker ----

void ViewMarkers::showTerrainHeightMarker(const GeodCoordT<double>& position, double height,
                                          unsigned long long durationMs) {
  // The old timer has to be joined before the flag is set below; one just running out could
  // otherwise clear the flag of the new marker.
  stopTimer();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terrainHeightMarker) {
      m_terrainHeightMarker->setOrigin(position, height);
      m_terrainHeightMarker->setEnabled(true);
    }
    m_terrainHeightMarkerVisible.store(true);
  }
  std::lock_guard<std::mutex> thread(m_threadMutex);
  // Held until the function returns, so the new thread cannot begin its wait before m_timer has
  // been assigned.
  std::unique_lock<std::mutex> lock(m_timerMutex);
  const unsigned long long generation = ++m_timerGeneration;
  m_timer = std::thread([this, durationMs, generation] {
    std::unique_lock<std::mutex> wait(m_timerMutex);
    // A newer marker or the end interrupts the wait without hiding.
    if (m_timerWake.wait_for(wait, std::chrono::milliseconds(durationMs),
                             [&] { return m_timerGeneration != generation; }))
      return;
    // Cleared while m_timerMutex is held, so a cancellation comes either wholly before this, and
    // nothing is hidden, or wholly after it.
    m_terrainHeightMarkerVisible.store(false);
    wait.unlock();
    // Runs without m_timerMutex, but stopTimer() still waits for it through the join. The callback
    // must therefore not lead back into stopTimer() on this thread, which would join itself.
    if (m_hidden)
      m_hidden();
  });
}

std::shared_ptr<UserPositionGizmo> ViewMarkers::terrainHeightMarker() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_terrainHeightMarker;
}

void ViewMarkers::applyTerrainHeightMarker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terrainHeightMarker)
      m_terrainHeightMarker->setEnabled(m_terrainHeightMarkerVisible.load());
  }
  // A timer that has hidden the marker is done: it is joined here rather
  // than left to the end.
  std::lock_guard<std::mutex> thread(m_threadMutex);
  // Only the timer thread clears the flag, so a joinable thread here is past its wait and the join
  // lasts no longer than the rest of m_hidden.
  if (!m_terrainHeightMarkerVisible.load() && m_timer.joinable())
    m_timer.join();
}

bool ViewMarkers::terrainHeightMarkerChanges() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_terrainHeightMarker && m_terrainHeightMarker->isEnabled() != m_terrainHeightMarkerVisible.load();
}

void ViewMarkers::stopTimer() {
  std::lock_guard<std::mutex> thread(m_threadMutex);
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // Changed under the mutex so that the timer cannot check the old value and then fall asleep
    // past the notification.
    ++m_timerGeneration;
  }
  m_timerWake.notify_all();
  // The join comes after m_timerMutex is released, since the woken thread must take it again to
  // leave its wait. Without a running timer nothing happens.
  if (m_timer.joinable())
    m_timer.join();
}
