#pragma once
// What the geo tools' tests stand on: a terrain of the test's own making
// behind the geoprocessing service, a renderer that records what the tools
// hand it, and a viewer whose engine offers both (plus a configuration).

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/ShapeStyle.h"
#include "engine/stages/Gizmo.h"
#include "engine/tracks/GeoProcessing.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace toolstest {

// Heights by position; the value of `height` plays the height field, with
// its markers: return OutOfBounds or NoData for no terrain there.
class FakeTerrain : public GeoProcessingAPI {
public:
  static constexpr float OutOfBounds = 1000.0f;
  static constexpr float NoData = -std::numeric_limits<float>::infinity();

  std::function<float(double lat, double lon)> height = [](double, double) { return 500.0f; };

  std::shared_ptr<ResidentLineString3<float>> sampleLineString(const LineString3<float>& line, float,
                                                               int) const override {
    return std::make_shared<ResidentLineString3<float>>(line);
  }
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& points, float distance,
                                                        int count) const override {
    return m_resampler.sampleCartesianLineString(points, distance, count);
  }
  // Lines in latitude and longitude only: z takes the terrain where there is
  // some, then the factor.
  std::shared_ptr<ResidentLineString3<float>> projectOntoHeightfield(const LineString3<float>& line,
                                                                     float factor) const override {
    auto result = std::make_shared<ResidentLineString3<float>>(line);
    for (Vector3<float>& v : result->getVertices()) {
      float h = 0;
      if (getHeightFieldSample(GeodCoordT<float>(v.y, v.x), h))
        v.z = h;
      v.z *= factor;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++projections;
    lastFactor = factor;
    return result;
  }
  bool getHeightFieldSample(const GeodCoordT<float>& where, float& out) const override {
    out = height(where.lat, where.lon);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++queries;
    }
    return out != OutOfBounds && std::isfinite(out);
  }

  mutable int queries = 0;
  mutable int projections = 0;
  mutable float lastFactor = 0;

private:
  GeoProcessing m_resampler{nullptr, nullptr};
  mutable std::mutex m_mutex;
};

struct IconCall {
  float longitude, latitude;
  std::string icon, label;
  float extent, elevation, nearCull, farCull;
  int fontSize;
  Vector4<float> fontColour;
  bool hasLine, elevationIsAbsolute;
  ShapeRenderableID id;
};

struct LineCall {
  std::vector<Vector3<float>> vertices;
  std::string srs;
  std::shared_ptr<LineStringRenderSettings> settings;
  ShapeRenderableID id;
};

// Records gizmos, icons, lines, styles and deletions; everything else does
// nothing.
class RecordingRenderer : public KorvaneRendererAPI {
public:
  std::vector<std::shared_ptr<Gizmo>> gizmos;
  std::vector<IconCall> icons;
  std::vector<LineCall> lines;
  std::vector<ShapeRenderableID> deleted;
  std::vector<std::string> journal;
  std::map<ShapeRenderableID, ShapeStyle> styles;
  float zScale = 2.0f;
  ShapeRenderableID nextId = 100;

  template <class T> std::vector<std::shared_ptr<T>> gizmosOf() const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& g : gizmos)
      if (auto t = std::dynamic_pointer_cast<T>(g))
        out.push_back(t);
    return out;
  }

  void clearGizmos() override { gizmos.clear(); }
  void addGizmo(const std::shared_ptr<Gizmo>& gizmo) override {
    gizmos.push_back(gizmo);
    journal.push_back("add");
  }
  void removeGizmo(const std::shared_ptr<Gizmo>& gizmo) override {
    gizmos.erase(std::remove(gizmos.begin(), gizmos.end(), gizmo), gizmos.end());
    journal.push_back("remove");
  }
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line) override {
    return createLineStringRenderable(line, nullptr);
  }
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings> settings) override {
    LineStringData3<float> data = line->toLineStringData();
    lines.push_back({data.vertices, data.srs, settings, nextId});
    journal.push_back("line " + std::to_string(nextId));
    return nextId++;
  }
  ShapeRenderableID createShapeIcon(float longitude, float latitude, const std::string& icon,
                                    const std::string& label, const std::string&, const std::string&,
                                    const std::string&, float extent, float elevation, float nearCull, float farCull,
                                    int fontSize, const Vector4<float>& fontColour, bool hasLine,
                                    bool elevationIsAbsolute) override {
    icons.push_back({longitude, latitude, icon, label, extent, elevation, nearCull, farCull, fontSize, fontColour,
                     hasLine, elevationIsAbsolute, nextId});
    journal.push_back("icon " + std::to_string(nextId));
    return nextId++;
  }
  void deleteShapeRenderable(ShapeRenderableID id) override {
    deleted.push_back(id);
    journal.push_back("delete " + std::to_string(id));
  }
  const ShapeStyle& getShapeStyle(ShapeRenderableID id) const override {
    auto it = styles.find(id);
    return it == styles.end() ? m_plain : it->second;
  }
  void setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) override { styles[id] = style; }
  float getShapeZScale() const override { return zScale; }

  void initializeGLContext() override {}
  void deinitializeGLContext() override {}
  RenderManager* getRenderManager() const override { return nullptr; }
  float getPixelError() const override { return 0; }
  void setPixelError(float) override {}
  float getVerticalFoV() const override { return 0; }
  void setVerticalFoV(float) override {}
  RenderFlags getRenderFlags() const override { return 0; }
  void setRenderFlags(RenderFlags) override {}
  bool enableNetworkStreaming() override { return false; }
  void disableNetworkStreaming() override {}
  void interruptConnections() override {}
  bool isNetworkStreamingEnabled() const override { return false; }
  bool isNetworkStreamingAvailable() const override { return false; }
  void beginSynchronization() override {}
  void endSynchronization() override {}
  bool render() override { return false; }
  void setTerrainBrightnessCorrection(bool) override {}
  std::string getDefaultRegionName() const override { return {}; }
  void enable2DMapRendering(bool) override {}
  bool is2DMapRenderingEnabled() const override { return false; }
  void enableCompass(bool) override {}
  void setCompassPosition(unsigned int, unsigned int, unsigned int, unsigned int) override {}
  bool isCompassEnabled() const override { return false; }
  void enableUserPositionMarker(bool) override {}
  bool isUserPositionMarkerEnabled() const override { return false; }
  bool addUserPositionMarker(const std::string&, const Vector4<float>*) override { return false; }
  bool removeUserPositionMarker(const std::string&) override { return false; }
  bool updateUserPosition(const std::string&, const GeodCoordT<float>&, float) override { return false; }
  bool enableUserPositionMarker(const std::string&, bool) override { return false; }
  bool isUserPositionMarkerEnabled(const std::string&) const override { return false; }
  bool setUserPositionMarkerColor(const Vector4<float>&) override { return false; }
  float getProgress() const override { return 0; }
  bool getNeedsStreaming() const override { return false; }
  bool redrawRequested() const override { return false; }
  void requestRedraw() override {}
  void setRedrawListener(std::function<void()>) override {}
  std::vector<ShapeRenderableID> pickShapeRenderable(unsigned int, unsigned int, unsigned int) override { return {}; }
  void updateLineStringRenderable(ShapeRenderableID, std::shared_ptr<LineString3<float>>) override {}
  void addToParent(ShapeRenderableID, ShapeRenderableID) override {}
  bool enableShapeRenderable(ShapeRenderableID) override { return true; }
  void disableShapeRenderable(ShapeRenderableID) override {}
  bool isShapeRenderableEnabled(ShapeRenderableID) const override { return false; }
  void highlightShapeRenderable(ShapeRenderableID) override {}
  std::vector<ShapeRenderableID> getHighlightedShapeRenderables() const override { return {}; }
  void unhighlightShapeRenderables() override {}
  void unhighlightShapeRenderable(ShapeRenderableID) override {}
  void enableShapeFade(ShapeRenderableID) override {}
  void disableShapeFade(ShapeRenderableID) override {}
  bool isShapeFadeEnabled(ShapeRenderableID) const override { return false; }
  void enableShapeBold(ShapeRenderableID) override {}
  void disableShapeBold(ShapeRenderableID) override {}
  bool isShapeBoldEnabled(ShapeRenderableID) const override { return false; }
  bool isShapeVisible(ShapeRenderableID) const override { return false; }
  float getEstimatedDistance(ShapeRenderableID, const Vector3<double>&) const override { return 0; }
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID, float&, float&) const override { return false; }
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID, float, float, float&, float&) const override {
    return false;
  }
  bool hasMapData(const GeodCoordT<float>&) const override { return false; }
  bool hasOfflineMapData(const GeodCoordT<float>&) const override { return false; }
  TerrainCoordinates getTerrainCoordinates(int, int, ShapeRenderableID) override { return {}; }
  double getCameraHeight() const override { return 0; }
  std::string renderScreenshot() override { return {}; }

private:
  ShapeStyle m_plain;
};

// A configuration service over the given INI text.
inline std::shared_ptr<ConfigurationAPI> configuration(const boost::filesystem::path& base, const std::string& text) {
  auto* store = new INIFile();
  std::istringstream in("PACKAGENAME=korvane-test\n" + text);
  store->loadINI(in);
  return std::make_shared<ConfigurationAPI>(store, base, false);
}

// A viewer with a ready engine over the fakes.
class ToolsWorld {
public:
  // `geoprocessing`: a real service in place of the fake terrain.
  explicit ToolsWorld(const std::string& configurationText = "",
                      std::shared_ptr<GeoProcessingAPI> geoprocessing = nullptr) {
    engine = std::make_unique<bridgetest::FakeEngine>(env.dir() / "dataset");
    engine->provide<GeoProcessingAPI>("GeoProcessingAPI",
                                      geoprocessing ? geoprocessing : std::shared_ptr<GeoProcessingAPI>(terrain));
    engine->provide<KorvaneRendererAPI>("KorvaneRendererAPI", renderer);
    engine->provide<ConfigurationAPI>("ConfigurationAPI", configuration(env.dir() / "dataset", configurationText));
  }
  ~ToolsWorld() {
    viewer.reset();
    engine.reset();
  }
  bool attach() { return viewer->attach(*engine); }

  bridgetest::BridgeTestEnvironment env;
  std::shared_ptr<FakeTerrain> terrain = std::make_shared<FakeTerrain>();
  std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
  std::unique_ptr<bridgetest::FakeEngine> engine;
  std::unique_ptr<bridgetest::TestViewer> viewer = std::make_unique<bridgetest::TestViewer>();
};

} // namespace toolstest
