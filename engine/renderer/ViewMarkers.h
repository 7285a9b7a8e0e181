#pragma once
// The markers of the 3D view: named markers (other people, places the user
// asked for) and the terrain height marker, shown where the user asked for
// a height and hidden again by a timer of its own.
//
// The gizmos themselves are drawn by the gizmo stage the renderer attaches;
// where a marker stands is the caller's to work out (the ground, the map).
//
// Threads: any. m_mutex guards the named markers, the terrain height
// marker, the attached stage and the pixel scale; m_timerMutex guards the
// timer's generation, and m_threadMutex the timer's thread object. A frame
// reads the gizmos too: the renderer calls in under its frame lock, so the
// frame lock always comes first. Nothing here calls out while holding
// m_mutex or m_timerMutex (the gizmo stage is handed its gizmos after them,
// the settings and icons are read before).

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class AssetLoaderAPI;
class ConfigurationAPI;
class GizmoRenderStage;
class UserPositionGizmo;

class ViewMarkers {
public:
  // The markers' size, icon and the terrain height marker's colour come
  // from the configuration, read as each marker is made.
  // `hidden` runs on the hide timer's thread once it has hidden the marker,
  // so that a viewer drawing on demand draws the picture without it.
  ViewMarkers(std::shared_ptr<AssetLoaderAPI> assets, std::shared_ptr<ConfigurationAPI> configuration,
              float pixelScale, std::function<void()> hidden = {});
  // Joins the hide timer.
  ~ViewMarkers();
  ViewMarkers(const ViewMarkers&) = delete;
  ViewMarkers& operator=(const ViewMarkers&) = delete;

  // The stage the markers are drawn by from now on (null: none); a new
  // terrain height marker is made and added to it. The stage outlives its
  // markers' use of it: it is attached again (or null) before it goes.
  void attach(GizmoRenderStage* stage);
  // Markers made from now on; the terrain height marker at once.
  void setPixelScale(float scale);
  void setDisplayOrientation(unsigned code);

  // ---- named markers ----
  // False when the name is taken (its colour then changes to the one given).
  bool add(const std::string& name, const Vector4<float>* color);
  bool remove(const std::string& name);
  bool enable(const std::string& name, bool on);
  bool isEnabled(const std::string& name) const;
  // Stands the marker at that position and height; false for an unknown name.
  bool place(const std::string& name, const GeodCoordT<double>& position, double height);
  // Null for an unknown name.
  std::shared_ptr<UserPositionGizmo> find(const std::string& name) const;
  // Where every named marker stands now, by name.
  std::vector<std::pair<std::string, GeodCoordT<double>>> positions() const;

  // ---- the terrain height marker ----
  // Shows it at that position and height until `durationMs` have passed or
  // a later one is shown; the older one's timer is stopped first.
  void showTerrainHeightMarker(const GeodCoordT<double>& position, double height, unsigned long long durationMs);
  bool isTerrainHeightMarkerVisible() const { return m_terrainHeightMarkerVisible.load(); }
  std::shared_ptr<UserPositionGizmo> terrainHeightMarker() const;
  // For the frame: the marker drawn or not as its timer says, and a timer
  // that is done joined.
  void applyTerrainHeightMarker();
  // Whether the next frame shows or hides the terrain height marker.
  bool terrainHeightMarkerChanges() const;
  // Ends the hide timer without hiding the marker.
  void stopTimer();

private:
  struct Style {
    float size;
    float minimumSize;
    std::string icon;
  };
  Style style() const;
  std::pair<std::shared_ptr<UserPositionGizmo>, bool> make() const;

  std::shared_ptr<AssetLoaderAPI> m_assets;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  const std::function<void()> m_hidden;

  mutable std::mutex m_mutex;
  GizmoRenderStage* m_stage = nullptr;
  float m_pixelScale = 1.0f;
  std::map<std::string, std::shared_ptr<UserPositionGizmo>> m_markers;
  std::shared_ptr<UserPositionGizmo> m_terrainHeightMarker;

  std::atomic<bool> m_terrainHeightMarkerVisible{false};
  std::mutex m_threadMutex;
  std::mutex m_timerMutex;
  std::condition_variable m_timerWake;
  unsigned long long m_timerGeneration = 0;
  std::thread m_timer;
};
