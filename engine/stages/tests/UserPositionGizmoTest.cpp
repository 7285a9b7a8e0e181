// The user's position icon and heading arrowhead: drawn size, bearing,
// fallback icon, colours and bad input.

#include "engine/stages/UserPositionGizmos.h"
#include "engine/stages/tests/StagesFixture.h"

#include <cmath>
#include <stdexcept>

using namespace stagetest;
using testsupport::colourText;
using testsupport::nearColour;
using testsupport::Rgba;

namespace {

// A red texel makes the modulating shader draw the gizmo colour itself.
const Colour kRedTexel{255, 0, 0, 255};

class UserPositionGizmoTest : public GLFixture {
protected:
  void SetUp() override {
    makeContext(kSize, kSize);
    // The same place and height that the tests pass to setOrigin, so the gizmo sits at the frame's
    // origin, in the middle of the picture.
    frame.set(kPlace, 1000);
    loader->addSolid("icon_user_pos.png", kRedTexel);
  }

  // Straight down from above, north up on screen.
  Camera fromAbove(double distance) const {
    // North serves as the camera's up because the local up is parallel to a view straight down.
    return lookingAt(kSize, kSize, worldPoint(frame, 0, 0, distance), frame.getCartesianOrigin(),
                     Vector3<double>(frame.getNorth()));
  }

  // The camera must be active in the manager before the gizmo draws, and update comes before
  // render, as in a real frame.
  void draw(Gizmo& gizmo, const Camera& camera) {
    clear(0, 0, 0);
    camera.activate(*manager);
    gizmo.update(camera, defaultOptions());
    gizmo.render(camera, 0);
  }

  // Mean window position of the pixels where red outweighs green.
  Vector2<double> redCentre() const {
    const std::vector<unsigned char> f = testsupport::readFrame(*context);
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const unsigned char* p = &f[4 * (y * kSize + x)];
        // The arrowhead fades from its own colour to a red tip, so this keeps only the part near
        // the tip. Red 150 with green 100 counts, red 120 with green 100 does not.
        if (p[0] > 100 && p[0] > p[1] + 40) {
          sx += x, sy += y, ++n;
        }
      }
    // Taken from the picture's centre at (64, 64). With no red pixel the result is (0, 0), which
    // fails the tests that want the tip more than 8 pixels out.
    return n ? Vector2<double>(sx / n - kSize / 2.0, sy / n - kSize / 2.0) : Vector2<double>(0, 0);
  }

  // A green arrowhead of 4 segments, size 20, length 4 and 30 pixels minimum, ready to draw. It
  // has to be enabled here since new gizmos are not. No bearing is set, so tests that want the
  // arrowhead rather than the icon must set one.
  std::unique_ptr<UserPosDirGizmo> arrow() {
    auto gizmo = std::make_unique<UserPosDirGizmo>(4, 20.0f, 4.0f, 30.0f);
    gizmo->init(loader, "icon_user_pos.png");
    gizmo->setOrigin(kPlace, 1000);
    gizmo->setEnabled(true);
    gizmo->setColor({0, 1, 0, 1});
    gizmo->initializeGLContext(manager);
    return gizmo;
  }

  GeoReferencedFrame frame;
  std::shared_ptr<RecordingAssetLoader> loader = std::make_shared<RecordingAssetLoader>();
};

// Size 20 m, minimum 30 px: the camera's pixels per metre at the user
// decide, and the pixel scale divides them.
TEST_F(UserPositionGizmoTest, DrawnSizeNeverFallsBelowTheMinimumPixels) {
  UserPositionGizmo icon(20, 30);
  UserPosDirGizmo arrowhead(4, 20, 4, 30);
  icon.setOrigin(kPlace, 1000);
  arrowhead.setOrigin(kPlace, 1000);
  double px = 0, py = 0;
  fromAbove(1).getPixelProjection(px, py, 1.0);
  // Pixels per metre fall in proportion to distance, so a camera at this value divided by k sees k
  // pixels per metre. With 60 degrees over 128 pixels it is about 111, which puts the 3 px/m
  // camera near 37 m.
  const double perMetreAtOne = std::max(px, py);

  // Expected is the larger of 20 and 30 * pixelScale / pixelsPerMetre. At 3 px/m and scale 1 the
  // minimum needs only 10 m, so 20 stands; at scale 2 it needs exactly 20; at 0.5 px/m it needs
  // 60.
  const struct {
    double pixelsPerMetre;
    float pixelScale;
    float expected;
  } cases[] = {{1, 1, 30}, {3, 1, 20}, {1, 2, 60}, {3, 2, 20}, {0.5, 1, 60}};
  for (const auto& c : cases) {
    const Camera camera = fromAbove(perMetreAtOne / c.pixelsPerMetre);
    icon.setPixelScale(c.pixelScale);
    arrowhead.setPixelScale(c.pixelScale);
    EXPECT_NEAR(icon.drawnSize(camera), c.expected, 1e-3)
        << c.pixelsPerMetre << " px/m, scale " << c.pixelScale;
    EXPECT_NEAR(arrowhead.drawnSize(camera), c.expected, 1e-3)
        << c.pixelsPerMetre << " px/m, scale " << c.pixelScale;
  }
}

TEST_F(UserPositionGizmoTest, ArrowheadRefusesBadShapes) {
  // At least 3 segments, with size and length above zero. For the upper end the table only tells
  // that 64 is accepted and 70000 refused.
  const struct {
    unsigned long segments;
    float size, length;
    bool throws;
  } cases[] = {{2, 20, 4, true},  {0, 20, 4, true},   {3, 20, 4, false},
               {4, 0, 4, true},   {4, -1, 4, true},   {4, 20, 0, true},
               {4, 20, -4, true}, {70000, 20, 4, true}, {64, 20, 4, false}};
  for (const auto& c : cases) {
    bool thrown = false;
    try {
      UserPosDirGizmo gizmo(c.segments, c.size, c.length, 30);
    } catch (int value) {
      // The constructor throws a plain int, not a std::exception. Anything else thrown would pass
      // this handler and fail the test.
      thrown = true;
      EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(thrown, c.throws) << c.segments << " " << c.size << " " << c.length;
  }
}

TEST_F(UserPositionGizmoTest, NewGizmosAreDisabled) {
  EXPECT_FALSE(UserPositionGizmo(20, 30).isEnabled());
  EXPECT_FALSE(UserPosDirGizmo(4, 20, 4, 30).isEnabled());
}

TEST_F(UserPositionGizmoTest, IconFacesTheCameraInItsColour) {
  UserPositionGizmo icon(20, 30);
  icon.init(loader, "icon_user_pos.png");
  icon.setOrigin(kPlace, 1000);
  icon.setEnabled(true);
  // Blue over a red texel: a blue centre shows that the gizmo colour is drawn and not the texel's
  // own.
  icon.setColor({0, 0, 1, 1});
  icon.initializeGLContext(manager);
  // At 300 m there are about 0.37 pixels per metre, so 20 m would cover only 7 pixels and the size
  // grows to about 81 m.
  draw(icon, fromAbove(300));
  ASSERT_NE(icon.getTexture(), nullptr);
  EXPECT_TRUE(nearColour(pixel(64, 64), {0, 0, 255}, 3)) << colourText(pixel(64, 64));
  // At 300 m the 30 px minimum rules: about 30 x 30 blue pixels.
  const int blue = countPixels([](const Rgba& p) { return p[2] > 200 && p[0] < 50; });
  // Four pixels of slack on each side length: between 676 and 1156 pixels around the ideal 900.
  EXPECT_GE(blue, 26 * 26);
  EXPECT_LE(blue, 34 * 34);
  icon.deinitializeGLContext();
  EXPECT_EQ(icon.getTexture(), nullptr);
}

TEST_F(UserPositionGizmoTest, MissingIconDrawsAnUntexturedSquare) {
  UserPositionGizmo icon(20, 30);
  icon.init(loader, "absent.png");
  icon.setOrigin(kPlace, 1000);
  icon.setEnabled(true);
  icon.initializeGLContext(manager);
  // The failed load must neither throw nor keep the gizmo from being initialised; only the texture
  // stays null.
  EXPECT_NO_THROW(draw(icon, fromAbove(300)));
  EXPECT_EQ(icon.getTexture(), nullptr);
  EXPECT_TRUE(icon.isInitialized());
  icon.deinitializeGLContext();
}

TEST_F(UserPositionGizmoTest, BearingZeroShowsTheIconInstead) {
  // The bearing is left at its initial value, which has to be zero for the icon to appear.
  auto gizmo = arrow();
  draw(*gizmo, fromAbove(300));
  ASSERT_NE(gizmo->getIconGizmo(), nullptr);
  EXPECT_TRUE(gizmo->getIconGizmo()->isInitialized());
  EXPECT_TRUE(nearColour(pixel(64, 64), {0, 255, 0}, 3))
      << "the icon in the gizmo colour: " << colourText(pixel(64, 64));
  gizmo->deinitializeGLContext();
  EXPECT_FALSE(gizmo->getIconGizmo()->isInitializedGlContext())
      << "the icon's GL data goes with the arrowhead's";
}

// Seen from above with north up, the red tip points along the bearing.
TEST_F(UserPositionGizmoTest, ArrowheadPointsAlongTheBearing) {
  auto gizmo = arrow();
  // The first case stands for north: exactly 0 would show the icon, so 0.001 degrees is used to
  // get the arrowhead.
  const struct {
    float bearing;
    double dx, dy; // expected sign of the tip's offset (window, y up)
  } cases[] = {{0.001f, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}};
  for (const auto& c : cases) {
    gizmo->setBearing(c.bearing);
    draw(*gizmo, fromAbove(300));
    const Vector2<double> tip = redCentre();
    if (c.dx != 0) {
      // Multiplying by the expected sign lets one check serve both directions: for 270 degrees a
      // tip at x -12 gives 12. The offset across the bearing must stay under 3 pixels.
      EXPECT_GT(tip.x * c.dx, 8) << c.bearing;
      EXPECT_LT(std::abs(tip.y), 3) << c.bearing;
    } else {
      EXPECT_GT(tip.y * c.dy, 8) << c.bearing;
      EXPECT_LT(std::abs(tip.x), 3) << c.bearing;
    }
  }
  // setBearing came before the first draw, so no frame ever asked for the icon.
  EXPECT_FALSE(gizmo->getIconGizmo()->isInitialized()) << "the icon was never needed";

  Vector3<float> up, heading, side;
  gizmo->setBearing(90);
  gizmo->getAxes(up, heading, side);
  // Facing east, side points south, to the right of the heading.
  EXPECT_GT(heading.dot(frame.getEast()), 0.9999f);
  EXPECT_GT(side.dot(-frame.getNorth()), 0.9999f);
  EXPECT_GT(up.dot(frame.getUp()), 0.999f);
  gizmo->deinitializeGLContext();
}

TEST_F(UserPositionGizmoTest, ArrowheadGeometry) {
  auto gizmo = arrow();
  // Any bearing but zero, so that the arrowhead is built at all; the expected positions also show
  // that 45 degrees does not turn the stored vertices.
  gizmo->setBearing(45);
  draw(*gizmo, fromAbove(300));
  const std::vector<float>& p = gizmo->getPositions();
  ASSERT_EQ(p.size(), 3u * 6);
  // Four ring vertices, the centre of the base and the tip: segments + 2 = 6. The length of 4 runs
  // from z -2 to 2, while the ring has radius 1 whatever the size, so the size of 20 is not part
  // of these positions.
  const float expected[6][3] = {{0, 1, -2}, {1, 0, -2}, {0, -1, -2}, {-1, 0, -2}, {0, 0, -2},
                                {0, 0, 2}};
  for (int v = 0; v < 6; ++v)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p[3 * v + c], expected[v][c], 1e-6) << v << "," << c;
  const std::vector<float>& colours = gizmo->getColours();
  ASSERT_EQ(colours.size(), 4u * 6);
  // Four floats a vertex: the first ring vertex has the gizmo's green, and the last vertex, the
  // tip, is red.
  EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 4),
            (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(std::vector<float>(colours.end() - 4, colours.end()), (std::vector<float>{1, 0, 0, 1}));
  gizmo->deinitializeGLContext();
}

TEST_F(UserPositionGizmoTest, NewColourReachesTheDrawnArrowheadAndItsIcon) {
  auto gizmo = arrow();
  gizmo->setBearing(30);
  draw(*gizmo, fromAbove(300));
  // Set after a first draw, so colours already built for the arrowhead have to be replaced by the
  // next one. The icon must take the colour at once, though it has not been drawn.
  gizmo->setColor({0, 0, 1, 1});
  EXPECT_EQ(gizmo->getIconGizmo()->getColor(), (Vector4<float>{0, 0, 1, 1}));
  draw(*gizmo, fromAbove(300));
  const std::vector<float>& colours = gizmo->getColours();
  EXPECT_EQ(std::vector<float>(colours.begin(), colours.begin() + 4),
            (std::vector<float>{0, 0, 1, 1}));
  gizmo->deinitializeGLContext();
}

TEST_F(UserPositionGizmoTest, MissingShaderStopsTheArrowhead) {
  const struct {
    bool vertex;
    const char* name;
    const char* message;
  } cases[] = {{true, "WorldTransformColor", "cannot retrieve WorldTransformColor vertex shader"},
               {false, "ColorGradient", "cannot retrieve ColorGradient fragment shader"}};
  for (const auto& c : cases) {
    // A new manager for each case, since a removed shader stays removed and would spoil the next
    // one. The fixture's pointer is fetched again because arrow() and draw() both use it.
    RenderManager::destroyInstance();
    manager = RenderManager::instance();
    ASSERT_TRUE(c.vertex ? manager->removeGLSLVertexShader(c.name)
                         : manager->removeGLSLFragmentShader(c.name));
    // Outside the try block: setting up the gizmo must succeed without the shader, and only
    // drawing may throw.
    auto gizmo = arrow();
    // A zero bearing would draw the icon instead of the arrowhead whose shaders are under test.
    gizmo->setBearing(10);
    try {
      draw(*gizmo, fromAbove(300));
      ADD_FAILURE() << "no exception without " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Also has to work after a draw that threw, and comes before the next case destroys the
    // manager.
    gizmo->deinitializeGLContext();
  }
}

} // namespace
