/*
 * Gives a test fakes that answer with set values and note what they were asked. The constructor of
 * `ToolsWorld` offers a terrain, a renderer and a configuration to a fake engine by name, and
 * `attach` then joins the viewer to that engine. After that a test steers the tools through plain
 * public members, such as the terrain's `height` or the renderer's `zScale`, and reads back
 * counters and recorded calls. Ids handed out by the renderer tie its lines, icons, deletions and
 * journal entries together.
 */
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
#include "tests/support/NullRenderer.h"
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
  // Matched exactly, so a test terrain of just 1000 m counts as no terrain, while 999 or 1001 is a
  // height.
  static constexpr float OutOfBounds = 1000.0f;
  static constexpr float NoData = -std::numeric_limits<float>::infinity();

  // Called without the mutex held, so set it before anything that may query from another thread.
  std::function<float(double lat, double lon)> height = [](double, double) { return 500.0f; };

  // Returns a new line with the input's vertices; the two numbers are ignored, so no points are
  // added.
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
      // Vertices hold longitude in x and latitude in y, hence the swap. Without terrain the vertex
      // keeps its own z, which is still scaled: with factor 2, terrain at 500 gives 1000, and a
      // bare z of 30 gives 60.
      if (getHeightFieldSample(GeodCoordT<float>(v.y, v.x), h))
        v.z = h;
      v.z *= factor;
    }
    // Locked only after the loop: each sample above takes this same non-recursive mutex, so
    // holding it earlier would deadlock. A line of three vertices adds 3 to `queries` and 1 to
    // `projections`.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++projections;
    lastFactor = factor;
    return result;
  }
  bool getHeightFieldSample(const GeodCoordT<float>& where, float& out) const override {
    // Written even when the result is false, so `out` may then hold a marker; callers must check
    // the result first.
    out = height(where.lat, where.lon);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++queries;
    }
    return out != OutOfBounds && std::isfinite(out);
  }

  // The mutex covers the writes; tests read these directly, so read them once the work has
  // settled.
  mutable int queries = 0;
  mutable int projections = 0;
  mutable float lastFactor = 0;

private:
  // Built without geography or collision, so forward only calls that need neither.
  GeoProcessing m_resampler{nullptr, nullptr};
  mutable std::mutex m_mutex;
};

// Filled by position in `createShapeIcon`, so the order of the fields must match the list there.
struct IconCall {
  float longitude, latitude;
  std::string icon, label;
  float extent, elevation, nearCull, farCull;
  int fontSize;
  Vector4<float> fontColour;
  bool hasLine, elevationIsAbsolute;
  ShapeRenderableID id;
};

// The vertices are a copy from the time of the call, but `settings` is shared, so later changes to
// it show here.
struct LineCall {
  std::vector<Vector3<float>> vertices;
  std::string srs;
  std::shared_ptr<LineStringRenderSettings> settings;
  ShapeRenderableID id;
};

// Records gizmos, icons, lines, styles and deletions; everything else is the
// null renderer's.
class RecordingRenderer : public testsupport::NullRenderer {
public:
  // Holds the gizmos present now, whereas `icons` and `lines` keep their entries after a deletion.
  std::vector<std::shared_ptr<Gizmo>> gizmos;
  std::vector<IconCall> icons;
  std::vector<LineCall> lines;
  std::vector<ShapeRenderableID> deleted;
  std::vector<std::string> journal;
  std::map<ShapeRenderableID, ShapeStyle> styles;
  float zScale = 2.0f;
  // Shared by lines and icons, so an id names one or the other, not both.
  ShapeRenderableID nextId = 100;

  // Picks the gizmos that are a `T` or derive from it, in the order they were added.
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
    // Drops every entry for this pointer; the journal notes the call even if there was none.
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
    // Looks up without inserting, so asking for an unknown id leaves `styles` unchanged and yields
    // the plain style.
    auto it = styles.find(id);
    return it == styles.end() ? m_plain : it->second;
  }
  void setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) override { styles[id] = style; }
  float getShapeZScale() const override { return zScale; }

  // Switching a line or icon on succeeds.
  bool enableShapeRenderable(ShapeRenderableID) override { return true; }

private:
  ShapeStyle m_plain;
};

// A configuration service over the given INI text.
inline std::shared_ptr<ConfigurationAPI> configuration(const boost::filesystem::path& base, const std::string& text) {
  auto* store = new INIFile();
  // The package name comes first, so `text` only needs the further lines and may be empty.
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
    // With a real service given, `terrain` is not offered to the engine, and its heights and
    // counters play no part.
    engine->provide<GeoProcessingAPI>("GeoProcessingAPI",
                                      geoprocessing ? geoprocessing : std::shared_ptr<GeoProcessingAPI>(terrain));
    engine->provide<KorvaneRendererAPI>("KorvaneRendererAPI", renderer);
    engine->provide<ConfigurationAPI>("ConfigurationAPI", configuration(env.dir() / "dataset", configurationText));
  }
  ~ToolsWorld() {
    // The viewer was attached to the engine by reference, so it goes first.
    viewer.reset();
    engine.reset();
  }
  bool attach() { return viewer->attach(*engine); }

  // Declared first so that it outlives the engine, whose dataset path lies in its directory.
  bridgetest::BridgeTestEnvironment env;
  std::shared_ptr<FakeTerrain> terrain = std::make_shared<FakeTerrain>();
  std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
  std::unique_ptr<bridgetest::FakeEngine> engine;
  std::unique_ptr<bridgetest::TestViewer> viewer = std::make_unique<bridgetest::TestViewer>();
};

} // namespace toolstest
