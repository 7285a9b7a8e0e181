// Colour picking and callout positions end to end on Mesa: a group of an
// icon and a line, a lone line, and what the picking buffer reads back.

#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/shapes/tests/gl/ShapeStageGLSupport.h"
#include "tests/support/LogCapture.h"

#include <cmath>

using namespace shapestage;

namespace {

const float kPickLon = static_cast<float>(CentreLongitude);
const float kPickLat = static_cast<float>(CentreLatitude);

// About 89 m north (or south) of the centre, 150 m long east-west.
ShapeRenderableID addLineAt(ShapeRenderStage& stage, float northOffset) {
  return stage.addLinestring(
      geographicLine({{kPickLon - 0.001f, kPickLat + northOffset, 0}, {kPickLon + 0.001f, kPickLat + northOffset, 0}}),
      {1, 0, 0, 1}, {1, 1, 0, 1}, 1.0f, 20.0f, 20.0f, 60000.0f, 50000.0f, false, false);
}

class ShapeStagePicking : public ShapeStageGL {
protected:
  void SetUp() override {
    ShapeStageGL::SetUp();
    if (HasFatalFailure())
      return;
    loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
    group = stage->addGroupNode();
    icon = addIcon(*stage);
    northLine = addLineAt(*stage, 0.0008f);
    southLine = addLineAt(*stage, -0.0008f);
    stage->addToParent(group, icon);
    stage->addToParent(group, northLine);
  }

  // A 13 x 13 pick around a window pixel (top-left origin), as the
  // renderer makes it.
  std::vector<ShapeRenderableID> pick(int x, int y, int radius = 6) {
    unsigned x0 = static_cast<unsigned>(std::max(0, x - radius));
    unsigned y0 = static_cast<unsigned>(std::max(0, y - radius));
    unsigned x1 = static_cast<unsigned>(x + radius), y1 = static_cast<unsigned>(y + radius);
    if (!stage->setupPicking(x0, y0, x1, y1))
      return {999999};
    return stage->pickShapeID(x0, y0, x1, y1);
  }

  // Top-left window position of a point in render space.
  Vector2<int> windowOf(double east, double north, double up) {
    const Vector3<double> p = centre() + northAtCentre() * north + upAtCentre() * up +
                              northAtCentre().cross(upAtCentre()) * east;
    const Vector2<double> w = testsupport::windowPosition(camera, p);
    return {static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(H - w.y))};
  }

  ShapeRenderableID group = 0, icon = 0, northLine = 0, southLine = 0;
};

} // namespace

TEST_F(ShapeStagePicking, PicksNameWholeShapesNearestFirst) {
  frame();
  // The icon stands on the centre, 16 pixels high.
  EXPECT_EQ(pick(W / 2, H / 2 - 8), std::vector<ShapeRenderableID>{group});
  const Vector2<int> south = windowOf(0, -89, 20);
  EXPECT_EQ(pick(south.x, south.y), std::vector<ShapeRenderableID>{southLine});
  const Vector2<int> north = windowOf(0, 89, 20);
  EXPECT_EQ(pick(north.x, north.y), std::vector<ShapeRenderableID>{group});
  EXPECT_TRUE(pick(10, 10).empty());
  // A large pick sees everything, the icon nearest to the centre.
  const std::vector<ShapeRenderableID> all = pick(W / 2, H / 2 - 8, 60);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], group);
  EXPECT_EQ(std::count(all.begin(), all.end(), group), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), southLine), 1);
  // Picking leaves the default framebuffer bound and the next frame whole.
  frame();
  EXPECT_GT(countColour({255, 0, 0}), 100);
  EXPECT_GT(countColour({0, 255, 0}), 100);
}

TEST_F(ShapeStagePicking, NestedGroupsReportTheOutermost) {
  const ShapeRenderableID outer = stage->addGroupNode();
  stage->addToParent(outer, group);
  frame();
  EXPECT_EQ(pick(W / 2, H / 2 - 8), std::vector<ShapeRenderableID>{outer});
  const Vector2<int> north = windowOf(0, 89, 20);
  EXPECT_EQ(pick(north.x, north.y), std::vector<ShapeRenderableID>{outer});
}

TEST_F(ShapeStagePicking, DeletedAndProxyIconsAreNeverPicked) {
  const ShapeRenderableID proxy = addIcon(*stage, 0.0f, "lift.png", "#proxy#");
  frame();
  EXPECT_TRUE(stage->isVisible(proxy));
  stage->deleteShapeRenderable(icon);
  EXPECT_TRUE(pick(W / 2, H / 2 - 8).empty());
}

TEST_F(ShapeStagePicking, TooManyVisibleShapesGiveNothing) {
  // Icons without images still count as visible and take pick numbers.
  for (int i = 0; i < 8192 - 3; ++i)
    addIcon(*stage, 0.0f, "missing.png");
  frame();
  ASSERT_EQ(stage->getVisibleIcons().size() + stage->getVisibleLineStrings().size(), 8192u);
  std::vector<ShapeRenderableID> picked;
  std::size_t errors = 0;
  {
    testsupport::LogCapture log;
    picked = pick(W / 2, H / 2 - 8);
    errors = log.count("[e] Too many visible shapes for picking buffer.");
  }
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(errors, 1u);
  // One fewer fits.
  stage->deleteShapeRenderable(southLine);
  frame();
  EXPECT_EQ(pick(W / 2, H / 2 - 8), std::vector<ShapeRenderableID>{group});
}

TEST_F(ShapeStagePicking, CalloutsSitOnTheRenderable) {
  frame();
  Vector2<float> position;
  ASSERT_TRUE(stage->suggestMarkerPosition(camera, icon, position));
  // Half the icon's nominal 40 m above its foot, at about 0.32 px/m.
  EXPECT_NEAR(position.x, W / 2.0f, 1.0f);
  EXPECT_NEAR(position.y, H / 2.0f - 20.0f * 0.317f, 1.5f);
  Vector2<float> fromGroup;
  ASSERT_TRUE(stage->suggestMarkerPosition(camera, group, fromGroup));
  EXPECT_EQ(fromGroup, position) << "the icon is nearer to the screen centre than the line";

  // Lines offer their ends and middle; near the east end that end wins.
  const Vector2<int> south = windowOf(60, -89, 20);
  const Vector2<int> eastEnd = windowOf(76, -89, 20);
  Vector2<float> onLine;
  ASSERT_TRUE(stage->suggestMarkerPosition(
      camera, Vector2<float>(static_cast<float>(south.x), static_cast<float>(south.y)), southLine,
      onLine));
  EXPECT_NEAR(onLine.y, static_cast<float>(eastEnd.y), 2.0f);
  EXPECT_NEAR(onLine.x, static_cast<float>(eastEnd.x), 2.0f);

  stage->disableRendering(southLine);
  // Out of view: nothing to suggest, and the output stays.
  Camera away = cameraAbove(W, H, 700);
  away.setLookAt(centre() + upAtCentre() * 700.0, centre() + upAtCentre() * 1400.0,
                 northAtCentre());
  Vector2<float> untouched(-1, -1);
  EXPECT_FALSE(stage->suggestMarkerPosition(away, icon, untouched));
  EXPECT_EQ(untouched, Vector2<float>(-1, -1));
}

TEST_F(ShapeStagePicking, FadingDoesNotRebuildButHighlightingDoes) {
  frame();
  ASSERT_EQ(stage->getActiveLineStrings().size(), 2u);
  // Both lines are red and equally large.
  const int perLine = countColour({255, 0, 0}) / 2;
  ASSERT_GT(perLine, 100);
  stage->setShapeStyleFlags(southLine, ShapeStyle::Fade, true);
  frame();
  // A quarter of the alpha over black.
  EXPECT_EQ(countColour({255, 0, 0}), perLine);
  EXPECT_NEAR(countColour({64, 0, 0}, 20), perLine, perLine / 10);
  stage->setShapeStyleFlags(southLine, ShapeStyle::Fade, false);
  stage->enableHighlight(southLine);
  frame();
  // Highlighted in yellow and 1.2 times as wide.
  EXPECT_GT(countColour({255, 255, 0}), perLine * 11 / 10);
}
