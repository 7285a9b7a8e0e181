// The shape renderables through the renderer service over the sample
// region: an icon at Blanca Peak drawn and picked under its marker
// position, lines switched and styled, and the map-data questions.

#include "engine/geodata/geo/LineString.h"
#include "engine/interfaces/IsoFieldAPI.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/render/ShapeStyle.h"
#include "engine/navigation/collision/LegacyCollisionAPI.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using renderertest::Engine;
using renderertest::massifCamera;
using renderertest::sampleConfiguration;

namespace {

// Degrees. Mind the order: GeodCoordT takes the latitude first, while the icon calls and the line
// string points take the longitude first.
constexpr float kPeakLat = 37.5775f, kPeakLon = -105.4856f;

// Each test gets an engine of its own, started on the sample dataset while the fixture is
// constructed. SetUp then checks the result and places the camera, so a test body can use the
// shape stage and the view without checking them again.
class RendererShapes : public ::testing::Test {
protected:
  void SetUp() override {
    // The order matters: the renderer is only dereferenced once the start is known to have
    // succeeded. A failed ASSERT in SetUp keeps the test body from running at all.
    ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(engine.started) << engine.lastError();
    ASSERT_NE(engine.renderer->getShapeStage(), nullptr);
    // The camera is derived from the first terrain, so the configuration must name a dataset that
    // loads.
    engine.navigation->setCamera(massifCamera(*engine.renderer->getTerrainRenderStage()->getTerrain(0)));
  }
  // Three points running west to east through the peak, x being the longitude and y the latitude
  // as the projection string implies. The last one also turns north by 0.01 degrees.
  std::shared_ptr<LineString3<float>> ridge() const {
    return std::make_shared<ResidentLineString3<float>>(
        std::vector<Vector3<float>>{{kPeakLon - 0.02f, kPeakLat, 0}, {kPeakLon, kPeakLat, 0},
                                    {kPeakLon + 0.02f, kPeakLat + 0.01f, 0}},
        "+proj=longlat +datum=wgs84 +ellps=wgs84");
  }

  // Frames until the terrain has nothing left to refine.
  void drawView() {
    // The GL context has to be set up before the first frame. The loop stops after 40 frames, so
    // terrain that keeps asking for refinement cannot hang the test. The frame after the loop
    // guarantees that at least one is drawn, even if nothing needed refining to begin with.
    engine.api->initializeGLContext();
    for (int i = 0; i < 40 && engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement(); ++i)
      engine.api->render();
    engine.api->render();
  }
  // By default 30 m above the ground ("absolute" elevations are heights
  // above the ground, the others heights above the datum).
  ShapeRenderableID icon(float lon, float lat, float elevation = 30, bool absolute = true) {
    // The same values as for the named icon of the first test, but with the texts left empty; only
    // position, elevation and its meaning vary between callers.
    return engine.api->createShapeIcon(lon, lat, "compass.png", "", "", "", "", 40, elevation, 0, 100000, 20,
                                       Vector4<float>(1, 1, 1, 1), false, absolute);
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
};

} // namespace

TEST_F(RendererShapes, AnIconAtThePeakIsDrawnAndPickedWhereItIsSuggested) {
  const ShapeRenderableID icon = engine.api->createShapeIcon(
      kPeakLon, kPeakLat, "compass.png", "Blanca Peak", "", "", "", 40, 30, 0, 100000, 20,
      Vector4<float>(1, 1, 1, 1), false, true);
  ASSERT_NE(icon, 0u);
  EXPECT_TRUE(engine.api->isShapeRenderableEnabled(icon));
  engine.api->initializeGLContext();
  for (int i = 0; i < 30 && engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement(); ++i)
    engine.api->render();
  engine.api->render();
  testsupport::keepFrame(*engine.context, "renderer-icon");
  EXPECT_TRUE(engine.api->isShapeVisible(icon));
  const std::vector<ShapeRenderableID> visible = engine.api->listVisibleShapeRenderables();
  EXPECT_NE(std::find(visible.begin(), visible.end(), icon), visible.end());
  EXPECT_TRUE(std::is_sorted(visible.begin(), visible.end()));
  // The id passed in is itself excluded, so icon - 1 yields just this icon and icon yields
  // nothing. The subtraction cannot wrap, because 0 was ruled out above as the id of a failed
  // creation.
  EXPECT_EQ(engine.api->listShapeRenderablesMadeAfter(icon - 1), std::vector<ShapeRenderableID>{icon});
  EXPECT_TRUE(engine.api->listShapeRenderablesMadeAfter(icon).empty());
  float x = 0, y = 0;
  ASSERT_TRUE(engine.api->suggestShapeRenderableMarkerPosition(icon, x, y));
  EXPECT_GT(x, 0);
  EXPECT_LT(x, renderertest::kWidth);
  // The suggested position is fractional and is cut to whole pixels; the radius of 6 leaves room
  // for that. The icon only has to be among the hits, since other shapes may lie there too.
  const std::vector<ShapeRenderableID> picked =
      engine.api->pickShapeRenderable(static_cast<unsigned>(x), static_cast<unsigned>(y), 6);
  EXPECT_NE(std::find(picked.begin(), picked.end(), icon), picked.end()) << x << " " << y;
  // Nothing in the empty sky corner.
  EXPECT_TRUE(engine.api->pickShapeRenderable(3, 3, 2).empty());
  // The enabled state changes at once, whereas visibility is asked about only after another frame
  // has been drawn without the icon.
  engine.api->disableShapeRenderable(icon);
  EXPECT_FALSE(engine.api->isShapeRenderableEnabled(icon));
  engine.api->render();
  EXPECT_FALSE(engine.api->isShapeVisible(icon));
  const std::vector<ShapeRenderableID> none = engine.api->listVisibleShapeRenderables();
  EXPECT_EQ(std::find(none.begin(), none.end(), icon), none.end());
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
  // The sequence matters: the first step to the second flips both switches, the next turns on fade
  // while bold stays on, and the last clears both. A setter that disturbed the other's flag would
  // show up in one of these steps.
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    c.fade ? engine.api->enableShapeFade(line) : engine.api->disableShapeFade(line);
    c.bold ? engine.api->enableShapeBold(line) : engine.api->disableShapeBold(line);
    EXPECT_EQ(engine.api->isShapeFadeEnabled(line), c.fade);
    EXPECT_EQ(engine.api->isShapeBoldEnabled(line), c.bold);
    // Fade is bit 1 and bold is bit 2 of the style's flags, so both together read as 3. The
    // switches and the style must agree, as they are two views of one state.
    EXPECT_EQ(engine.api->getShapeStyle(line).flags, (c.fade ? 1u : 0u) | (c.bold ? 2u : 0u));
  }
  engine.api->deleteShapeRenderable(line);
  // Asking about a deleted id is allowed and answers false.
  EXPECT_FALSE(engine.api->isShapeRenderableEnabled(line));
}

TEST_F(RendererShapes, MapDataMeansTerrainFinerThan32Metres) {
  // The sample's grid is coarser than that: data, but no map data.
  const GeodCoordT<float> peak(kPeakLat, kPeakLon);
  // The value is in metres, so smaller means finer. A result of exactly 32 would still count as no
  // map data, and the upper bound shows that the terrain does hold data at the peak.
  const float resolution = engine.renderer->getTerrainRenderStage()->getHighestTerrainResolution(peak, true);
  EXPECT_GE(resolution, 32.0f);
  EXPECT_LT(resolution, 1000.0f);
  EXPECT_FALSE(engine.api->hasMapData(peak));
  EXPECT_FALSE(engine.api->hasOfflineMapData(peak));
  // A point far outside the sample region answers false as well, with no error.
  EXPECT_FALSE(engine.api->hasMapData(GeodCoordT<float>(47.0f, 9.0f)));
}

TEST(PickRectangle, IsASquareAroundThePixelClippedAtZero) {
  // The expected corners are smallest x, smallest y, largest x, largest y. For pixel (100, 2) with
  // radius 5 that gives 95 to 105 across, and 0 to 7 the other way, as 2 - 5 would fall below
  // zero. The values are unsigned, so without the clipping the subtraction would wrap to a huge
  // number. The upper side is not clipped, because the function is given no view size. Radius 0
  // leaves both corners on the pixel itself.
  struct Case {
    unsigned x, y, r;
    unsigned expected[4];
  } cases[] = {{3, 3, 6, {0, 0, 9, 9}},      {10, 20, 6, {4, 14, 16, 26}}, {6, 6, 6, {0, 0, 12, 12}},
               {0, 0, 0, {0, 0, 0, 0}},      {100, 2, 5, {95, 0, 105, 7}}};
  for (const Case& c : cases) {
    unsigned got[4];
    ShapeRenderables::pickRectangle(c.x, c.y, c.r, got);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(got[i], c.expected[i]) << c.x << "," << c.y << " r " << c.r << " [" << i << "]";
  }
}

TEST_F(RendererShapes, TwoIconsUnderTheCursorComeBackNearestFirst) {
  // Two icons under a kilometre apart north of the peak, a dozen pixels
  // apart in the view.
  const ShapeRenderableID west = icon(kPeakLon - 0.01f, kPeakLat + 0.02f);
  const ShapeRenderableID east = icon(kPeakLon, kPeakLat + 0.02f);
  ASSERT_NE(west, 0u);
  ASSERT_NE(east, 0u);
  drawView();
  float wx = 0, wy = 0, ex = 0, ey = 0;
  ASSERT_TRUE(engine.api->suggestShapeRenderableMarkerPosition(west, wx, wy));
  ASSERT_TRUE(engine.api->suggestShapeRenderableMarkerPosition(east, ex, ey));
  const float dx = std::abs(wx - ex), dy = std::abs(wy - ey);
  ASSERT_GT(dx + dy, 4) << "the icons must not share their centre";
  // The pick area is a square, so the larger of the two axis distances decides whether the other
  // icon falls inside it. The 4 extra pixels cover the fractions cut off by the casts: distances
  // of 12.6 and 3.1 would give 12 + 4 = 16.
  const unsigned radius = static_cast<unsigned>(std::max(dx, dy)) + 4;
  // The pick is made once at each icon's own position, with the same two hits expected both times.
  // The front one must change with the cursor, which a list sorted by id or by creation would not
  // do.
  for (const auto& at : {std::make_pair(west, std::make_pair(wx, wy)), std::make_pair(east, std::make_pair(ex, ey))}) {
    const std::vector<ShapeRenderableID> picked = engine.api->pickShapeRenderable(
        static_cast<unsigned>(at.second.first), static_cast<unsigned>(at.second.second), radius);
    ASSERT_EQ(picked.size(), 2u) << at.second.first << " " << at.second.second << " r " << radius;
    EXPECT_EQ(picked.front(), at.first);
  }
}

TEST_F(RendererShapes, TerrainHidesTheIconsBehindIt) {
  // Icons in the view, one drawn at a time so that none stands in front of
  // another: on the slopes facing the camera they are picked; inside the
  // mountain or behind the peak's ridge the terrain hides them.
  struct Case {
    // Offsets are in degrees from the peak, heights in metres above the ground at that spot. A
    // height of -1500 therefore puts the icon inside the mountain, while "behind the ridge" stands
    // 30 m above its own ground and is hidden only by what lies in front of it.
    const char* what;
    float dLat, dLon, aboveGround;
    bool picked;
  } cases[] = {
      {"on the peak", 0.0f, 0.0f, 30, true},
      {"on the western slope", 0.02f, -0.01f, 30, true},
      {"west of the peak", 0.0f, -0.02f, 30, true},
      {"under the peak", 0.0f, 0.0f, -1500, false},
      {"under the western slope", 0.02f, -0.01f, -1500, false},
      {"behind the ridge", 0.02f, 0.02f, 30, false},
  };
  // Index k of this list belongs to case k. The icons are created before the view is refined, so
  // the loop below only switches them and draws a single frame for each.
  std::vector<ShapeRenderableID> all;
  for (const Case& c : cases)
    all.push_back(icon(kPeakLon + c.dLon, kPeakLat + c.dLat, c.aboveGround, true));
  drawView();
  for (std::size_t k = 0; k < all.size(); ++k) {
    // Every icon is set on each pass, which also switches off the one shown on the pass before.
    for (ShapeRenderableID id : all)
      if (id == all[k])
        engine.api->enableShapeRenderable(id);
      else
        engine.api->disableShapeRenderable(id);
    // The pick must see a frame drawn with the new selection, not the previous one.
    engine.api->render();
    float x = 0, y = 0;
    // A position is expected for hidden icons too, so getting one says nothing about being seen.
    // Only the pick tells whether terrain is in the way.
    ASSERT_TRUE(engine.api->suggestShapeRenderableMarkerPosition(all[k], x, y)) << cases[k].what;
    const std::vector<ShapeRenderableID> picked =
        engine.api->pickShapeRenderable(static_cast<unsigned>(x), static_cast<unsigned>(y), 2);
    // The whole list is compared, so a visible icon must be the only hit and a hidden one must
    // leave the list empty.
    EXPECT_EQ(picked, cases[k].picked ? std::vector<ShapeRenderableID>{all[k]} : std::vector<ShapeRenderableID>{})
        << cases[k].what << " at " << x << " " << y;
  }
}

TEST_F(RendererShapes, AnIconsElevationIsAboveTheGroundUnlessAbsolute) {
  const GeodCoordT<float> at(kPeakLat - 0.01f, kPeakLon - 0.01f);
  // The ground height comes from the collision service's height field, independently of the shape
  // stage that places the icons. The check for more than 3000 m makes sure the icon at elevation 0
  // ends up far below the surface.
  const float ground = engine.manager->leaseAPI<LegacyCollisionAPI>()->getHeightField()->getHeightAt(
      at, 0, ISO_BILINEAR, false);
  ASSERT_GT(ground, 3000);
  // Not absolute: the terrain height given stands on the ground, as an
  // absolute elevation of 0 does; an elevation of 0 lies the ground's
  // height below it.
  const ShapeRenderableID onGround = icon(at.lon, at.lat, ground, false);
  const ShapeRenderableID zero = icon(at.lon, at.lat, 0, true);
  const ShapeRenderableID below = icon(at.lon, at.lat, 0, false);
  const Vector3<double> from = engine.navigation->getCamera().getPosition();
  // Placement is judged by distance from the camera. Two icons at one coordinate can differ in
  // distance by no more than they differ in height, and by less when seen at an angle. That is why
  // the buried icon, over 3000 m lower, is only required to differ by 1000 m, while the two on the
  // ground must agree within 10 m.
  const float dGround = engine.api->getEstimatedDistance(onGround, from);
  EXPECT_NEAR(dGround, engine.api->getEstimatedDistance(zero, from), 10.0f);
  EXPECT_GT(std::abs(engine.api->getEstimatedDistance(below, from) - dGround), 1000.0f);
}

TEST_F(RendererShapes, FadeAndBoldReadTheirOwnFlagOfAStyle) {
  const ShapeRenderableID line = engine.api->createLineStringRenderable(ridge());
  ASSERT_NE(line, 0u);
  struct Case {
    ShapeStyle::Flags flags;
    // Flags 6 is 4 + 2: the extra bit must neither switch on fade nor hide bold, so each question
    // has to test its own bit and not compare the whole value.
    bool fade, bold;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {6, false, true}};
  for (const Case& c : cases) {
    // The style is read, changed in one field and written back whole, so its other fields keep
    // their values.
    ShapeStyle style = engine.api->getShapeStyle(line);
    style.flags = c.flags;
    engine.api->setShapeStyle(line, style);
    EXPECT_EQ(engine.api->isShapeFadeEnabled(line), c.fade) << c.flags;
    EXPECT_EQ(engine.api->isShapeBoldEnabled(line), c.bold) << c.flags;
  }
}

// Without a dataset the engine still starts, but has no shape stage. Calls on shapes must then
// return a neutral answer and not dereference the missing stage.
TEST(RendererShapesWithoutStage, AnswerAsIfNothingWereThere) {
  auto log = std::make_unique<testsupport::LogCapture>();
  Engine engine(sampleConfiguration(""));
  ASSERT_TRUE(engine.started) << engine.lastError();
  ASSERT_EQ(engine.renderer->getShapeStage(), nullptr);
  const auto line = std::make_shared<ResidentLineString3<float>>(
      std::vector<Vector3<float>>{{kPeakLon, kPeakLat, 0}, {kPeakLon + 0.01f, kPeakLat, 0}},
      "+proj=longlat +datum=wgs84 +ellps=wgs84");
  // Counting from here leaves out anything the start itself may have logged.
  const std::size_t before = log->count("Tried to create linestring without renderstage.");
  EXPECT_EQ(engine.api->createLineStringRenderable(line), 0u);
  engine.api->addToParent(1, 2);
  EXPECT_EQ(engine.api->getShapeZScale(), 0.0f);
  const std::size_t logged = log->count("Tried to create linestring without renderstage.") - before;
  log.reset();
  // One line for each of the three calls above: adding to a parent and asking for the z scale log
  // the same message as creating a line string, despite its wording.
  EXPECT_EQ(logged, 3u);
  // Enabling reports true here although the shape does not exist and is not enabled afterwards.
  // With a stage, an unknown id gives false, so the result proves nothing unless a stage is
  // present.
  EXPECT_TRUE(engine.api->enableShapeRenderable(7));
  EXPECT_FALSE(engine.api->isShapeRenderableEnabled(7));
  engine.api->disableShapeRenderable(7);
  engine.api->deleteShapeRenderable(7);
  engine.api->highlightShapeRenderable(7);
  EXPECT_TRUE(engine.api->getHighlightedShapeRenderables().empty());
  EXPECT_FALSE(engine.api->hasMapData(GeodCoordT<float>(kPeakLat, kPeakLon)));
  // Picking without a context answers nothing.
  EXPECT_TRUE(engine.api->pickShapeRenderable(3, 3, 6).empty());
}
