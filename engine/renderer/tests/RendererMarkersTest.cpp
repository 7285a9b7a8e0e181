// The markers of the renderer service over the sample region: where named
// markers stand (on the ground, at the height given, in the 2D map), the
// user marker remade by its colour, the terrain height marker's hide timer
// restarted by a later marker, and a pending timer at the renderer's end.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/UserPositionGizmos.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using renderertest::Engine;
using renderertest::sampleConfiguration;

namespace {

const GeodCoordT<float> kPeak(37.5775f, -105.4856f);
const GeodCoordT<float> kFarAway(47.0f, 9.0f);

// The height above the datum a gizmo stands at.
double standingHeight(const GeoReferencedGizmo& gizmo) {
  const GeoReferencedFrame& frame = gizmo.getFrame();
  double height = 0;
  frame.getDatum().toGeodetic(frame.getCartesianOrigin(), height);
  return height;
}

// Where a marker should stand for a position given with a height.
struct StandingCase {
  const char* what;
  bool in2D;
  GeodCoordT<float> at;
  float given;
  double expected;
};

class RendererMarkers : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started) << engine.lastError();
    field = engine.manager->leaseAPI<LegacyCollisionAPI>()->getHeightField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isInMap(kPeak));
    ASSERT_FALSE(field->isInMap(kFarAway));
  }
  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  const IsoFieldAPI* field = nullptr;
};

} // namespace

TEST_F(RendererMarkers, NamedMarkersStandOnTheGroundAtTheGivenHeightOrInTheMap) {
  ASSERT_TRUE(engine.api->addUserPositionMarker("friend", nullptr));
  const std::shared_ptr<UserPositionGizmo> marker = engine.renderer->markers().find("friend");
  ASSERT_NE(marker, nullptr);
  const double ground = field->getHeightAt(kPeak, 0, ISO_BILINEAR, false);
  ASSERT_GT(ground, 3000);
  const StandingCase cases[] = {
      {"inside the field: the ground + 4", false, kPeak, 123.0f, ground + 4.0},
      {"outside the field: the height given", false, kFarAway, 123.0f, 123.0},
      {"in 2D inside the field: 4", true, kPeak, 123.0f, 4.0},
      {"in 2D outside the field: 4", true, kFarAway, 987.0f, 4.0},
  };
  for (const StandingCase& c : cases) {
    engine.api->enable2DMapRendering(c.in2D);
    ASSERT_TRUE(engine.api->updateUserPosition("friend", c.at, c.given)) << c.what;
    EXPECT_NEAR(standingHeight(*marker), c.expected, 0.05) << c.what;
  }
  engine.api->enable2DMapRendering(false);
  EXPECT_FALSE(engine.api->updateUserPosition("stranger", kPeak, 0));
  EXPECT_EQ(engine.renderer->markers().find("stranger"), nullptr);
}

// The user's own marker takes the ground navigation read when the position
// came: the frame itself reads no height field.
TEST_F(RendererMarkers, TheUsersMarkerStandsOnTheGroundNavigationReadAtTheGivenHeightOrInTheMap) {
  ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  engine.api->initializeGLContext();
  const double ground = field->getHeightAt(kPeak, 0, ISO_BILINEAR, false);
  const StandingCase cases[] = {
      {"inside the field: the ground + 4", false, kPeak, 123.0, ground + 4.0},
      {"outside the field: the height given", false, kFarAway, 123.0, 123.0},
      {"in 2D: 4", true, kPeak, 123.0, 4.0},
  };
  for (const StandingCase& c : cases) {
    engine.api->enable2DMapRendering(c.in2D);
    engine.navigation->setUserPosition(GeodCoordT<double>(c.at.lat, c.at.lon), c.given);
    engine.api->render();
    const std::shared_ptr<UserPosDirGizmo> marker = engine.renderer->userMarker().gizmo();
    ASSERT_NE(marker, nullptr);
    EXPECT_NEAR(standingHeight(*marker), c.expected, 0.05) << c.what;
  }
  engine.api->enable2DMapRendering(false);
}

TEST_F(RendererMarkers, TheUserMarkersColourRemakesIt) {
  const std::shared_ptr<UserPosDirGizmo> before = engine.renderer->userMarker().gizmo();
  ASSERT_NE(before, nullptr);
  const Vector4<float> red(1, 0, 0, 1);
  EXPECT_TRUE(engine.api->setUserPositionMarkerColor(red));
  const std::shared_ptr<UserPosDirGizmo> after = engine.renderer->userMarker().gizmo();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->getColor(), red);
  // The old one no longer draws: it left the gizmo stage by the next frame.
  ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  engine.api->initializeGLContext();
  engine.api->render();
  const auto& gizmos = engine.renderer->stages().gizmos()->gizmos();
  EXPECT_EQ(std::count(gizmos.begin(), gizmos.end(), before), 0);
  EXPECT_EQ(std::count(gizmos.begin(), gizmos.end(), after), 1);
}

TEST_F(RendererMarkers, ALaterTerrainHeightMarkerKeepsItUntilItsOwnTimeEnds) {
  engine.renderer->setTerrainHeightMarker(kPeak, nullptr, 50);
  engine.renderer->setTerrainHeightMarker(kPeak, nullptr, 600000);
  // Well past the first marker's time.
  EXPECT_TRUE(testsupport::holdsFor([&] { return engine.renderer->markers().isTerrainHeightMarkerVisible(); }, 0.3));
  // Outside the field the marker stands on the datum.
  engine.renderer->setTerrainHeightMarker(kFarAway, nullptr, 600000);
  EXPECT_NEAR(standingHeight(*engine.renderer->markers().terrainHeightMarker()), 0.0, 0.05);
  engine.renderer->setTerrainHeightMarker(kPeak, nullptr, 600000);
  EXPECT_NEAR(standingHeight(*engine.renderer->markers().terrainHeightMarker()),
              field->getHeightAt(kPeak, 0, ISO_BILINEAR, false) + 4.0, 0.05);
}

TEST_F(RendererMarkers, APendingHideTimerEndsWithTheRenderer) {
  // A second renderer over the same services, dropped while its marker
  // still has ten minutes to show: its end stops the timer rather than
  // leaving it to write into freed memory (or waiting the ten minutes).
  auto second = std::make_unique<RenderStageKorvaneRenderer>(
      engine.manager->leaseAPI<AssetLoaderAPI>(), engine.manager->leaseAPI<LegacyCollisionAPI>(),
      engine.manager->leaseAPI<ConfigurationAPI>(), engine.display, engine.manager->leaseAPI<GeographyAPI>(),
      engine.navigation, engine.manager->leaseAPI<GeoProcessingAPI>(), &RenderManager::instance);
  second->setTerrainHeightMarker(kPeak, nullptr, 600000);
  EXPECT_TRUE(second->markers().isTerrainHeightMarkerVisible());
  second.reset();
  SUCCEED();
}

TEST_F(RendererMarkers, ARendererDrawsThroughTheManagerItIsGivenAndNeedsOne) {
  auto services = [&](std::function<RenderManager*()> manager) {
    return std::make_unique<RenderStageKorvaneRenderer>(
        engine.manager->leaseAPI<AssetLoaderAPI>(), engine.manager->leaseAPI<LegacyCollisionAPI>(),
        engine.manager->leaseAPI<ConfigurationAPI>(), engine.display, engine.manager->leaseAPI<GeographyAPI>(),
        engine.navigation, engine.manager->leaseAPI<GeoProcessingAPI>(), std::move(manager));
  };
  int asked = 0;
  auto second = services([&asked] {
    ++asked;
    return RenderManager::instance();
  });
  EXPECT_EQ(asked, 0) << "no context yet";
  second->initializeGLContext();
  EXPECT_EQ(asked, 1);
  second->deinitializeGLContext();
  second.reset();
  EXPECT_THROW(services(nullptr), std::runtime_error);
}
