// The tools on the real renderer and geoprocessing service of the sample
// region, drawn offscreen: custom geodata and turbines enter the renderer's
// gizmo stage and leave it with their objects, and a disc shows in the
// frame.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/CustomGeoData.h"
#include "bridge/tools/ModelLoader.h"
#include "bridge/tools/WindTurbines.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/stages/AnimatedModelGizmo.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/MarkerGizmos.h"
#include "engine/stages/tests/ModelBuilder.h"
#include "tests/support/GLPixels.h"
#include "tests/support/SampleSummit.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/TestViewer.h"

#include <gtest/gtest.h>

#include <algorithm>

using qmlbridge::CustomGeoData;
using qmlbridge::GeoCoordinate;

namespace {

using testsupport::kSummitLat;
using testsupport::kSummitLon;

// Joins the renderer's test engine to a bridge viewer: the facade hands the viewer the very
// services the engine runs, so what a bridge object adds can be looked up in the real gizmo stage
// and seen in the real frame. A failed assertion in SetUp keeps the test body from running.
class RealRenderer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(engine.started) << engine.lastError();
    geoprocessing = engine.manager->leaseAPI<GeoProcessingAPI>();
    configuration = engine.manager->leaseAPI<ConfigurationAPI>();
    // The bridge's engine offers the services the renderer's test engine
    // started.
    facade = std::make_unique<bridgetest::FakeEngine>(env.dir() / "dataset");
    // The services are registered before the viewer attaches, and the check below compares
    // pointers to make sure the viewer reached this renderer and not another one.
    facade->provide<KorvaneRendererAPI>("KorvaneRendererAPI", engine.api);
    facade->provide<GeoProcessingAPI>("GeoProcessingAPI", geoprocessing);
    facade->provide<ConfigurationAPI>("ConfigurationAPI", configuration);
    ASSERT_TRUE(viewer.attach(*facade));
    ASSERT_NE(viewer.getKorvaneApplication(), nullptr);
    ASSERT_EQ(viewer.getKorvaneApplication()->getKorvaneRendererAPI(), engine.api.get());
    TerrainRenderStage* terrain = engine.renderer->getTerrainRenderStage();
    // The camera is placed from terrain 0, so there must be one.
    ASSERT_EQ(terrain->getTerrainCount(), 1u);
    engine.navigation->setCamera(renderertest::massifCamera(*terrain->getTerrain(0)));
    engine.api->initializeGLContext();
  }
  void TearDown() override {
    // The viewer lets go of its dataset while the facade it was attached to still exists.
    viewer.resetDataset();
    facade.reset();
  }
  void settle() {
    // Several passes, so that work queued during one pass is run by a later one.
    for (int i = 0; i < 3; ++i)
      bridgetest::processEvents();
  }
  // Draws a frame first, so the list is the one the stage holds after that frame. The reference
  // points into the stage, and a later render may change what it shows.
  const std::vector<std::shared_ptr<Gizmo>>& staged() {
    engine.api->render();
    return engine.renderer->stages().gizmos()->gizmos();
  }
  // Compares by identity and draws one frame per call. The caller's shared pointer keeps the
  // address from being reused by another gizmo.
  bool isStaged(const std::shared_ptr<Gizmo>& gizmo) {
    const auto& list = staged();
    return std::find(list.begin(), list.end(), gizmo) != list.end();
  }
  // Renders until the terrain asks for no more refinement, 30 frames at most, so that two frames
  // differ by what was added and not by terrain detail still arriving.
  std::vector<testsupport::Rgba> frame() {
    for (int i = 0; i < 30; ++i) {
      engine.api->render();
      if (!engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement())
        break;
    }
    std::vector<testsupport::Rgba> pixels;
    // Every second pixel in both directions, about a quarter of the frame. The order is the same
    // on each call, so one index means the same place in two frames.
    for (int y = 0; y < renderertest::kHeight; y += 2)
      for (int x = 0; x < renderertest::kWidth; x += 2)
        pixels.push_back(engine.context->pixel(x, y));
    return pixels;
  }

  // Declared first and so destroyed last: the viewer, the facade and the leased services go while
  // the engine and its OpenGL context still exist.
  renderertest::Engine engine{renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
  bridgetest::BridgeTestEnvironment env;
  std::shared_ptr<GeoProcessingAPI> geoprocessing;
  std::shared_ptr<ConfigurationAPI> configuration;
  std::unique_ptr<bridgetest::FakeEngine> facade;
  bridgetest::TestViewer viewer;
};

} // namespace

TEST_F(RealRenderer, GeodataEntersTheGizmoStageAndLeavesWithItsObject) {
  GeoCoordinate summit, west;
  summit.setLatLonHeight(kSummitLat, kSummitLon, 0);
  west.setLatLonHeight(kSummitLat, kSummitLon - 0.03, 0);
  QVariantList line{QVariant::fromValue<QObject*>(&west), QVariant::fromValue<QObject*>(&summit)};

  // Outlives the objects in the block below. Holding the gizmos here means that their absence
  // afterwards comes from leaving the stage, not merely from being deleted.
  std::vector<std::shared_ptr<Gizmo>> drawn;
  {
    CustomGeoData markers;
    markers.setViewer(&viewer);
    markers.setGeoData(line);
    // Called by hand, because no QML engine creates these objects and would report them complete.
    markers.componentComplete();
    CustomGeoData ridge;
    ridge.setViewer(&viewer);
    ridge.setType(CustomGeoData::LineShape);
    ridge.setGeoData(line);
    ridge.componentComplete();
    settle();
    drawn = markers.gizmos();
    // Without a type set, each of the two coordinates gets its own marker, while the line shape
    // makes one gizmo out of both.
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(ridge.gizmos().size(), 1u);
    drawn.push_back(ridge.gizmos()[0]);
    for (const auto& gizmo : drawn)
      EXPECT_TRUE(isStaged(gizmo));
    EXPECT_NE(std::dynamic_pointer_cast<PointMarkerGizmo>(drawn[0]), nullptr);
  }
  // Gone with their objects by the next frame.
  for (const auto& gizmo : drawn)
    EXPECT_FALSE(isStaged(gizmo));
}

TEST_F(RealRenderer, ADiscShowsInTheFrame) {
  // Taken before the disc exists, as the reference for the comparison below.
  const std::vector<testsupport::Rgba> before = frame();
  GeoCoordinate centre;
  // Between the camera and the summit, on the ground.
  centre.setLatLonHeight(37.54, -105.53, 0);
  float ground = 0;
  // The height comes from the same height field the renderer's region uses; the assertion also
  // rules out a spot without data, which would leave the centre at 0.
  ASSERT_TRUE(geoprocessing->getHeightFieldSample(GeodCoordT<float>(37.54f, -105.53f), ground));
  centre.setHeight(ground);
  CustomGeoData disc;
  disc.setViewer(&viewer);
  disc.setType(CustomGeoData::Disc);
  disc.setWidth(3000);
  disc.setHeight(200);
  disc.setGeoData(QVariant::fromValue<QObject*>(&centre));
  disc.componentComplete();
  settle();
  ASSERT_EQ(disc.gizmos().size(), 1u);
  const std::vector<testsupport::Rgba> after = frame();
  // A pixel counts when its blue rises by more than 20 and its red falls, so a frame that only
  // became brighter does not pass. From red 120, blue 100 to red 90, blue 150 counts; to red 130,
  // blue 150 does not.
  int bluer = 0;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (after[i][2] > before[i][2] + 20 && after[i][0] < before[i][0])
      ++bluer;
  // More than one sampled pixel in fifty must have changed, so a few stray pixels are not enough:
  // of 10000 samples, at least 201.
  EXPECT_GT(bluer, int(before.size() / 50)) << "the disc's blue is missing from the frame";
}

TEST_F(RealRenderer, TurbinesStandInTheRendererWhileTheyHaveATypeAndLeaveWithTheLibrary) {
  // Every model name now yields a model built in memory, so the test needs no model file. The
  // loader is set outside the fixture and has to be put back at the end.
  qmlbridge::setModelLoader([](const std::string&) {
    auto model = std::shared_ptr<::AnimatedModel>(stagetest::armModel(24, 50));
    return model;
  });
  // This is the configuration the facade passes on to the viewer. It is filled before the library
  // gets its viewer, since the default model is expected right after that, without a pass of the
  // event loop.
  INIFile& ini = configuration->getConfiguration();
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"MODEL_PUBLIC_NAME_0", "E82"},
                                                        {"MODEL_INTERNAL_NAME_0", "e82"},
                                                        {"MODEL_TOWER_NODE_0", "arm"},
                                                        {"MODEL_TOWER_SIZE_0", "100"},
                                                        {"MODEL_ROTOR_NODE_0", "arm"},
                                                        {"MODEL_ROTOR_SIZE_0", "80"},
                                                        {"MODEL_GONDOLA_NODE_0", "arm"},
                                                        {"MODEL_GONDOLA_SIZE_0", "10"}})
    ini.setString("WIND_TURBINES/" + key, value);
  // Kept outside the block so that the gizmo survives the library and can still be searched for in
  // the stage.
  std::shared_ptr<Gizmo> placed;
  {
    qmlbridge::WindTurbineLibrary library;
    library.setViewer(&viewer);
    ASSERT_NE(library.defaultModel(), nullptr);
    GeoCoordinate where;
    where.setLatLonHeight(37.55, -105.5, 3500);
    qmlbridge::WindTurbineInstance* turbine = library.createInstance(&where, library.defaultModel());
    ASSERT_NE(turbine->gizmo(), nullptr);
    // The turbine gives out a plain pointer; the stage's list is searched for the shared pointer
    // to the same gizmo, which also shows that it was staged.
    for (const auto& gizmo : staged())
      if (gizmo.get() == turbine->gizmo())
        placed = gizmo;
    ASSERT_NE(placed, nullptr);
    library.setAnimating(true);
    // The animation time only advances while events are processed, so the test waits for it
    // instead of reading it once.
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return turbine->gizmo()->currentTime() > 0.1; }));
  }
  // The library has gone with the block, and its turbine must be missing from the next frame's
  // list though the gizmo is still held here.
  EXPECT_FALSE(isStaged(placed));
  qmlbridge::setModelLoader(nullptr);
}
