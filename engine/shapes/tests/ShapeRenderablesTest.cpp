// Extruded lines and icons without a GL context: line geometry, fades,
// icon sizes and textures, font names, and the picking colour codes.

#include "engine/render/gl/GL.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/tests/ShapeInspection.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/PickingIDToColorMapper.h"
#include "engine/shapes/tests/LineStringRenderableExtrudedInspector.h"
#include "engine/shapes/tests/ShapeStageSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include <stdexcept>

using namespace shapestage;

namespace {

// Shapes hold float coordinates, so the stage's centre is narrowed once here and the tests below
// start from the same rounded values.
const float Lon = static_cast<float>(CentreLongitude);
const float Lat = static_cast<float>(CentreLatitude);

// The line receives the stage by reference, and later changes to the stage show in what the line
// builds. Tests therefore declare the fixture before the line, so that the line is destroyed
// first.
struct LineFixture {
  std::unique_ptr<ShapeRenderStage> stage = makeStage();

  // Takes width before height, while the constructor below takes height before width. Both are
  // floats, so a mix-up would compile. Several tests pass a null geometry and hand the points to
  // createExtrudedLineStringGeometry() directly.
  std::unique_ptr<LineStringRenderableExtruded> line(std::shared_ptr<LineString3<float>> geometry,
                                                     bool simplify = false, float width = 10.0f,
                                                     float height = 20.0f) {
    return std::make_unique<LineStringRenderableExtruded>(
        std::move(geometry), Vector4<float>(1, 0, 0, 1), Vector4<float>(1, 1, 0, 1), 0.5f, height,
        width, 60000.0f, 50000.0f, simplify, false, 1000, *stage);
  }
};

// Height above the render datum of a local point.
double heightOf(const Vector3<float>& local) {
  // Local points are offsets from the centre. The sum is taken in double because floats at the
  // size of the Earth's radius are half a metre apart, far more than the 1e-2 the tests allow.
  return (Vector3<double>(local) + centre()).length() - renderDatum().getRadius();
}

} // namespace

TEST(ExtrudedLineGeometry, AStraightLineGivesRibbonCurtainsAndClosingPair) {
  LineFixture f;
  // About 76 m east along the parallel.
  auto line = f.line(geographicLine({{Lon, Lat, 0}, {Lon + 0.001f, Lat, 0}}));
  std::vector<Vector3<float>> centreLine;
  const std::vector<Vector4<float>> v = line->createExtrudedLineStringGeometry(
      geographicLine({{Lon, Lat, 0}, {Lon + 0.001f, Lat, 0}}), &centreLine);
  // A line of n points gives 6n + 2 vertices: 2n for the ribbon and 4n + 2 for the curtain. With
  // two points that is 4 + 10 = 14.
  ASSERT_EQ(v.size(), 14u);
  // Integer division recovers the ribbon's share: (6n + 2) / 3 is 2n, here 14 / 3 = 4. The two
  // extra vertices of the closing pair must not push the quotient up.
  EXPECT_EQ(v.size() / 3, 4u) << "the ribbon is drawn from 4 vertices, the curtain from 10";
  ASSERT_EQ(centreLine.size(), 2u);
  // Lifted by the extrusion height; z scale 0.1 of height 0 is 0.
  EXPECT_NEAR(heightOf(centreLine[0]), 20.0, 1e-2);
  // Ribbon R0, L0 across the line, 10 m apart; right is south when going east.
  EXPECT_NEAR((v[0].xyz() - v[1].xyz()).length(), 10.0f, 1e-2f);
  // The sign matters here, not just the width: right minus left must point south by nearly the
  // full 10 m. With the sides swapped the length check above would still pass.
  const Vector3<double> north =
      renderDatum().getNorthVector(GeodCoordT<double>(CentreLatitude, CentreLongitude));
  EXPECT_LT(Vector3<double>(v[0].xyz() - v[1].xyz()).dot(north), -9.9);
  // Curtain: 2H below each ribbon edge, the left side walked backwards.
  EXPECT_NEAR(heightOf(v[4].xyz()), -20.0, 1e-2);
  // The curtain starts at index 4 with a lower vertex, and its upper vertices sit at odd indices,
  // repeating ribbon corners: R0 at 5, L1 at 9, L0 at 11, and R0 again at 13 to close the loop.
  EXPECT_EQ(v[5].xyz(), v[0].xyz());
  EXPECT_EQ(v[9].xyz(), v[3].xyz());
  EXPECT_EQ(v[11].xyz(), v[1].xyz());
  EXPECT_EQ(v[13].xyz(), v[0].xyz());
  // Path parameters run from 0 to 1.
  EXPECT_EQ(v[0].w, 0.0f);
  // Both ribbon edges of a point share its parameter, so L1 at index 3 carries the end value 1.
  // The curtain finishes where it began, which is why its last vertex is back at 0.
  EXPECT_EQ(v[3].w, 1.0f);
  EXPECT_EQ(v[13].w, 0.0f);
}

// On a line well under a metre the fourth component stays a distance and is not normalised to the
// range 0 to 1.
TEST(ExtrudedLineGeometry, ShortLinesKeepTheirDistancesAsParameters) {
  LineFixture f;
  auto line = f.line(nullptr);
  // 0.3 m along the parallel at 47 degrees is 2.7e-6 degrees.
  const std::vector<Vector4<float>> v = line->createExtrudedLineStringGeometry(
      geographicLine({{Lon, Lat, 0}, {Lon + 4e-6f, Lat, 0}}), nullptr);
  ASSERT_EQ(v.size(), 14u);
  // The step of 4e-6 degrees is about 0.3 m here, but float degrees are coarse at that scale, so
  // the length is only bracketed. The upper bound excludes a normalised parameter, which would be
  // 1 at this end point. The exact check compares with the distance measured between R0 and R1.
  EXPECT_GT(v[2].w, 0.1f);
  EXPECT_LT(v[2].w, 0.9f);
  EXPECT_NEAR(v[2].w, (v[2].xyz() - v[0].xyz()).length(), 1e-3f);
}

TEST(ExtrudedLineGeometry, EdgesCollapseWhereTheLineDoublesBack) {
  LineFixture f;
  auto line = f.line(nullptr);
  std::vector<Vector3<float>> left, right;
  const Vector3<float> up = f.stage->getLocalRenderSpaceNormal({0, 0, 0});
  // East is read from the stage's orientation, so the test does not depend on how the local axes
  // happen to lie.
  const Vector3<float> east(f.stage->getLocalRenderSpaceOrientation().at(0, 0),
                            f.stage->getLocalRenderSpaceOrientation().at(0, 1),
                            f.stage->getLocalRenderSpaceOrientation().at(0, 2));
  const std::vector<Vector3<float>> back = {{0, 0, 0}, east * 50.0f, {0, 0, 0}};
  // At the middle point the line arrives going east and leaves going west. The two directions
  // cancel and give no side to extrude towards, so both edges are expected exactly on the centre
  // point.
  line->extrudeLineString(back, 10.0f, left, right);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[1], back[1]);
  EXPECT_EQ(right[1], back[1]);

  // A repeated point keeps the ribbon going at full width.
  const std::vector<Vector3<float>> repeated = {
      {0, 0, 0}, east * 50.0f, east * 50.0f, east * 90.0f};
  // The segment between the two equal points has no length and hence no direction of its own. The
  // width must still be 10 at all four points, including both copies. The same output vectors are
  // passed again and must be replaced, not appended to.
  line->extrudeLineString(repeated, 10.0f, left, right);
  for (std::size_t i = 0; i < repeated.size(); ++i)
    EXPECT_NEAR((right[i] - left[i]).length(), 10.0f, 1e-3f) << i;
  (void)up;

  // A single point has no direction at all. The result is two empty lists, and what the previous
  // call left in them must be gone.
  line->extrudeLineString({{0, 0, 0}}, 10.0f, left, right);
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(right.empty());
}

TEST(ExtrudedLineGeometry, StyleAndModeChangeWidthAndHeight) {
  // Highlighting multiplies both sizes by 1.2, bold by 2, bold with super bold by 4. A scale of 3
  // triples the width but only doubles the height, 20 to 40, while a scale of 0.5 halves both. In
  // flat mode the height is 2.5, or 3.5 when highlighted, which is not the factor 1.2.
  struct Case {
    const char* what;
    bool highlighted, flat;
    ShapeStyle::Flags flags;
    float scale;
    double width, height;
  };
  // Width 10 and height 20 as given.
  const Case cases[] = {
      {"plain", false, false, 0, 1.0f, 10, 20},
      {"highlighted", true, false, 0, 1.0f, 12, 24},
      {"bold", false, false, ShapeStyle::Bold, 1.0f, 20, 40},
      {"super bold", false, false, ShapeStyle::Bold | ShapeStyle::SuperBold, 1.0f, 40, 80},
      {"scaled up", false, false, 0, 3.0f, 30, 40},
      {"scaled down", false, false, 0, 0.5f, 5, 10},
      {"flat", false, true, 0, 1.0f, 10, 2.5},
      {"flat highlighted", true, true, 0, 1.0f, 12, 3.5},
  };
  for (const Case& c : cases) {
    // A new stage for each case keeps the flat mode of one from reaching the next.
    LineFixture f;
    f.stage->enable2DMapRendering(c.flat);
    auto line = f.line(nullptr);
    line->setHighlighted(c.highlighted);
    // Highlight and style are set before the geometry is built, because the sizes are worked into
    // the vertices during the build.
    ShapeStyle style;
    style.flags = c.flags;
    style.scale = c.scale;
    line->setStyle(style);
    std::vector<Vector3<float>> centreLine;
    const std::vector<Vector4<float>> v = line->createExtrudedLineStringGeometry(
        geographicLine({{Lon, Lat, 0}, {Lon + 0.001f, Lat, 0}}), &centreLine);
    ASSERT_EQ(v.size(), 14u) << c.what;
    EXPECT_NEAR((v[0].xyz() - v[1].xyz()).length(), c.width, 1e-2) << c.what;
    EXPECT_NEAR(heightOf(centreLine[1]), c.height, 1e-2) << c.what;
  }
}

TEST(ExtrudedLineGeometry, SimplifiedLinesNeedTwoPoints) {
  LineFixture f;
  auto line = f.line(geographicLine({{Lon, Lat, 0}}), true);
  std::size_t warnings = 0;
  {
    // The capture ends with this block, so the further null build and the update below cannot add
    // to the two warnings counted: one for the single point, one for the null geometry.
    testsupport::LogCapture log;
    line->createExtrudedLineStringGeometry(geographicLine({{Lon, Lat, 0}}), nullptr);
    line->createExtrudedLineStringGeometry(nullptr, nullptr);
    warnings = log.count("[w 50] Invalid linestring.");
  }
  EXPECT_EQ(warnings, 2u);
  EXPECT_TRUE(line->createExtrudedLineStringGeometry(nullptr, nullptr).empty());
  // The update fails on the single point, and the request for geometry must stay pending
  // afterwards; a failed build does not count as done.
  EXPECT_FALSE(line->updateGeometry());
  EXPECT_TRUE(line->requiresGeometryUpdate());

  // Nearly straight points are thinned out.
  std::vector<Vector3<float>> points;
  // Fifty points about 7.6 m apart along the parallel, some 370 m in all. They lie almost on a
  // straight line, so nearly all of the inner ones can go.
  for (int i = 0; i < 50; ++i)
    points.emplace_back(Lon + 0.0001f * static_cast<float>(i), Lat, 0.0f);
  std::vector<Vector3<float>> centreLine;
  const std::size_t vertices =
      line->createExtrudedLineStringGeometry(geographicLine(points), &centreLine).size();
  // The vertex count must follow the thinned centre line, not the fifty source points, which would
  // give 6 * 50 + 2 = 302.
  EXPECT_EQ(vertices, 6 * centreLine.size() + 2);
  EXPECT_LT(centreLine.size(), 10u);
  EXPECT_GE(centreLine.size(), 2u);
}

TEST(ExtrudedLineGeometry, UnknownReferencesBuildNothing) {
  LineFixture f;
  auto line = f.line(nullptr);
  testsupport::LogCapture log;
  // The geometry has two points, so it is the unreadable reference that leaves the list empty and
  // not a lack of points. The failure must also stay inside the call: an exception would fail the
  // test.
  EXPECT_TRUE(line->createExtrudedLineStringGeometry(
                      std::make_shared<ResidentLineString3<float>>(
                          std::vector<Vector3<float>>{{0, 0, 0}, {1, 1, 1}}, "+proj=foo"),
                      nullptr)
                  .empty());
}

TEST(ExtrudedLineDrawing, FadesOverTheLastTenthOfTheFadeDistance) {
  LineFixture f;
  auto line = f.line(nullptr);
  // The constructor is given two large distances, so the one that governs the fade is read back
  // from the line instead of being repeated here.
  const double fade = LineStringRenderableExtrudedInspector(*line).fadeDistance();
  // The factor is 1 up to nine tenths of the distance, then falls linearly: at 0.95 it is (1 -
  // 0.95) / 0.1 = 0.5. Beyond the end it stays at 0 and does not turn negative.
  const struct {
    double distance;
    float factor;
  } cases[] = {{0, 1}, {0.9 * fade, 1}, {0.95 * fade, 0.5f}, {fade, 0}, {1.5 * fade, 0}};
  for (const auto& c : cases)
    EXPECT_NEAR(LineStringRenderableExtrudedInspector(*line).fadeFactor(c.distance), c.factor, 1e-4) << c.distance;
}

TEST(ExtrudedLineDrawing, BeforeTheFirstBuildEverythingIsUnknown) {
  LineFixture f;
  auto line = f.line(someLine());
  // Until there is geometry to measure, the line reports distance 0 and counts as visible, so a
  // caller that culls by either value does not drop it before it was ever built.
  EXPECT_EQ(line->getEstimatedDistance({0, 0, 0}), 0.0f);
  EXPECT_TRUE(line->isVisibleFrom(Camera()));
  EXPECT_TRUE(line->requiresGeometryUpdate());
  EXPECT_TRUE(line->desiresGeometryUpdate());
  // Without a GL context there is no buffer to build.
  EXPECT_FALSE(line->updateGeometry());
  testsupport::LogCapture log;
  // Rendering a line that is switched off is reported as an error, exactly once per call, and must
  // not need a GL context.
  line->setRenderingEnabled(false);
  line->render(Camera());
  EXPECT_EQ(log.count("[e] Rendering disabled linestring!"), 1u);
}

TEST(IconFades, AlphaFollowsTheCullDistances) {
  auto stage = makeStage();
  IconRenderable icon(geographicPoint(Lon, Lat, 0), "lift.png", "", iconSettings(0, 10000), 1000,
                      *stage);
  // With limits of 0 and 10000 the far fade takes the last tenth: at 9500 it is (10000 - 9500) /
  // 1000 = 0.5. Alpha also drops close to the viewer, to one half at 250. The Fade flag brings the
  // full value at 5000 down to 0.25, and past the far limit the result is held at 0.
  const struct {
    float distance;
    bool faded;
    float alpha;
  } cases[] = {{9500, false, 0.5f}, {250, false, 0.5f},   {5000, false, 1.0f},
               {5000, true, 0.25f}, {10000, false, 0.0f}, {12000, false, 0.0f}};
  for (const auto& c : cases) {
    ShapeStyle style;
    // The same icon serves all cases, so the style is set every time; otherwise the Fade flag
    // would carry over to the cases after it.
    style.flags = c.faded ? ShapeStyle::Fade : 0;
    icon.setStyle(style);
    EXPECT_NEAR(icon.calculateAlphaFade(c.distance), c.alpha, 1e-5) << c.distance;
  }
}

TEST(IconSizes, TargetHeightIsAWholeMultipleOfTheExpectedHeight) {
  auto stage = makeStage();
  // The 1080 pixels of a column are divided by the icon count, then rounded to the nearest
  // multiple of 32. For 24 icons that is 45 pixels, 1.4 times 32, so 32. For 12 icons it is 90
  // pixels, 2.8 times 32, so 96.
  const struct {
    float perColumn;
    float target;
  } cases[] = {{24, 32}, {12, 96}};
  for (const auto& c : cases) {
    // Large enough on screen to be scaled down to the target.
    auto settings = std::make_shared<ResidentIconRenderSettings>(
        1000.0f, 0.0f, 0.0f, 1e6f, "arial", 16, Vector4<float>(1, 1, 1, 1), true, 0.5f);
    settings->setExpectedIconHeight(32);
    settings->setIconsPerScreenColumn(c.perColumn);
    IconRenderable icon(geographicPoint(Lon, Lat, 0), "lift.png", "", settings, 1000, *stage);
    Camera camera;
    camera.setResolution(1080, 1920, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setPosition({0, 0, 1000});
    // The call returns the size in world units and the pixels per unit separately; only their
    // product is the height on screen that is compared with the target.
    float width = 0, height = 0, ppuX = 0, ppuY = 0;
    icon.computeIconPixelSize(camera, width, height, ppuX, ppuY);
    EXPECT_NEAR(height * ppuY, c.target, 1e-3) << c.perColumn;
    EXPECT_NEAR(width, height, 1e-3) << "no texture: square";
  }
}

TEST(IconNames, FontNamesGiveFamilyAndStyle) {
  // Style words are recognised in any case and taken out of the name; the rest is trimmed and
  // lowercased as the family, which may end up empty. The numbers add up: kursiv contributes 2,
  // Fett 4 and unterstrichen 16. A base of 1 is present unless the font is bold, so kursiv alone
  // is 3, fett kursiv 6 and unterstrichen 17.
  const struct {
    const char* name;
    const char* family;
    int style;
  } cases[] = {{"Arial Fett", "arial", 4},
               {"Arial fett kursiv", "arial", 6},
               {"Helvetica unterstrichen", "helvetica", 17},
               {"  DejaVu Sans ", "dejavu sans", 1},
               {"kursiv", "", 3}};
  for (const auto& c : cases) {
    std::string family;
    int style = 0;
    convertFontString(c.name, family, style);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(style, c.style) << c.name;
  }
}

TEST(IconTextures, HighlightImagesFallBackToTheIcon) {
  auto stage = makeStage();
  auto* loader = new FakeImageLoader;
  // The journal is fetched before the loader goes to the stage, so the requests can be read later
  // without asking the stage for its loader.
  auto journal = loader->journal();
  loader->add("lift.png", FakeImageLoader::Pixel{1, 1, 1, 255});
  loader->add("hut.png", FakeImageLoader::Pixel{2, 2, 2, 255});
  loader->add("hut_highlight.png", FakeImageLoader::Pixel{3, 3, 3, 255});
  loader->add("marker", FakeImageLoader::Pixel{4, 4, 4, 255});
  stage->setImageLoader(loader);
  // The suffix goes in front of the file extension, or at the end when there is none. Of the three
  // names only the hut has a highlight image in the loader; the other two must fall back.
  const struct {
    const char* name;
    const char* highlightName;
    bool ownHighlight;
  } cases[] = {{"lift.png", "lift_highlight.png", false},
               {"hut.png", "hut_highlight.png", true},
               {"marker", "marker_highlight", false}};
  for (const auto& c : cases) {
    IconRenderable icon(geographicPoint(Lon, Lat, 0), c.name, "", iconSettings(), 1000, *stage);
    ASSERT_TRUE(icon.updateIconTexture()) << c.name;
    ASSERT_NE(IconRenderableInspection::iconTexture(icon), nullptr);
    icon.setHighlighted(true);
    // A missing highlight image is not a failure: the update still returns true, and the fallback
    // shares the very texture object of the icon, which is what the pointer comparison detects.
    ASSERT_TRUE(icon.updateIconTexture()) << c.name;
    EXPECT_EQ(IconRenderableInspection::highlightTexture(icon) != IconRenderableInspection::iconTexture(icon),
              c.ownHighlight)
        << c.name;
    // The highlight name must be the last one asked for. This shows that it was tried even where
    // it is missing, and that falling back does not load the icon's image a second time.
    const std::vector<std::string> asked = calls(*journal);
    EXPECT_EQ(asked.back(), c.highlightName);
  }
  // Without a name there is nothing to load, so both the icon and its highlight report failure.
  IconRenderable nameless(geographicPoint(Lon, Lat, 0), "", "", iconSettings(), 1000, *stage);
  EXPECT_FALSE(nameless.updateIconTexture());
  EXPECT_FALSE(nameless.loadHighlightTexture());
}

TEST(IconPlacement, IconsStandAboveTheirGroundPoint) {
  auto stage = makeStage();
  auto settings = std::make_shared<ResidentIconRenderSettings>(
      40.0f, 25.0f, 0.0f, 1e4f, "arial", 16, Vector4<float>(1, 1, 1, 1), true, 0.5f);
  IconRenderable icon(geographicPoint(Lon, Lat, 1000), "lift.png", "#proxy#", settings, 1000,
                      *stage);
  EXPECT_TRUE(IconRenderableInspection::isProxy(icon));
  // Height 1000 scaled by 0.1, then 25 above.
  EXPECT_NEAR(heightOf(IconRenderableInspection::groundPosition(icon)), 100.0, 1e-2);
  EXPECT_NEAR(heightOf(IconRenderableInspection::position(icon)), 125.0, 1e-2);
  // Measured from the ground point itself the distance is 25, not 0, so the estimate refers to the
  // raised icon position.
  EXPECT_NEAR(icon.getEstimatedDistance(Vector3<double>(IconRenderableInspection::groundPosition(icon))), 25.0f,
              1e-2f);

  stage->enable2DMapRendering(true);
  // The position already worked out belongs to the old mode, so it has to be invalidated after the
  // switch. In flat mode the point's own height of 100 drops out and only the offset of 25
  // remains.
  icon.invalidateGeometry();
  EXPECT_NEAR(heightOf(IconRenderableInspection::position(icon)), 25.0, 1e-2);

  // A point in an unknown reference stays where it was.
  IconRenderable lost(std::make_shared<ResidentPoint3<float>>(Vector3<float>(1, 2, 3), "+proj=foo"),
                      "lift.png", "", settings, 1001, *stage);
  // The expected value is the initial zero position and not the raw coordinates 1, 2, 3, which
  // have no meaning in render space.
  EXPECT_EQ(IconRenderableInspection::position(lost), Vector3<float>(0, 0, 0));
}

TEST(PickingColours, CodesAndColoursRoundTrip) {
  const PickingIDToColorMapper mapper(GL_RGBA);
  // Codes have 13 bits, so the highest identifier is 2^13 - 1 = 8191. A format without alpha is
  // refused in the constructor.
  EXPECT_EQ(mapper.getHighestID(), 8191u);
  EXPECT_THROW(PickingIDToColorMapper(GL_RGB), std::runtime_error);
  // The cases fit a multiplication by 993 modulo 8192: 2 gives 1986, and 8191, which is -1, gives
  // 8192 - 993 = 7199. Since 993 is odd, the step can be undone and no two picks share a code.
  // Zero stays zero.
  const struct { unsigned pick, code; } cases[] = {{1, 993}, {2, 1986}, {8191, 7199}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PickingIDToColorMapper::codeOf(c.pick), c.code) << c.pick;
    EXPECT_EQ(PickingIDToColorMapper::pickNumberOf(c.code), c.pick) << c.pick;
  }
  // The numbers match a split of the code into 4, 5 and 4 bits. 993 is 1 * 512 + 30 * 16 + 1, so
  // the parts are 1, 30 and 1. Each is doubled and moved up by half a step: 2.5 / 31 = 0.0806 and
  // 60.5 / 63 = 0.9603.
  const Vector3<float> first = mapper.lookupColor(993);
  EXPECT_NEAR(first.x, 0.0806f, 1e-4f);
  EXPECT_NEAR(first.y, 0.9603f, 1e-4f);
  EXPECT_NEAR(first.z, 0.0806f, 1e-4f);

  // Every code survives an 8-bit framebuffer read back as 5-6-5.
  const auto toByte = [](float v) { return static_cast<unsigned>(std::lround(v * 255.0f)); };
  for (unsigned code = 0; code < 8192; ++code) {
    const Vector3<float> c = mapper.lookupColor(code);
    // Packs the bytes as a 5-6-5 pixel. For code 993 the green byte is 245, and 245 >> 2 is 61
    // although the part 30 was doubled to 60. The lookup must therefore ignore the lowest bit of a
    // channel.
    const unsigned pixel =
        ((toByte(c.x) >> 3) << 11) | ((toByte(c.y) >> 2) << 5) | (toByte(c.z) >> 3);
    ASSERT_EQ(mapper.lookupID(static_cast<std::uint16_t>(pixel)), code) << code;
  }
}

// A new ground comes with every view change that loads heights; a long
// track is read, smoothed and thinned once, not again for each new ground
// or style, and is drawn as if it had been.
TEST(ExtrudedLineGeometry, ALongTrackIsReadOnceForManyNewGrounds) {
  LineFixture f;
  std::vector<Vector3<float>> points;
  points.reserve(999000);
  // The track runs in 999 rows of 1000 points, each row starting again at the western end.
  for (int i = 0; i < 999000; ++i)
    points.emplace_back(Lon + 0.00002f * static_cast<float>(i % 1000),
                        Lat + 0.00002f * static_cast<float>(i / 1000), 0.0f);
  const auto track = geographicLine(points);
  auto line = f.line(track, true);
  // A ground known everywhere at height 0. It is the same in every round, so the vertices can be
  // compared at the end, but each setGround() still counts as a new one.
  const groundfollowing::Ground ground{[](double, double, float& height) {
                                         height = 0.0f;
                                         return true;
                                       },
                                       {},
                                       {}};
  f.stage->setGround(ground);
  std::vector<Vector3<float>> first;
  const auto built = line->createExtrudedLineStringGeometry(track, &first);
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(LineStringRenderableExtrudedInspector(*line).sourcePointsRead(), 999000u);
  // Five rounds change the ground and alternate between bold and plain. Their geometry is
  // discarded; what matters is that the kept points survive them unharmed.
  for (int view = 0; view < 5; ++view) {
    f.stage->setGround(ground);
    ShapeStyle style;
    style.flags = view % 2 ? ShapeStyle::Bold : ShapeStyle::None;
    line->setStyle(style);
    line->createExtrudedLineStringGeometry(track, nullptr);
  }
  // Back to the default style of the first build, since bold would alter the width and the two
  // lists could not be equal.
  line->setStyle(ShapeStyle());
  std::vector<Vector3<float>> again;
  const auto rebuilt = line->createExtrudedLineStringGeometry(track, &again);
  // Seven builds have run by now and the counter still shows one reading. The vertices are then
  // compared exactly, without a tolerance, because they must come from the same kept points.
  EXPECT_EQ(LineStringRenderableExtrudedInspector(*line).sourcePointsRead(), 999000u);
  ASSERT_EQ(rebuilt.size(), built.size());
  for (std::size_t i = 0; i < built.size(); ++i)
    ASSERT_TRUE(rebuilt[i] == built[i]) << i;

  // A line changed in place and handed over again is read again.
  auto* resident = dynamic_cast<ResidentLineString3<float>*>(track.get());
  // The points are cut down inside the same object, so the pointer does not reveal the change. It
  // is the call to update() that makes the line read again, adding 1000 to the count.
  ASSERT_NE(resident, nullptr);
  resident->getVertices().resize(1000);
  line->update(track);
  std::vector<Vector3<float>> shorter;
  line->createExtrudedLineStringGeometry(track, &shorter);
  EXPECT_EQ(LineStringRenderableExtrudedInspector(*line).sourcePointsRead(), 999000u + 1000u);
  EXPECT_GE(shorter.size(), 2u);
}

namespace linedigest {

// Heights stay between 17 and 33, with east and north in metres from the centre.
double groundAt(double east, double north) {
  return 25.0 + 8.0 * std::sin(east / 90.0) * std::cos(north / 70.0);
}

// A wavy walk of 1,000 points about 12 m apart, above the ground and on it
// in its middle part, as a recorded track gives it; heights divided by the
// stage's z scale, as the tracks' lines are.
std::shared_ptr<LineString3<float>> walk(float zScale) {
  std::vector<Vector3<float>> points;
  for (int i = 0; i < 1000; ++i) {
    const double t = i * 0.01;
    const double east = 12.0 * i - 6000.0 + 20.0 * std::sin(3.0 * t);
    const double north = 150.0 * std::sin(t) + 3.0 * std::sin(40.0 * t);
    // Metres become degrees by fixed factors for this latitude. The result is rounded to float
    // first, and the ground below is evaluated at the rounded position, so a point lies on the
    // ground where it is really stored.
    const float lon = static_cast<float>(CentreLongitude + east / 76000.0);
    const float lat = static_cast<float>(CentreLatitude + north / 111000.0);
    const double height =
        i >= 300 && i < 700
            ? groundAt((lon - CentreLongitude) * 76000.0, (lat - CentreLatitude) * 111000.0)
            : 30.0 + 10.0 * std::sin(2.0 * t) + 0.7 * std::sin(90.0 * t);
    points.emplace_back(lon, lat, static_cast<float>(height / zScale));
  }
  return geographicLine(points);
}

// Rolling ground under the walk.
groundfollowing::Ground rolling(float zScale) {
  // Takes the same path as walk(): the position goes through float, and the height is divided,
  // rounded and multiplied back. A point from the middle part then meets the ground at the same
  // rounded height. The scale is captured by value, since the function outlives this call.
  return {[zScale](double lon, double lat, float& height) {
            const double east = (static_cast<float>(lon) - CentreLongitude) * 76000.0;
            const double north = (static_cast<float>(lat) - CentreLatitude) * 111000.0;
            height = static_cast<float>(groundAt(east, north) / zScale) * zScale;
            return true;
          },
          {},
          {}};
}

// One sum per vertex component, x, y, z and the path parameter, kept in double so that adding
// thousands of floats loses little.
struct Digest {
  std::size_t count = 0;
  double sum[4] = {0, 0, 0, 0};
  // Weighted by the place in the list: catches an order changed.
  double ordered[4] = {0, 0, 0, 0};
};

Digest digestOf(const std::vector<Vector4<float>>& vertices) {
  Digest d;
  d.count = vertices.size();
  for (std::size_t i = 0; i < vertices.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      d.sum[c] += vertices[i][c];
      // Swapping the first two vertices leaves the plain sums alone but shifts these by a 97th of
      // their difference.
      d.ordered[c] += vertices[i][c] * static_cast<double>(i % 97) / 97.0;
    }
  return d;
}

} // namespace linedigest

using namespace linedigest;

// What a short line is built into, pinned by digests of its vertex list:
// smoothed and simplified or as given, on a hilly ground or without one.
// A change of these numbers is a change of what is drawn.
TEST(ExtrudedLineDigest, AShortLineIsBuiltAsItAlwaysWas) {
  // The counts follow 6n + 2. As given, 1000 points make 6002 vertices; on the ground 8432 means
  // 1405 points, so 405 were added to follow it. Simplified lines end with 26 vertices, that is
  // four points, and there the ground shows only in the sums.
  const struct Case {
    const char* what;
    bool simplify;
    bool ground;
    Digest expected;
  } cases[] = {
      {"as given, no ground", false, false,
       {6002, {-4268.347552, -46146.232378, 238739.356083, 3004.209902}, {-817.262980, -32784.110324, 117950.698174, 1483.139295}}},
      {"as given, on the ground", false, true,
       {8432, {177327.609925, -175486.159302, 180461.445609, 4208.350181}, {69456.736366, 9632.572168, 88948.011812, 2089.070012}}},
      {"smoothed and simplified, no ground", true, false,
       {26, {6686.598450, -32412.363037, 721.282761, 10.270183}, {940.871499, -4558.975931, 85.974048, 1.290796}}},
      {"smoothed and simplified, on the ground", true, true,
       {26, {6686.517944, -32412.376953, 721.194134, 10.270182}, {940.874918, -4558.975011, 85.977687, 1.290796}}},
  };
  for (const Case& c : cases) {
    // The ground has to be on the stage before the build, and both it and the walk use this
    // stage's z scale so that their heights agree.
    auto stage = makeStage();
    if (c.ground)
      stage->setGround(rolling(stage->getZScale()));
    const auto line = walk(stage->getZScale());
    LineStringRenderableExtruded renderable(line, {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 2.0f, 2.0f,
                                            60000.0f, 50000.0f, c.simplify, false, 1, *stage);
    const Digest d = digestOf(renderable.createExtrudedLineStringGeometry(line, nullptr));
    EXPECT_EQ(d.count, c.expected.count) << c.what;
    for (int k = 0; k < 4; ++k) {
      // A thousandth of a millimetre per vertex: rounding, not a change.
      const double tolerance = 1e-6 * static_cast<double>(d.count) + 1e-6;
      // The tolerance grows with the list: about 0.006 for 6002 vertices, but less than 0.00003
      // for 26.
      EXPECT_NEAR(d.sum[k], c.expected.sum[k], tolerance) << c.what << " " << k;
      EXPECT_NEAR(d.ordered[k], c.expected.ordered[k], tolerance) << c.what << " " << k;
    }
  }
}
