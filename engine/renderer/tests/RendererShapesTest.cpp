// The shape renderables through the renderer service over the sample
// region: an icon at Blanca Peak drawn and picked under its marker
// position, lines switched and styled, and the map-data questions.

#include "engine/geodata/geo/LineString.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeStyle.h"
#include "tests/support/GLPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using renderertest::Engine;
using renderertest::massifCamera;
using renderertest::sampleConfiguration;

namespace {

constexpr float kPeakLat = 37.5775f, kPeakLon = -105.4856f;

class RendererShapes : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(engine.started) << engine.lastError();
    ASSERT_NE(engine.renderer->getShapeStage(), nullptr);
    engine.navigation->setCamera(massifCamera(*engine.renderer->getTerrainRenderStage()->getTerrain(0)));
  }
  std::shared_ptr<LineString3<float>> ridge() const {
    return std::make_shared<ResidentLineString3<float>>(
        std::vector<Vector3<float>>{{kPeakLon - 0.02f, kPeakLat, 0}, {kPeakLon, kPeakLat, 0},
                                    {kPeakLon + 0.02f, kPeakLat + 0.01f, 0}},
        "+proj=longlat +datum=wgs84 +ellps=wgs84");
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
};

} // namespace

TEST_F(RendererShapes, AnIconAtThePeakIsDrawnAndPickedWhereItIsSuggested) {
  const ShapeRenderableID icon = engine.api->createShapeIcon(
      kPeakLon, kPeakLat, "compass.png", "Blanca Peak", "", "", "", 40, 0, 0, 100000, 20,
      Vector4<float>(1, 1, 1, 1), false, false);
  ASSERT_NE(icon, 0u);
  EXPECT_TRUE(engine.api->isShapeRenderableEnabled(icon));
  engine.api->initializeGLContext();
  for (int i = 0; i < 30 && engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement(); ++i)
    engine.api->render();
  engine.api->render();
  testsupport::keepFrame(*engine.context, "renderer-icon");
  EXPECT_TRUE(engine.api->isShapeVisible(icon));
  float x = 0, y = 0;
  ASSERT_TRUE(engine.api->suggestShapeRenderableMarkerPosition(icon, x, y));
  EXPECT_GT(x, 0);
  EXPECT_LT(x, renderertest::kWidth);
  const std::vector<ShapeRenderableID> picked =
      engine.api->pickShapeRenderable(static_cast<unsigned>(x), static_cast<unsigned>(y), 6);
  EXPECT_NE(std::find(picked.begin(), picked.end(), icon), picked.end()) << x << " " << y;
  // Nothing in the empty sky corner.
  EXPECT_TRUE(engine.api->pickShapeRenderable(3, 3, 2).empty());
  engine.api->disableShapeRenderable(icon);
  EXPECT_FALSE(engine.api->isShapeRenderableEnabled(icon));
  engine.api->render();
  EXPECT_FALSE(engine.api->isShapeVisible(icon));
}

TEST_F(RendererShapes, LinesAreSwitchedHighlightedAndStyled) {
  const ShapeRenderableID line = engine.api->createLineStringRenderable(ridge());
  ASSERT_NE(line, 0u);
  EXPECT_TRUE(engine.api->enableShapeRenderable(line));
  EXPECT_FALSE(engine.api->enableShapeRenderable(line + 1000)) << "an unknown id";
  engine.api->highlightShapeRenderable(line);
  EXPECT_EQ(engine.api->getHighlightedShapeRenderables(), std::vector<ShapeRenderableID>{line});
  engine.api->unhighlightShapeRenderables();
  EXPECT_TRUE(engine.api->getHighlightedShapeRenderables().empty());
  struct Case {
    bool fade, bold;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    c.fade ? engine.api->enableShapeFade(line) : engine.api->disableShapeFade(line);
    c.bold ? engine.api->enableShapeBold(line) : engine.api->disableShapeBold(line);
    EXPECT_EQ(engine.api->isShapeFadeEnabled(line), c.fade);
    EXPECT_EQ(engine.api->isShapeBoldEnabled(line), c.bold);
    EXPECT_EQ(engine.api->getShapeStyle(line).flags, (c.fade ? 1u : 0u) | (c.bold ? 2u : 0u));
  }
  engine.api->deleteShapeRenderable(line);
  EXPECT_FALSE(engine.api->isShapeRenderableEnabled(line));
}

TEST_F(RendererShapes, MapDataMeansTerrainFinerThan32Metres) {
  // The sample's grid is coarser than that: data, but no map data.
  const GeodCoordT<float> peak(kPeakLat, kPeakLon);
  const float resolution = engine.renderer->getTerrainRenderStage()->getHighestTerrainResolution(peak, true);
  EXPECT_GE(resolution, 32.0f);
  EXPECT_LT(resolution, 1000.0f);
  EXPECT_FALSE(engine.api->hasMapData(peak));
  EXPECT_FALSE(engine.api->hasOfflineMapData(peak));
  EXPECT_FALSE(engine.api->hasMapData(GeodCoordT<float>(47.0f, 9.0f)));
}
