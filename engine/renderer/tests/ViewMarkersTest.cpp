// The markers on their own, with the sample's assets and configuration and
// a gizmo stage of the test's: named markers made once, handed to the stage
// and taken off it again, the configured size at the display's scale, and
// the terrain height marker's hide timer (a later marker restarts it, the
// frame hides the marker when it ends).

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/RenderingOptions.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/ViewMarkers.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using renderertest::Engine;
using renderertest::sampleConfiguration;

namespace {

const GeodCoordT<double> kPeak(37.5775, -105.4856);

class Markers : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started) << engine.lastError();
    configuration = engine.manager->leaseAPI<ConfigurationAPI>();
    markers = std::make_unique<ViewMarkers>(engine.manager->leaseAPI<AssetLoaderAPI>(), configuration, 2.0f);
    markers->attach(&stage);
  }
  void TearDown() override {
    if (markers)
      markers->attach(nullptr);
  }
  // What the stage lists once it has taken its queues in (no context: the
  // gizmos are listed, not drawn).
  std::vector<std::shared_ptr<Gizmo>> listed() {
    stage.onUpdate(engine.navigation->getCamera(), RenderingOptions());
    return stage.gizmos();
  }
  static bool holds(const std::vector<std::shared_ptr<Gizmo>>& gizmos, const std::shared_ptr<Gizmo>& gizmo) {
    return std::count(gizmos.begin(), gizmos.end(), gizmo) == 1;
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  std::shared_ptr<ConfigurationAPI> configuration;
  GizmoRenderStage stage;
  std::unique_ptr<ViewMarkers> markers;
};

} // namespace

TEST_F(Markers, NamedMarkersAreMadeOnceAndComeAndGoWithTheStage) {
  const INIFile& ini = configuration->getConfiguration();
  const Vector4<float> red(1, 0, 0, 1), blue(0, 0, 1, 1);
  ASSERT_TRUE(markers->add("friend", &red));
  const std::shared_ptr<UserPositionGizmo> marker = markers->find("friend");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->getColor(), red);
  EXPECT_TRUE(marker->isEnabled());
  EXPECT_FLOAT_EQ(marker->getSize(), ini.get(SETTING_USER_POSITION_MARKER_SIZE));
  EXPECT_FLOAT_EQ(marker->getMinimumSize(), 2.0f * ini.get(SETTING_USER_POSITION_MARKER_MIN_SIZE));
  // A taken name keeps its marker and takes the colour.
  EXPECT_FALSE(markers->add("friend", &blue));
  EXPECT_EQ(markers->find("friend"), marker);
  EXPECT_EQ(marker->getColor(), blue);
  EXPECT_TRUE(holds(listed(), marker));

  ASSERT_TRUE(markers->place("friend", kPeak, 3000.0));
  const auto positions = markers->positions();
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].first, "friend");
  EXPECT_NEAR(positions[0].second.lat, kPeak.lat, 1e-6);
  EXPECT_NEAR(positions[0].second.lon, kPeak.lon, 1e-6);
  EXPECT_TRUE(markers->enable("friend", false));
  EXPECT_FALSE(markers->isEnabled("friend"));

  struct Unknown {
    const char* what;
    bool answer;
  } unknown[] = {{"place", markers->place("stranger", kPeak, 0)},
                 {"enable", markers->enable("stranger", true)},
                 {"isEnabled", markers->isEnabled("stranger")},
                 {"remove", markers->remove("stranger")},
                 {"find", markers->find("stranger") != nullptr}};
  for (const Unknown& u : unknown)
    EXPECT_FALSE(u.answer) << u.what;

  EXPECT_TRUE(markers->remove("friend"));
  EXPECT_EQ(markers->find("friend"), nullptr);
  EXPECT_FALSE(holds(listed(), marker));
  EXPECT_TRUE(markers->positions().empty());
}

TEST_F(Markers, TheTerrainHeightMarkerHidesWhenItsLatestTimeEnds) {
  const std::shared_ptr<UserPositionGizmo> marker = markers->terrainHeightMarker();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->getColor(), configuration->getConfiguration().get(SETTING_TERRAIN_HEIGHT_MARKER_COLOR));
  EXPECT_TRUE(holds(listed(), marker));
  markers->setPixelScale(3.0f);
  EXPECT_FLOAT_EQ(marker->getPixelScale(), 3.0f);

  // A later marker's time counts, not the earlier one's.
  markers->showTerrainHeightMarker(kPeak, 10.0, 30);
  markers->showTerrainHeightMarker(kPeak, 10.0, 600000);
  EXPECT_TRUE(marker->isEnabled());
  EXPECT_FALSE(markers->terrainHeightMarkerChanges());
  EXPECT_TRUE(testsupport::holdsFor([&] { return markers->isTerrainHeightMarkerVisible(); }, 0.3));

  // A short one ends: the next frame hides the marker.
  markers->showTerrainHeightMarker(kPeak, 10.0, 30);
  ASSERT_TRUE(testsupport::waitFor([&] { return !markers->isTerrainHeightMarkerVisible(); }));
  EXPECT_TRUE(marker->isEnabled());
  EXPECT_TRUE(markers->terrainHeightMarkerChanges());
  markers->applyTerrainHeightMarker();
  EXPECT_FALSE(marker->isEnabled());
  EXPECT_FALSE(markers->terrainHeightMarkerChanges());

  // Stopping the timer leaves a shown marker shown; the end joins a
  // pending timer rather than waiting out its ten minutes.
  markers->showTerrainHeightMarker(kPeak, 10.0, 600000);
  markers->stopTimer();
  EXPECT_TRUE(testsupport::holdsFor([&] { return markers->isTerrainHeightMarkerVisible(); }, 0.1));
  markers->showTerrainHeightMarker(kPeak, 10.0, 600000);
  testsupport::mustFinish([&] { markers.reset(); }, "the markers' end with a pending timer");
}

TEST_F(Markers, TheHideTimerTellsWhenItHidTheMarkerAndOnlyThen) {
  std::atomic<int> hidden{0};
  markers->attach(nullptr);
  markers = std::make_unique<ViewMarkers>(engine.manager->leaseAPI<AssetLoaderAPI>(), configuration, 2.0f,
                                          [&] { ++hidden; });
  markers->attach(&stage);
  // Replaced by a later marker, or stopped: nothing was hidden.
  markers->showTerrainHeightMarker(kPeak, 10.0, 600000);
  markers->showTerrainHeightMarker(kPeak, 10.0, 600000);
  markers->stopTimer();
  EXPECT_EQ(hidden.load(), 0);

  markers->showTerrainHeightMarker(kPeak, 10.0, 30);
  ASSERT_TRUE(testsupport::waitFor([&] { return hidden.load() == 1; })) << "a viewer drawing on demand is never told";
  EXPECT_FALSE(markers->isTerrainHeightMarkerVisible());
  EXPECT_TRUE(testsupport::holdsFor([&] { return hidden.load() == 1; }, 0.1));
}
