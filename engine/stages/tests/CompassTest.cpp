// The compass overlay: where its rectangle lands for each display
// orientation, how the heading turns it, and its failures.

#include "engine/stages/CompassRenderStage.h"
#include "engine/stages/Overlay.h"
#include "engine/stages/tests/StagesFixture.h"
#include "engine/terrain/texture/TextureMap.h"

#include <cmath>
#include <stdexcept>

using namespace stagetest;
using testsupport::colourText;
using testsupport::nearColour;

namespace {

const Colour kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

class CompassTest : public GLFixture {
protected:
  void SetUp() override {
    makeContext(1920, 1080);
    loader->addSolid("compass.png", kWhite);
    // The colours go in as top left, top right, bottom left and bottom right, the order the
    // heading test relies on.
    loader->addQuadrants("quadrants.png", {kRed, kGreen, kBlue, kWhite});
    // The resolution equals the context's size, so one overlay unit is one pixel and the samples
    // can be read back at the stage's own coordinates.
    camera.setResolution(1920, 1080, 0, 0, 1.0);
  }

  // Draws the stage as the stage list would, after activating the camera.
  void draw(CompassRenderStage& stage) {
    camera.activate(*manager);
    stage.render(camera, 0);
  }

  // Pixel (x, y) counted from the top-left corner.
  testsupport::Rgba fromTop(int x, int y) const { return pixel(x, 1080 - 1 - y); }

  // Shared with the stage, which goes back to it each time a context is initialised, not just in
  // init. It also records the loads, so a test can count the attempts.
  std::shared_ptr<RecordingAssetLoader> loader = std::make_shared<RecordingAssetLoader>();
  Camera camera;
};

TEST_F(CompassTest, CoversItsRectangleUnturnedAtOrientationZero) {
  CompassRenderStage stage;
  ASSERT_TRUE(stage.init(loader, "compass.png"));
  stage.setPosition(10, 20, 100, 100);
  stage.setHeading(0);
  stage.initializeGLContext(manager);
  // The image is fetched when the context is initialised, so init must have named it before then.
  ASSERT_NE(stage.getTexture(), nullptr);
  draw(stage);

  // The square covers 10 to 109 across and 20 to 119 down. The samples sit a pixel or more off
  // each edge, inside and outside, so rounding at the border does not decide the result.
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{11, 21, true},   {108, 21, true},  {11, 118, true}, {108, 118, true},
               {60, 70, true},   {8, 70, false},   {112, 70, false}, {60, 18, false},
               {60, 122, false}, {200, 500, false}};
  for (const Case& c : cases) {
    const auto p = fromTop(c.x, c.y);
    EXPECT_EQ(nearColour(p, {255, 255, 255}, 8), c.inside)
        << "(" << c.x << ", " << c.y << ") " << colourText(p);
  }
  // The exact count complements the samples: a lost row or an extra column changes it even where
  // no sample lies.
  EXPECT_EQ(countPixels([](const testsupport::Rgba& p) { return p[0] > 128; }), 100 * 100)
      << "a 100 x 100 square";
  stage.deinitializeGLContext();
}

// Portrait mapping (1080 x 1920) turned a quarter: the rectangle's portrait
// x becomes the landscape height from the bottom, its y from the top the
// landscape x.
TEST_F(CompassTest, OrientationOneSwapsTheSizeAndTurnsTheOverlay) {
  CompassRenderStage stage;
  stage.init(loader, "compass.png");
  stage.setPosition(10, 20, 100, 100);
  stage.setHeading(0);
  stage.setDisplayOrientation(1);
  stage.initializeGLContext(manager);
  draw(stage);

  // x = 10 to 110 becomes the height from the bottom and y = 20 to 120 the landscape x. The
  // differing offsets expose a missing swap: (18, 60) would then fall inside and (118, 12)
  // outside.
  struct Case {
    int x, yFromBottom;
    bool inside;
  } cases[] = {{22, 12, true},  {118, 12, true}, {22, 108, true},  {118, 108, true},
               {18, 60, false}, {122, 60, false}, {70, 8, false}, {70, 112, false}};
  for (const Case& c : cases) {
    // Heights here are already counted from the bottom, as pixel() takes them, so fromTop must not
    // be used.
    const auto p = pixel(c.x, c.yFromBottom);
    EXPECT_EQ(nearColour(p, {255, 255, 255}, 8), c.inside)
        << "(" << c.x << ", " << c.yFromBottom << ") " << colourText(p);
  }
  stage.deinitializeGLContext();
}

// The image's top runs along the top of the rectangle at heading 0; facing
// east (pi/2) the compass's north turns to the left.
TEST_F(CompassTest, HeadingTurnsTheImageAgainstTheView) {
  CompassRenderStage stage;
  stage.init(loader, "quadrants.png");
  stage.setPosition(100, 100, 200, 200);
  stage.initializeGLContext(manager);

  // At pi/2 the image makes a quarter turn anticlockwise: red moves from top left to bottom left,
  // and green from top right to top left. Four different colours also rule out a mirrored image,
  // which a plain one would hide.
  struct Case {
    float heading;
    Colour topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {{0.0f, kRed, kGreen, kBlue, kWhite},
               {static_cast<float>(M_PI / 2), kGreen, kWhite, kRed, kBlue}};
  for (const Case& c : cases) {
    // Without clearing, pixels left from the previous heading could stand in for a draw that put
    // nothing on the screen.
    clear(0, 0, 0);
    // The heading may change after the context is initialised; the next draw uses it without
    // another load.
    stage.setHeading(c.heading);
    draw(stage);
    // The rectangle runs from 100 to 300 both ways, so 150 and 250 are quadrant centres, far from
    // the seams where colours could blend. A quarter turn maps these centres onto each other.
    const std::pair<std::pair<int, int>, Colour> samples[] = {{{150, 150}, c.topLeft},
                                                              {{250, 150}, c.topRight},
                                                              {{150, 250}, c.bottomLeft},
                                                              {{250, 250}, c.bottomRight}};
    for (const auto& s : samples) {
      const auto p = fromTop(s.first.first, s.first.second);
      EXPECT_TRUE(nearColour(p, s.second.data(), 10))
          << "heading " << c.heading << " at (" << s.first.first << ", " << s.first.second
          << "): " << colourText(p);
    }
  }
  stage.deinitializeGLContext();
}

TEST_F(CompassTest, DisplayOrientationKeepsTheTwoLowBits) {
  CompassRenderStage stage;
  // Larger codes wrap modulo 4 instead of being rejected: 6 is binary 110 and keeps 10, which is
  // 2, while 4 keeps nothing and becomes 0.
  const std::pair<unsigned, unsigned> cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {6, 2}, {7, 3}};
  for (const auto& c : cases) {
    stage.setDisplayOrientation(c.first);
    EXPECT_EQ(stage.getDisplayOrientation(), c.second) << c.first;
  }
}

TEST_F(CompassTest, MissingImageDrawsTheSquareUntextured) {
  CompassRenderStage stage;
  stage.init(loader, "absent.png");
  stage.setPosition(10, 20, 100, 100);
  stage.setHeading(0);
  stage.initializeGLContext(manager);
  EXPECT_EQ(stage.getTexture(), nullptr);
  // Grey differs from both black and white, so a stray fill outside the rectangle would show. 0.2
  // of 255 is the 51 checked below.
  clear(0.2f, 0.2f, 0.2f);
  EXPECT_NO_THROW(draw(stage));
  EXPECT_TRUE(nearColour(fromTop(500, 500), {51, 51, 51}, 3)) << "outside stays as it was";
  stage.deinitializeGLContext();
}

// A context that comes again keeps the last texture when the asset has gone.
TEST_F(CompassTest, NewContextLoadsTheImageAgainOrKeepsTheLastOne) {
  CompassRenderStage stage;
  stage.init(loader, "compass.png");
  stage.initializeGLContext(manager);
  // A borrowed pointer, used just to compare addresses. It proves that the same texture object
  // survives the second initialisation.
  const TextureMap* first = stage.getTexture();
  ASSERT_NE(first, nullptr);
  loader->remove("compass.png");
  stage.initializeGLContext(manager);
  EXPECT_EQ(stage.getTexture(), first);
  // The failed second attempt is counted too, which shows that the stage did ask again before
  // falling back to its old texture.
  EXPECT_EQ(loader->loads().size(), 2u);
  stage.deinitializeGLContext();
  EXPECT_EQ(stage.getTexture(), nullptr);
  EXPECT_FALSE(stage.isGLContextInitialized());
}

TEST_F(CompassTest, MissingBuiltinShaderStopsTheOverlay) {
  const struct {
    bool vertex;
    const char* name;
    const char* message;
  } cases[] = {{true, "WorldTransformTexcoord", "cannot retrieve WorldTransform vertex shader"},
               {false, "SingleTexture", "cannot retrieve SingleTexture fragment shader"}};
  for (const auto& c : cases) {
    // A fresh manager brings back the shader removed in the previous case, so each case lacks just
    // one. The fixture's pointer has to be renewed as well, because the old instance is gone.
    RenderManager::destroyInstance();
    manager = RenderManager::instance();
    // The removal must succeed, otherwise the name was not registered and the case would prove
    // nothing.
    ASSERT_TRUE(c.vertex ? manager->removeGLSLVertexShader(c.name)
                         : manager->removeGLSLFragmentShader(c.name));
    try {
      Overlay::begin(manager);
      // This records the failure without leaving the loop, so the other shader is still tried. An
      // exception of another type is not caught below and fails the test.
      ADD_FAILURE() << "no exception for " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

} // namespace
