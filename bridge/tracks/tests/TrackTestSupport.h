/*
 * Builds the setting in which the track bridge is tested without drawing or a real engine. SetUp
 * makes the service on a fake renderer and the storage fixture, offers it to the fake engine
 * together with navigation and regions, and gives the viewer its manager. Nothing is connected
 * until a test calls attach(), so tracks can be put into the service beforehand with
 * serviceTrack(). The renderer and region fakes keep their state in public members that tests can
 * read or set directly.
 */
#pragma once
// The track bridge over the real track manager service: a storage folder in
// the test's temporary folder, a renderer that hands out renderable ids, a
// navigation service that records fly-to calls and regions without
// geometry, all behind a test viewer whose track manager the fixture makes.

#include "bridge/regions/DynamicRegions.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackKeyObjects.h"
#include "bridge/tracks/TrackManager.h"
#include "bridge/tracks/TrackRegistration.h"

#include "app/common/QmlRegistration.h"

#include "engine/regions/tests/RecordingNavigation.h"
#include "engine/stages/tests/FakeRenderer.h"
#include "engine/tracks/tests/RegionsFake.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"

#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace trackbridgetest {

// Line renderables with ids and an enabled flag, nothing drawn.
class LineRenderer : public stagetest::RecordingRenderer {
public:
  // Maps each id to its enabled flag; an id that was deleted or never handed out has no entry and
  // counts as disabled.
  std::map<ShapeRenderableID, bool> lines;
  ShapeRenderableID next = 100;
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>>,
                                               std::shared_ptr<LineStringRenderSettings>) override {
    // A new line starts enabled. The first call stores it under 100, returns 100 and leaves next
    // at 101, so ids are not reused after a deletion.
    lines[next] = true;
    return next++;
  }
  void updateLineStringRenderable(ShapeRenderableID, std::shared_ptr<LineString3<float>>) override {}
  void addToParent(ShapeRenderableID, ShapeRenderableID) override {}
  bool enableShapeRenderable(ShapeRenderableID id) override {
    lines[id] = true;
    return true;
  }
  // The index operator adds an entry for an unknown id, so disabling a deleted line puts it back
  // into the map as false; isShapeRenderableEnabled() answers false either way.
  void disableShapeRenderable(ShapeRenderableID id) override { lines[id] = false; }
  bool isShapeRenderableEnabled(ShapeRenderableID id) const override {
    auto it = lines.find(id);
    return it != lines.end() && it->second;
  }
  void deleteShapeRenderable(ShapeRenderableID id) override { lines.erase(id); }
};

// Regions with names and an active one besides their geometry.
class NamedRegions : public tracktest::RegionsFake {
public:
  // Runs parallel to the inherited ellipsoids and tiles: addRegion() appends one element to each,
  // so an index means the same region in all three.
  std::vector<std::string> names;
  // The largest unsigned value stands for no active region. setActiveRegion() refuses it as out of
  // range, so only a direct write brings it back.
  unsigned active = static_cast<unsigned>(-1);

  void addRegion(const std::string& name, double lat, double lon, double halfAxis) {
    CollisionEllipsoid ellipsoid(false, 0.0, 0, 0, 0);
    ellipsoid.init(trDatum::defaultDatum().toCartesian(GeodCoordT<double>(lat, lon), 1000.0),
                   {halfAxis, halfAxis, halfAxis}, {0, 0, 0});
    ellipsoids.push_back(ellipsoid);
    int x = 0, y = 0;
    TerrainUtils::LatLonToTile(lat, lon, x, y);
    // Covers the area around the centre with a coarse grid: offsets from -400 to 400 in steps of
    // 40 give 21 values each way, 441 tiles in all.
    std::vector<Vector2<int>> around;
    for (int dx = -400; dx <= 400; dx += 40)
      for (int dy = -400; dy <= 400; dy += 40)
        around.emplace_back(x + dx, y + dy);
    tiles.push_back(around);
    names.push_back(name);
  }
  // at() throws std::out_of_range for an index without a region.
  std::string getRegionName(unsigned i) const override { return names.at(i); }
  std::string getRegionDisplayName(unsigned i) const override { return names.at(i); }
  unsigned getActiveRegion() const override { return active; }
  // An index past the end returns false and keeps the former active region; the callback is not
  // used.
  bool setActiveRegion(unsigned index, SyncPersistentsProgressCallback*) override {
    if (index >= names.size())
      return false;
    active = index;
    return true;
  }
};

// A GPX document of `tracks` tracks, each a short line of timed points.
inline std::string gpxText(const std::vector<std::string>& names, bool timed = true, double lat0 = 47.0) {
  // Names are inserted unescaped, so they must not contain XML markup characters.
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  for (std::size_t t = 0; t < names.size(); ++t) {
    out << "<trk><name>" << names[t] << "</name><trkseg>\n";
    for (int i = 0; i < 5; ++i) {
      // Tracks lie 0.01 degrees of latitude apart while each spans only 0.004, so they do not
      // overlap. With the default latitude, the last point (i = 4) of the second track (t = 1) is
      // at 47.014, 11.004 and 1040 high.
      out << "<trkpt lat=\"" << lat0 + 0.001 * i + 0.01 * t << "\" lon=\"" << 11.0 + 0.001 * i << "\"><ele>"
          << 1000 + 10 * i << "</ele>";
      // The digit i is the minute, so the five points run from 10:00 to 10:04, four minutes in
      // all.
      if (timed)
        out << "<time>2024-05-01T10:0" << i << ":00Z</time>";
      out << "</trkpt>\n";
    }
    out << "</trkseg></trk>\n";
  }
  out << "</gpx>\n";
  return out.str();
}

class TrackBridgeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The types are registered once per process, however many tests run SetUp.
    static bool registered = false;
    if (!registered) {
      qmlbridge::registerTrackTypes(QmlRegistration::standard());
      registered = true;
    }
    renderer = std::make_shared<LineRenderer>();
    service = std::make_shared<MultiFileTrackManager>(storage.configuration, renderer, storage.geo.geo, nullptr,
                                                      nullptr, nullptr);
    navigation = std::make_shared<regionstest::RecordingNavigation>();
    regions = std::make_shared<NamedRegions>();
    engine = std::make_unique<bridgetest::FakeEngine>(storage.env().dir().path());
    engine->provide<TrackManagerAPI>("TrackManagerAPI", service);
    engine->provide<NavigationAPI>("NavigationAPI", navigation);
    engine->provide<DynamicRegionsAPI>("DynamicRegionsAPI", regions);
    // A derived fixture must set the flag before it calls this SetUp; later it has no effect and
    // regionList stays null.
    if (withRegionList) {
      regionList = qmlbridge::createSubsystemInterface<qmlbridge::DynamicRegions>(viewer);
      viewer.setDynamicRegions(regionList);
    }
    manager = qmlbridge::createSubsystemInterface<qmlbridge::TrackManager>(viewer);
    viewer.setTrackManager(manager);
  }

  void attach() { ASSERT_TRUE(viewer.attach(*engine)); }

  // A track in the service with samples, made without the bridge.
  int serviceTrack(const std::string& name, const char* origin, const char* type = TrackManagerAPI::TypeHike,
                   bool timed = false) {
    // Untimed by default, unlike gpxText() itself, so a test that needs durations must pass timed.
    const std::vector<int> ids = service->importGPXTrack(gpxText({name}, timed), {});
    // EXPECT is used because ASSERT works only in functions returning void.
    EXPECT_EQ(ids.size(), 1u);
    // Set after the import, so these values replace whatever origin and type the import gave the
    // track.
    service->setOrigin(ids.front(), origin);
    service->setType(ids.front(), type);
    return ids.front();
  }

  // Members are destroyed from the bottom up: the viewer goes before the engine and the services,
  // and the storage they were built on goes last.
  tracktest::StorageFixture storage;
  std::shared_ptr<LineRenderer> renderer;
  std::shared_ptr<MultiFileTrackManager> service;
  std::shared_ptr<regionstest::RecordingNavigation> navigation;
  std::shared_ptr<NamedRegions> regions;
  std::unique_ptr<bridgetest::FakeEngine> engine;
  bridgetest::TestViewer viewer;
  qmlbridge::TrackManager* manager = nullptr;
  // Set before SetUp: the viewer gets its region list, made before the manager.
  bool withRegionList = false;
  qmlbridge::DynamicRegions* regionList = nullptr;
};

} // namespace trackbridgetest
