// The images the build draws for the stages, read back through the asset
// loader's own decoding path and drawn by the stages that use them.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/image/ImageBuffer.h"
#include "engine/stages/CompassRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/stages/tests/StagesFixture.h"
#include "engine/terrain/texture/TextureMap.h"
#include "tests/support/TestEnvironment.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace stagetest;
using testsupport::colourText;

namespace {

class GeneratedImagesTest : public GLFixture {
protected:
  // The asset loader service with the drawn images in its image folder.
  std::shared_ptr<RecordingAssetLoader> loader = [] {
    auto made = std::make_shared<RecordingAssetLoader>();
    made->addFiles(KORVANE_STAGE_IMAGE_DIR);
    return made;
  }();
};

TEST_F(GeneratedImagesTest, DecodeThroughTheAssetLoader) {
  ImageBuffer* image = nullptr;
  ASSERT_TRUE(loader->loadImage("compass.png", image));
  std::unique_ptr<ImageBuffer> compass(image);
  // The pixels below are read at fixed offsets.
  ASSERT_EQ(compass->width(), 128u);
  ASSERT_GE(compass->height(), 17u);
  ASSERT_EQ(compass->format(), STORAGE_I8888);
  const unsigned char* north = compass->pixels() + 4 * (16 * 128 + 64);
  EXPECT_GT(north[0], 180) << "the north arm is red";
  EXPECT_LT(north[1], 80);
  EXPECT_EQ(compass->pixels()[3], 0) << "transparent outside the rose";

  // The summit icon: clear corners, an opaque peak standing on the bottom.
  ASSERT_TRUE(loader->loadImage("summit.png", image));
  std::unique_ptr<ImageBuffer> summit(image);
  ASSERT_EQ(summit->width(), 64u);
  ASSERT_EQ(summit->format(), STORAGE_I8888);
  const auto alphaAt = [&summit](unsigned x, unsigned y) { return summit->pixels()[4 * (y * 64 + x) + 3]; };
  EXPECT_EQ(alphaAt(0, 0), 0);
  EXPECT_EQ(alphaAt(63, 0), 0);
  EXPECT_EQ(alphaAt(32, 40), 255);
  EXPECT_EQ(alphaAt(32, 62), 255);
  const unsigned char* slope = summit->pixels() + 4 * (48 * 64 + 32);
  EXPECT_GT(slope[0], slope[2] + 60) << "a brown slope under the snow";

  for (const char* face : {"dn", "up", "ft", "bk", "lf", "rt"})
    for (const char* style : {"summer", "winter"}) {
      TextureMap* texture = nullptr;
      const std::string name = std::string("skybox_") + style + "_" + face + ".png";
      ASSERT_TRUE(loader->loadTexture(name, texture)) << name;
      EXPECT_EQ(texture->getWidth(), 256u) << name;
      delete texture;
    }

  // The user position marker: white inside (it takes each user's colour),
  // a dark rim, transparent around.
  ASSERT_TRUE(loader->loadImage("icon_user_pos.png", image));
  std::unique_ptr<ImageBuffer> marker(image);
  ASSERT_EQ(marker->format(), STORAGE_I8888);
  const unsigned w = marker->width();
  const unsigned char* middle = marker->pixels() + 4 * (w / 2 * w + w / 2);
  EXPECT_EQ(middle[0], 255);
  EXPECT_EQ(middle[3], 255);
  const unsigned char* rim = marker->pixels() + 4 * (w / 2 * w + w / 2 + w * 41 / 100);
  EXPECT_LT(rim[0], 60);
  EXPECT_EQ(rim[3], 255);
  EXPECT_EQ(marker->pixels()[3], 0) << "transparent in the corner";

  ASSERT_FALSE(loader->loadImage("absent.png", image));
  EXPECT_EQ(image, nullptr);
}

// The rose's red arm points to the top at heading 0 and to the bottom when
// the camera faces south.
TEST_F(GeneratedImagesTest, CompassDrawsTheRoseTurnedByTheHeading) {
  makeContext(256, 256);
  CompassRenderStage stage;
  stage.init(loader, "compass.png");
  stage.setPosition(64, 64, 128, 128);
  stage.initializeGLContext(manager);
  ASSERT_NE(stage.getTexture(), nullptr);
  Camera camera;
  camera.setResolution(256, 256, 0, 0, 1.0);

  const struct {
    float heading;
    int redYFromTop;
  } cases[] = {{0.0f, 64 + 20}, {static_cast<float>(M_PI), 64 + 128 - 20}};
  for (const auto& c : cases) {
    clear(0.5f, 0.5f, 0.5f);
    camera.activate(*manager);
    stage.render(camera, 0);
    testsupport::keepFrame(*context, "compass_" + std::to_string(c.redYFromTop));
    const auto p = pixel(128, 255 - c.redYFromTop);
    EXPECT_GT(p[0], 170) << c.heading << ": " << colourText(p);
    EXPECT_LT(p[1], 90) << c.heading << ": " << colourText(p);
    stage.setHeading(static_cast<float>(M_PI));
  }
  stage.deinitializeGLContext();
}

// Looking at the horizon the sky is lighter just above it than higher up.
TEST_F(GeneratedImagesTest, SkyGetsLighterTowardsTheHorizon) {
  makeContext(64, 64);
  testsupport::TempDir dir;
  INIFile store;
  PathConfig paths(dir.path(), &store);
  GeographyAPI geography;
  SkyBoxRenderStage stage(paths, geography);
  ASSERT_TRUE(stage.init(*loader, {"skybox_summer_dn.png", "skybox_summer_up.png",
                                   "skybox_summer_ft.png", "skybox_summer_bk.png",
                                   "skybox_summer_lf.png", "skybox_summer_rt.png"}));
  stage.initializeGLContext(manager);

  GeoReferencedFrame frame;
  frame.set(GeodCoordT<double>(46.5, 8.0), 2000);
  const Vector3<double> eye = frame.getCartesianOrigin();
  const Camera camera = lookingAt(64, 64, eye, worldPoint(frame, 0, 1000, 0),
                                  Vector3<double>(frame.getUp()), 90);
  camera.activate(*manager);
  stage.render(camera, 0);
  const auto high = pixel(32, 60), nearHorizon = pixel(32, 34), below = pixel(32, 10);
  EXPECT_GT(nearHorizon[0] + nearHorizon[1] + nearHorizon[2], high[0] + high[1] + high[2])
      << colourText(nearHorizon) << " vs " << colourText(high);
  EXPECT_GT(high[2], high[0]) << "blue sky: " << colourText(high);
  EXPECT_LT(below[2], 120) << "ground below: " << colourText(below);
  stage.deinitializeGLContext();
}

} // namespace
