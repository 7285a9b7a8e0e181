// The renderer service among the services that use it, all real, on the
// offscreen context: the shape database over its shape stages, navigation
// reading depth through it, and the track manager whose recorded lines
// frames take ready-made, drawn, picked and resolved back to their track.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/foundation/services/ServiceFacets.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/NavigationModeManager.h"
#include "engine/navigation/NavigationModeNavigation.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/tests/MemoryTrackStorage.h"

#include "tests/support/GLPixels.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

using renderertest::Engine;
using renderertest::kHeight;
using renderertest::kWidth;
using renderertest::massifCamera;
using renderertest::sampleConfiguration;

namespace {

constexpr float kWiredPeakLat = 37.5775f, kWiredPeakLon = -105.4856f;

// A track manager that keeps its tracks in memory.
boost::posix_time::ptime at(int seconds) {
  return boost::posix_time::ptime(boost::gregorian::date(2024, 5, 1)) + boost::posix_time::seconds(seconds);
}

// `count` samples a second apart, eastwards along the slope south of the peak
// that faces the camera, without heights; a new segment starts at sample
// `newSegmentAt` (none when negative).
void addSamplesAlongTheSlope(TrackManagerAPI& tracks, int id, int count, int newSegmentAt = -1) {
  for (int i = 0; i < count; ++i)
    tracks.addSample(id, kWiredPeakLat - 0.01f, kWiredPeakLon + 0.002f * i, 0, 3, at(i), i == newSegmentAt, false,
                     false, false);
}

class RendererWiring : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(engine.started) << engine.lastError();
    engine.navigation->setCamera(massifCamera(*engine.renderer->getTerrainRenderStage()->getTerrain(0)));
  }
  void drawView() {
    engine.api->initializeGLContext();
    for (int i = 0; i < 40 && engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement(); ++i)
      engine.api->render();
    engine.api->render();
  }
  // Switches a track on and draws until the lines the manager's line thread
  // makes for its pieces have come through the frames and been laid out.
  std::vector<ShapeRenderableID> switchOnAndDraw(TrackManagerAPI& tracks, int id) {
    const std::shared_ptr<TrackLineQueue> lines = tracks.lines().frameLines();
    const std::size_t pushed = lines->counters().pushed;
    tracks.enableTrackRendering(id);
    const std::vector<ShapeRenderableID> ids = tracks.getTrackRenderableIds(id);
    drawView();
    EXPECT_TRUE(testsupport::waitFor([&] {
      engine.api->render();
      const TrackLineQueue::Counters counters = lines->counters();
      return counters.pushed >= pushed + ids.size() && counters.waiting == 0;
    })) << "one line for each piece";
    for (int i = 0; i < 40 && engine.api->render(); ++i) {
    }
    return ids;
  }
  // The track of what is picked where the line suggests its marker.
  int trackPickedAt(const TrackManagerAPI& tracks, ShapeRenderableID line) {
    float x = 0, y = 0;
    if (!engine.api->suggestShapeRenderableMarkerPosition(line, x, y)) {
      ADD_FAILURE() << "no marker position for " << line;
      return TrackManagerAPI::InvalidTrackId;
    }
    const std::vector<ShapeRenderableID> picked =
        engine.api->pickShapeRenderable(static_cast<unsigned>(x), static_cast<unsigned>(y), 6);
    if (picked.empty()) {
      ADD_FAILURE() << "nothing picked at " << x << " " << y;
      return TrackManagerAPI::InvalidTrackId;
    }
    return tracks.getTrackIDfromShapeRenderableID(picked.front());
  }
  std::shared_ptr<TrackManagerAPI> trackManager() {
    return std::make_shared<TrackManagerAPI>(
        engine.manager->leaseAPI<ConfigurationAPI>(), engine.api, engine.manager->leaseAPI<GeoProcessingAPI>(),
        nullptr, engine.manager->leaseAPI<GeographyAPI>(), nullptr,
        std::make_unique<tracktest::MemoryStorage>());
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
};

} // namespace

TEST_F(RendererWiring, TheShapeDatabaseStartsOverTheRenderersStages) {
  auto* host = findFacet<ShapeRenderStageHost>(engine.api.get());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->getNewShapeRenderStage(), engine.renderer->getShapeStage());
  EXPECT_NE(host->getShapeRenderStage(), nullptr);
  EXPECT_EQ(host->getShapeRenderStage(), engine.renderer->stages().shapefile());
  EXPECT_EQ(host->getShapeZScale(), engine.renderer->getShapeStage()->getZScale());
  EXPECT_GT(host->getShapeZScale(), 0.0f);

  std::unique_ptr<ShapeLibShapeDatabase> database;
  ASSERT_NO_THROW(database = std::make_unique<ShapeLibShapeDatabase>(
                      engine.manager->leaseAPI<ConfigurationAPI>(), nullptr,
                      engine.manager->leaseAPI<GeographyAPI>(), engine.api, nullptr, nullptr));
  database->start();
  // A reload drops the renderables it made from the renderer's stage.
  database->reload(true);
  database.reset();
}

TEST_F(RendererWiring, NavigationReadsDepthThroughTheRenderer) {
  auto navigation = std::dynamic_pointer_cast<NavigationModeNavigation>(engine.navigation);
  ASSERT_NE(navigation, nullptr);
  drawView();
  NavigationModeManager& manager = navigation->getManager();
  manager.setCamera(engine.navigation->getCamera());
  bool hit = false;
  const Vector3<double> ground = manager.unprojectFromScreen(hit, kWidth / 2, kHeight * 3 / 4);
  EXPECT_TRUE(hit) << "the renderer attached at its start answers the depth under a pixel";
  const TerrainCoordinates expected = engine.api->getTerrainCoordinates(kWidth / 2, kHeight * 3 / 4, 0);
  ASSERT_LT(expected.latitude, 91.0);
  const RenderSpaceTransform& space =
      engine.renderer->getTerrainRenderStage()->getTerrain(0)->getDataset()->getGeoRefFactory()->getRenderSpace();
  const Vector3<double> there = space.transformGeodeticToRenderSpace<double>(
      GeodCoordT<double>(expected.latitude, expected.longitude), expected.height);
  EXPECT_LT((ground - there).length(), 100.0);
}

TEST_F(RendererWiring, FramesAreDrawnWhileNavigationsLockIsHeldElsewhere) {
  auto navigation = std::dynamic_pointer_cast<NavigationModeNavigation>(engine.navigation);
  ASSERT_NE(navigation, nullptr);
  drawView();
  navigation->setCamera(GeodCoordT<float>(kWiredPeakLat - 0.05f, kWiredPeakLon), 6000.0f, 0.3f, 0.8f);
  std::atomic<bool> held{false}, release{false}, waitedOut{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(navigation->getMutex());
    held = true;
    waitedOut = !testsupport::waitFor([&] { return release.load(); }, 120.0);
  });
  const bool holding = testsupport::waitFor([&] { return held.load(); });
  bool redrawn = false;
  if (holding) {
    // The camera just set is taken up, and its change answered, without the lock.
    redrawn = engine.api->render();
    for (int i = 0; i < 40 && engine.api->render(); ++i) {
    }
  }
  release = true;
  holder.join();
  ASSERT_TRUE(holding);
  EXPECT_FALSE(waitedOut) << "the frames waited for navigation";
  EXPECT_TRUE(redrawn) << "the camera's change wants the next frame";
}

TEST_F(RendererWiring, RecordedLinesReachFramesOnlyOnceTheTrackManagerIsAttached) {
  const std::shared_ptr<TrackManagerAPI> tracks = trackManager();
  const int id = tracks->createTrack("", false);
  tracks->enableTrackRendering(id);
  tracks->addSample(id, kWiredPeakLat, kWiredPeakLon, 0, 3, at(0), false, false, false, false);
  ASSERT_EQ(tracks->getTrackUpdateList(), std::vector<int>{id});
  // Not attached: nothing prepares the recorded lines, frames or not.
  engine.renderer->setTrackManager(nullptr);
  engine.api->render();
  EXPECT_EQ(tracks->getTrackUpdateList(), std::vector<int>{id});
  // Attached: the manager's line thread takes the list, and frames take its
  // lines, before they even need the context.
  engine.renderer->setTrackManager(tracks.get());
  const std::shared_ptr<TrackLineQueue> lines = tracks->lines().frameLines();
  const auto taken = [&] {
    engine.api->render();
    const TrackLineQueue::Counters counters = lines->counters();
    return tracks->getTrackUpdateList().empty() && counters.pushed > 0 && counters.waiting == 0;
  };
  ASSERT_TRUE(testsupport::waitFor(taken));
  const std::size_t pushed = lines->counters().pushed;
  tracks->addSample(id, kWiredPeakLat + 0.001f, kWiredPeakLon, 0, 3, at(1), false, false, false, false);
  drawView();
  ASSERT_TRUE(testsupport::waitFor([&] { return lines->counters().pushed > pushed && taken(); }));
  EXPECT_EQ(lines->counters().applied, lines->counters().pushed);
  engine.renderer->setTrackManager(nullptr);
}

TEST_F(RendererWiring, ARecordedTrackAppearsWhileItsManagerIsHeldElsewhere) {
  const auto tracks = trackManager();
  engine.renderer->setTrackManager(tracks.get());
  const int id = tracks->createTrack("", false);
  tracks->enableTrackRendering(id);
  drawView();
  addSamplesAlongTheSlope(*tracks, id, 20);
  const std::shared_ptr<TrackLineQueue> lines = tracks->lines().frameLines();
  ASSERT_TRUE(testsupport::waitFor([&] { return tracks->getTrackUpdateList().empty() && lines->counters().waiting > 0; }));

  // Another thread holds the manager's lock all through the frames: a frame
  // that called into the manager would wait for it.
  std::atomic<bool> held{false}, release{false}, waitedOut{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(tracks->mutex());
    held = true;
    waitedOut = !testsupport::waitFor([&] { return release.load(); }, 120.0);
  });
  const bool holding = testsupport::waitFor([&] { return held.load(); });
  if (holding) {
    drawView();
    testsupport::waitFor([&] {
      engine.api->render();
      return lines->counters().waiting == 0;
    });
    // The stage lays a new line out over the frames that follow.
    for (int i = 0; i < 40 && engine.api->render(); ++i) {
    }
  }
  const std::size_t appliedWhileHeld = lines->counters().applied;
  testsupport::keepFrame(*engine.context, "track-appears-while-manager-held");
  release = true;
  holder.join();
  ASSERT_TRUE(holding);
  EXPECT_FALSE(waitedOut) << "the frames waited for the track manager";
  EXPECT_GT(appliedWhileHeld, 0u);
  EXPECT_EQ(lines->counters().waiting, 0u);
  // Drawn where the frames put it: picked back to its track.
  const std::vector<unsigned long long> ids = tracks->getTrackRenderableIds(id);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(trackPickedAt(*tracks, ids[0]), id);
  engine.renderer->setTrackManager(nullptr);
}

TEST_F(RendererWiring, ATrackIsDrawnWithItsGapAndPickedBackToItsTrack) {
  const std::shared_ptr<TrackManagerAPI> tracks = trackManager();
  engine.renderer->setTrackManager(tracks.get());
  // Two segments on the slope south-east of the peak that faces the camera,
  // with a gap.
  const int id = tracks->createTrack("", false);
  addSamplesAlongTheSlope(*tracks, id, 20, 10);
  const std::vector<unsigned long long> lines = switchOnAndDraw(*tracks, id);
  ASSERT_EQ(lines.size(), 3u) << "two segments and the gap between them";
  EXPECT_EQ(tracks->getTrackRenderableIds(id), lines) << "the pieces made at switch-on took the lines";
  for (unsigned long long line : lines)
    EXPECT_TRUE(engine.api->isShapeRenderableEnabled(line));
  // The gap is drawn in the inactive style: a disconnected line.
  EXPECT_TRUE(tracks->getInactiveLinesRenderingSettings()->isDisconnected());

  EXPECT_EQ(trackPickedAt(*tracks, lines[0]), id);
  engine.renderer->setTrackManager(nullptr);
}

TEST_F(RendererWiring, TrackLinesLieOnTheGroundThroughTheShapeStagesHeightScale) {
  const std::shared_ptr<TrackManagerAPI> tracks = trackManager();
  engine.renderer->setTrackManager(tracks.get());
  // Samples without heights: the lines take the ground's, scaled for the
  // shape stage and back.
  const int id = tracks->createTrack("", false);
  addSamplesAlongTheSlope(*tracks, id, 5);
  const std::vector<unsigned long long> lines = switchOnAndDraw(*tracks, id);
  ASSERT_EQ(lines.size(), 1u);
  const GeodCoordT<float> first(kWiredPeakLat - 0.01f, kWiredPeakLon);
  const double ground =
      engine.manager->leaseAPI<LegacyCollisionAPI>()->getHeightField()->getHeightAt(first, 0, ISO_BILINEAR, false);
  ASSERT_GT(ground, 3000);
  const RenderSpaceTransform& space =
      engine.renderer->getTerrainRenderStage()->getTerrain(0)->getDataset()->getGeoRefFactory()->getRenderSpace();
  ASSERT_NE(engine.api->getShapeZScale(), 1.0f) << "the scale must matter";
  for (const double above : {200.0, 2000.0}) {
    const Vector3<double> from =
        space.transformGeodeticToRenderSpace<double>(GeodCoordT<double>(first.lat, first.lon), ground + above);
    // The line climbs the slope: its nearest point may lie a little closer
    // than the one straight below.
    EXPECT_NEAR(engine.api->getEstimatedDistance(lines[0], from), above, 0.05 * above + 10) << above << " m up";
  }
  engine.renderer->setTrackManager(nullptr);
}

TEST_F(RendererWiring, AFrameTakesItsBudgetOfLinesAndLeavesTheRestToTheNext) {
  const std::shared_ptr<TrackManagerAPI> tracks = trackManager();
  engine.renderer->setTrackManager(tracks.get());
  drawView();
  const std::shared_ptr<TrackLineQueue> lines = tracks->lines().frameLines();
  constexpr std::size_t extra = 5;
  std::vector<std::shared_ptr<TrackLineSlot>> slots;
  std::vector<TrackLineWork> steps;
  for (std::size_t i = 0; i < TrackLineQueue::FrameBudget + extra; ++i) {
    const float lon = kWiredPeakLon + 0.001f * static_cast<float>(i);
    auto line = std::make_shared<ResidentLineString3<float>>(
        std::vector<Vector3<float>>{{lon, kWiredPeakLat - 0.01f, 3500.0f}, {lon, kWiredPeakLat - 0.011f, 3500.0f}},
        "+proj=latlong +datum=wgs84 +ellps=wgs84");
    slots.push_back(std::make_shared<TrackLineSlot>());
    steps.push_back({TrackLineWork::Kind::Create, slots.back(), nullptr, line, tracks->getInactiveLinesRenderingSettings()});
  }
  const std::size_t appliedBefore = lines->counters().applied;
  ASSERT_TRUE(lines->push(std::move(steps)));

  EXPECT_TRUE(engine.api->render()) << "lines are left: another frame is wanted";
  EXPECT_EQ(lines->counters().applied - appliedBefore, TrackLineQueue::FrameBudget);
  EXPECT_EQ(lines->counters().waiting, extra);
  std::size_t bound = 0;
  for (const auto& slot : slots) bound += slot->state() == TrackLineSlot::State::Bound;
  EXPECT_EQ(bound, TrackLineQueue::FrameBudget) << "first in, first made";
  EXPECT_EQ(slots.front()->state(), TrackLineSlot::State::Bound);
  EXPECT_EQ(slots.back()->state(), TrackLineSlot::State::Pending);

  engine.api->render();
  EXPECT_EQ(lines->counters().waiting, 0u);
  for (const auto& slot : slots) {
    ASSERT_EQ(slot->state(), TrackLineSlot::State::Bound);
    EXPECT_TRUE(engine.api->isShapeRenderableEnabled(slot->id()));
    engine.api->deleteShapeRenderable(slot->drop());
  }
  engine.renderer->setTrackManager(nullptr);
}

TEST_F(RendererWiring, AViewerDrawingOnDemandIsWokenUntilASwitchedOnTracksLinesAreIn) {
  const std::shared_ptr<TrackManagerAPI> tracks = trackManager();
  engine.renderer->setTrackManager(tracks.get());
  const int id = tracks->createTrack("", false);
  addSamplesAlongTheSlope(*tracks, id, 20);
  drawView();
  for (int i = 0; i < 40 && engine.api->render(); ++i) {
  }

  // A viewer that draws only when the renderer's listener asks (one
  // piece: no frame leaves lines for the next).
  std::atomic<int> wakes{0};
  engine.api->setRedrawListener([&] { ++wakes; });
  const std::shared_ptr<TrackLineQueue> lines = tracks->lines().frameLines();
  const std::size_t newBefore = lines->counters().newLines;
  tracks->enableTrackRendering(id);
  ASSERT_TRUE(tracks->lines().pending()) << "switched on with empty lines";
  int drawnWakes = 0;
  engine.api->render();
  const bool settled = testsupport::waitFor([&] {
    if (wakes.load() != drawnWakes) {
      drawnWakes = wakes.load();
      engine.api->render();
    }
    return wakes.load() == drawnWakes && !tracks->lines().pending();
  });
  engine.api->setRedrawListener({});
  EXPECT_TRUE(settled) << "the lines made on the line thread never reached a frame";
  EXPECT_GT(wakes.load(), 0);
  EXPECT_EQ(lines->counters().waiting, 0u);
  // The piece made empty got its first line: new on screen for whoever
  // scales lines by their distance.
  EXPECT_EQ(lines->counters().newLines - newBefore, tracks->getTrackRenderableIds(id).size());
  for (unsigned long long line : tracks->getTrackRenderableIds(id))
    EXPECT_TRUE(engine.api->isShapeRenderableEnabled(line));
  engine.renderer->setTrackManager(nullptr);
}

TEST_F(RendererWiring, ARedrawAskedBeforeAnyoneListenedWakesTheListenerAtOnce) {
  drawView();
  for (int i = 0; i < 40 && engine.api->render(); ++i) {
  }
  int wakes = 0;
  engine.api->requestRedraw();
  engine.api->setRedrawListener([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
  // Pending already: a second request adds no wake until a frame takes it.
  engine.api->requestRedraw();
  EXPECT_EQ(wakes, 1);
  engine.api->render();
  engine.api->requestRedraw();
  EXPECT_EQ(wakes, 2);
  engine.api->setRedrawListener({});
  engine.api->requestRedraw();
  EXPECT_EQ(wakes, 2);
}
