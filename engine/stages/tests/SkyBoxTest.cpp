// The sky box: which face each look direction shows wherever the camera is
// above one place, the style change of the face names, and its refusals.

#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/stages/tests/StagesFixture.h"
#include "tests/support/TestEnvironment.h"

using namespace stagetest;
using testsupport::colourText;
using testsupport::nearColour;

namespace {

// Bottom, top, north, south, west, east: the cube's face order.
const Colour kFaceColours[6] = {{120, 80, 40, 255}, {40, 90, 230, 255}, {250, 0, 0, 255},
                                {0, 250, 0, 255},   {250, 250, 0, 255}, {0, 250, 250, 255}};
// Same face order as kFaceColours, and SetUp pairs the two by index: the ft file at index 2 is
// red, the rt file at index 5 is cyan.
const std::vector<std::string> kSummer = {"skybox_summer_dn.png", "skybox_summer_up.png",
                                          "skybox_summer_ft.png", "skybox_summer_bk.png",
                                          "skybox_summer_lf.png", "skybox_summer_rt.png"};

class SkyBoxTest : public GLFixture {
protected:
  // Runs after the loader member has been built and has emptied the shared image folder, so the
  // twelve files written here are all it holds.
  void SetUp() override {
    makeContext(64, 64);
    for (int i = 0; i < 6; ++i) {
      loader.addSolid(kSummer[i], kFaceColours[i]);
      std::string winter = kSummer[i];
      // "skybox_" is 7 characters and "summer" is 6, so only the style word is swapped:
      // skybox_summer_ft.png becomes skybox_winter_ft.png. A summer name with another prefix would
      // be cut in the wrong place.
      winter.replace(7, 6, "winter");
      // Winter takes the colours in reverse, so ft is green there and red in summer. As i and 5 -
      // i are never equal, no face looks the same in both styles.
      loader.addSolid(winter, kFaceColours[5 - i]);
    }
  }

  // The colour in the middle of the view, looking along the local
  // direction from `height` metres above the place.
  testsupport::Rgba centreLooking(SkyBoxRenderStage& stage, const Vector3<double>& east,
                                  const Vector3<double>& north, const Vector3<double>& up,
                                  double height, const Vector3<double>& direction,
                                  const Vector3<double>& cameraUp) {
    const Vector3<double> eye = frame.getCartesianOrigin() + up * height;
    // Both vectors come as (east, north, up) components and are turned into world axes here; {0,
    // 1, 0} becomes the frame's north.
    const Vector3<double> d = east * direction.x + north * direction.y + up * direction.z;
    const Vector3<double> u = east * cameraUp.x + north * cameraUp.y + up * cameraUp.z;
    // The target lies 1000 m along the direction, but only the direction matters. cameraUp must
    // not be parallel to it, or the view has no defined roll.
    Camera camera = lookingAt(64, 64, eye, eye + d * 1000.0, u);
    clear(0, 0, 0);
    camera.activate(*manager);
    stage.update(camera, defaultOptions());
    stage.render(camera, 0);
    return pixel(32, 32);
  }

  // Declaration order matters: paths is built from dir and the address of store, so both must come
  // before it and are destroyed after it.
  testsupport::TempDir dir;
  INIFile store;
  PathConfig paths{dir.path(), &store};
  GeographyAPI geography;
  RecordingAssetLoader loader;
  GeoReferencedFrame frame;
};

TEST_F(SkyBoxTest, EachLookDirectionShowsItsFaceAtAnyHeightOverThePlace) {
  frame.set(GeodCoordT<double>(47.3, 11.4), 0.0);
  const Vector3<double> east(frame.getEast()), north(frame.getNorth()), up(frame.getUp());

  SkyBoxRenderStage stage(paths, geography);
  ASSERT_TRUE(stage.init(loader, kSummer));
  stage.initializeGLContext(manager);
  ASSERT_TRUE(stage.hasTextures());

  // Looking down or up, the camera's up is north, because the local up would be parallel to the
  // view. The four level views use the local up.
  const struct {
    const char* name;
    Vector3<double> direction, cameraUp;
    int face;
  } cases[] = {{"down", {0, 0, -1}, {0, 1, 0}, 0}, {"up", {0, 0, 1}, {0, 1, 0}, 1},
               {"north", {0, 1, 0}, {0, 0, 1}, 2}, {"south", {0, -1, 0}, {0, 0, 1}, 3},
               {"west", {-1, 0, 0}, {0, 0, 1}, 4}, {"east", {1, 0, 0}, {0, 0, 1}, 5}};
  // From the ground to 400 km the same face has to fill the centre, so the box must not shift as
  // the camera climbs.
  for (double height : {0.0, 2500.0, 400000.0})
    for (const auto& c : cases) {
      const auto p = centreLooking(stage, east, north, up, height, c.direction, c.cameraUp);
      EXPECT_TRUE(nearColour(p, kFaceColours[c.face].data(), 6))
          << c.name << " at " << height << " m: " << colourText(p);
    }
  stage.deinitializeGLContext();
  EXPECT_FALSE(stage.hasTextures());
}

// Later stages draw with the frame camera: the sky leaves its matrices.
TEST_F(SkyBoxTest, LeavesTheFrameCameraInTheRenderManager) {
  SkyBoxRenderStage stage(paths, geography);
  ASSERT_TRUE(stage.init(loader, kSummer));
  stage.initializeGLContext(manager);
  // The eye is on the x axis, 7000 km from the origin, looking back at it with z up; no local
  // frame is needed for a test of matrices.
  Camera camera = lookingAt(64, 64, {7e6, 0, 0}, {0, 0, 0}, {0, 0, 1});
  camera.activate(*manager);
  // Held as objects of their own, so they keep the camera's matrices whatever render sets in the
  // manager.
  const RenderManager::Matrix modelView = manager->modelViewMatrix();
  const RenderManager::Matrix projection = manager->projectionMatrix();
  stage.render(camera, 0);
  EXPECT_EQ(manager->modelViewMatrix(), modelView);
  EXPECT_EQ(manager->projectionMatrix(), projection);
  stage.deinitializeGLContext();
}

TEST_F(SkyBoxTest, StyleTakesThePlaceOfEverythingUpToTheLastUnderscore) {
  // What lies between "skybox_" and the last underscore is replaced, even when it is empty, as in
  // skybox__x.png; a folder in front is kept. A name without "skybox_", or with no later
  // underscore, comes back unchanged.
  const struct {
    const char* name;
    const char* styled;
  } cases[] = {{"skybox_summer_ft.png", "skybox_winter_ft.png"},
               {"images/skybox_old_style_ft.png", "images/skybox_winter_ft.png"},
               {"skyboxft.png", "skyboxft.png"},
               {"sky_box_ft.png", "sky_box_ft.png"},
               {"skybox.png", "skybox.png"},
               {"skybox__x.png", "skybox_winter_x.png"}};
  for (const auto& c : cases)
    EXPECT_EQ(SkyBoxRenderStage::styledName(c.name, "winter"), c.styled) << c.name;
  // The style is text, not a replacement pattern.
  EXPECT_EQ(SkyBoxRenderStage::styledName("skybox_a_ft.png", "$&$1"), "skybox_$&$1_ft.png");
}

TEST_F(SkyBoxTest, ChangingTheStyleLoadsTheRenamedFaces) {
  SkyBoxRenderStage stage(paths, geography);
  ASSERT_TRUE(stage.init(loader, kSummer));
  // No loader is passed, yet the new loads reach this journal: the stage goes on using the loader
  // given to init, which must therefore outlive it.
  ASSERT_TRUE(stage.changeTextureStyle("winter"));
  ASSERT_EQ(stage.getFaceNames().size(), 6u);
  EXPECT_EQ(stage.getFaceNames()[2], "skybox_winter_ft.png");
  EXPECT_EQ(stage.getFaceNames()[5], "skybox_winter_rt.png");
  EXPECT_TRUE(stage.hasTextures());
  EXPECT_EQ(loader.loads().back(), "skybox_winter_rt.png");
}

TEST_F(SkyBoxTest, RefusesAListOfOtherThanSixNamesKeepingItsTextures) {
  SkyBoxRenderStage stage(paths, geography);
  ASSERT_TRUE(stage.init(loader, kSummer));
  // Compared by address below, so reloading equal images into new textures would count as a
  // change.
  const TextureMap* before[6];
  for (int i = 0; i < 6; ++i)
    before[i] = stage.getTexture(i);
  const std::size_t loads = loader.loads().size();

  // None, one too few and one too many. Each name is a file that exists, so the count is the only
  // ground for refusal.
  for (std::size_t count : {0u, 5u, 7u}) {
    std::vector<std::string> names(count, kSummer[0]);
    EXPECT_FALSE(stage.init(loader, names)) << count;
  }
  EXPECT_EQ(loader.loads().size(), loads) << "nothing loaded";
  EXPECT_EQ(stage.getFaceNames(), kSummer);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(stage.getTexture(i), before[i]) << i;
}

TEST_F(SkyBoxTest, MissingFaceLeavesNoTexturesAndDrawsNothing) {
  loader.remove(kSummer[2]);
  SkyBoxRenderStage stage(paths, geography);
  EXPECT_FALSE(stage.init(loader, kSummer));
  // The journal notes a name before the load is tried, so the missing third face is listed too:
  // indices 0, 1 and 2, and nothing after.
  EXPECT_EQ(loader.loads(), std::vector<std::string>(kSummer.begin(), kSummer.begin() + 3))
      << "loading stops at the missing face";
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(stage.getTexture(i), nullptr) << i;

  stage.initializeGLContext(manager);
  Camera camera = lookingAt(64, 64, {7e6, 0, 0}, {0, 0, 0}, {0, 0, 1});
  clear(0.2f, 0.2f, 0.2f);
  camera.activate(*manager);
  // Started after the clear and kept to the end of the test, so both counts below run from here.
  korvaneGL::CallLog log;
  stage.render(camera, 0);
  EXPECT_EQ(log.count(korvaneGL::Fn::DrawArrays), 0u);
  // The clear colour shows through untouched: 0.2 * 255 = 51.
  EXPECT_TRUE(nearColour(pixel(32, 32), {51, 51, 51}, 3)) << colourText(pixel(32, 32));

  // The face comes back: a new context loads all six again and draws them.
  loader.addSolid(kSummer[2], kFaceColours[2]);
  // init is not called again, so the stage must have kept the loader and the six names from the
  // init that failed.
  stage.deinitializeGLContext();
  stage.initializeGLContext(manager);
  EXPECT_TRUE(stage.hasTextures());
  stage.render(camera, 0);
  // The first render added no draws, so all six belong to the second.
  EXPECT_EQ(log.count(korvaneGL::Fn::DrawArrays), 6u) << "one draw per face";
  stage.deinitializeGLContext();
}

} // namespace
