// The model gizmo: forwarding to its model, culling and depth range,
// picking, and what it draws (GL).

#include "engine/image/ImageBuffer.h"
#include "engine/stages/AnimatedModelGizmo.h"
#include "engine/stages/GizmoRenderStage.h"
#include "engine/stages/tests/ModelBuilder.h"
#include "engine/stages/tests/RecordingGizmo.h"
#include "engine/stages/tests/StagesFixture.h"
#include "engine/terrain/texture/TextureMap.h"

#include <cfloat>
#include <stdexcept>

using namespace stagetest;

namespace {

using Matrix = Matrix4x4T<float>;

// A model without animation whose box is centre +- half (render-space
// offsets from the gizmo's origin, as the culling takes them).
std::shared_ptr<AnimatedModel> boxModel(const Vector3<float>& centre, float half) {
  std::shared_ptr<AnimatedModel> model = armModel(10, 1, false);
  AnimatedModel::Mesh& mesh = *model->meshes()[0];
  const float c[3] = {centre.x, centre.y, centre.z};
  for (int i = 0; i < 3; ++i) {
    mesh.boxMin[i] = c[i] - half;
    mesh.boxMax[i] = c[i] + half;
  }
  model->prepare();
  return model;
}

class ModelGizmoTest : public ::testing::Test {
protected:
  void SetUp() override { frame.set(kPlace, kHeight); }

  // From 200 m south of the origin and 50 m up, looking at the origin.
  Camera camera() const {
    return lookingAt(kSize, kSize, worldPoint(frame, 0, -200, 50), frame.getCartesianOrigin(),
                     Vector3<double>(frame.getUp()));
  }
  // The offset from the origin of the point at `depth` along the ray
  // through the centre of pixel (px, py).
  Vector3<float> alongPixel(const Camera& view, int px, int py, double depth) const {
    const Vector3<double> ray = (view.getViewRay(px, py) + view.getViewRay(px + 1, py + 1)) * 0.5;
    return Vector3<float>(view.getPosition() + ray * depth - frame.getCartesianOrigin());
  }
  std::shared_ptr<AnimatedModelGizmo> placed(std::shared_ptr<AnimatedModel> model) const {
    auto gizmo = std::make_shared<AnimatedModelGizmo>(model);
    gizmo->setOrigin(kPlace, kHeight);
    return gizmo;
  }

  GeoReferencedFrame frame;
};

TEST_F(ModelGizmoTest, WithoutAModelNothingHappens) {
  AnimatedModelGizmo gizmo;
  gizmo.setOrigin(kPlace, kHeight);
  EXPECT_FALSE(gizmo.isDirty());
  gizmo.setCurrentTime(3);
  gizmo.setTransform(translation(1, 2, 3));
  gizmo.setControlPointMatrix("tip", translation(1, 2, 3));
  EXPECT_EQ(gizmo.duration(), 0.0);
  EXPECT_EQ(gizmo.currentTime(), 0.0);

  gizmo.initializeGLContext(tagManager());
  gizmo.update(camera(), defaultOptions());
  EXPECT_FALSE(gizmo.isVisible());
  gizmo.render(camera(), 0); // nothing to draw, so no GL is touched
  EXPECT_FALSE(gizmo.isInitialized());
  float distance = -1;
  EXPECT_FALSE(gizmo.isPicked(kSize / 2, kSize / 2, distance));
  EXPECT_EQ(distance, -1);
  gizmo.deinitializeGLContext();
}

TEST_F(ModelGizmoTest, ForwardsTimeTransformAndControlPoints) {
  std::shared_ptr<AnimatedModel> model = armModel(10);
  ASSERT_TRUE(model->defineControlPoint("tip", "arm"));
  AnimatedModelGizmo gizmo(model);
  EXPECT_TRUE(gizmo.isDirty());
  EXPECT_EQ(gizmo.model(), model);

  EXPECT_EQ(gizmo.duration(), 10.0);
  gizmo.setCurrentTime(12);
  EXPECT_DOUBLE_EQ(gizmo.currentTime(), 2.0);
  gizmo.setTransform(translation(0, 0, 9));
  EXPECT_EQ(model->rootTransform().m[14], 9.0f);
  gizmo.setControlPointMatrix("tip", translation(0, 4, 0));
  EXPECT_EQ(model->rootNode().children[0].controlMatrix.m[13], 4.0f);
  gizmo.setControlPointMatrix("elbow", translation(0, 8, 0));
  EXPECT_EQ(model->rootNode().children[0].controlMatrix.m[13], 4.0f);

  // The settings reach the model at the next update.
  EXPECT_TRUE(gizmo.settings().drawModel);
  EXPECT_FALSE(gizmo.settings().drawBoundingBox);
  gizmo.setSettings({false, true});
  EXPECT_TRUE(model->settings().drawModel);
  gizmo.update(camera(), defaultOptions());
  EXPECT_FALSE(model->settings().drawModel);
  EXPECT_TRUE(model->settings().drawBoundingBox);
}

TEST_F(ModelGizmoTest, ALoadThatFindsNoModelKeepsTheCurrentOne) {
  std::shared_ptr<AnimatedModel> model = armModel(10);
  AnimatedModelGizmo gizmo(model);
  EXPECT_FALSE(gizmo.load("wind_turbine.3ds"));
  EXPECT_EQ(gizmo.model(), model);
  AnimatedModelGizmo empty;
  EXPECT_FALSE(empty.load("wind_turbine.3ds"));
  EXPECT_EQ(empty.model(), nullptr);
}

TEST_F(ModelGizmoTest, AModelBehindTheCameraIsCulledAndLeftOutOfTheDepthRange) {
  const Camera view = camera();
  auto ahead = placed(boxModel(alongPixel(view, kSize / 2, kSize / 2, 100), 1));
  auto behind = placed(boxModel(alongPixel(view, kSize / 2, kSize / 2, -100), 1));
  auto empty = std::make_shared<AnimatedModelGizmo>();

  GizmoRenderStage stage;
  stage.initializeGLContext(tagManager()); // culled gizmos are never drawn
  for (const auto& g : {ahead, behind, empty})
    stage.add(g);
  stage.update(view, defaultOptions());
  EXPECT_TRUE(ahead->isVisible());
  EXPECT_FALSE(behind->isVisible());
  EXPECT_FALSE(empty->isVisible());

  float n = FLT_MAX, f = 0;
  ASSERT_TRUE(stage.getNearFarPlaneDistances(n, f));
  EXPECT_NEAR(n, 99, 1.0);
  EXPECT_NEAR(f, 101, 1.0);

  // Alone, the model behind gives no range at all.
  GizmoRenderStage back;
  back.initializeGLContext(tagManager());
  back.add(behind);
  back.update(view, defaultOptions());
  n = FLT_MAX, f = 0;
  EXPECT_FALSE(back.getNearFarPlaneDistances(n, f));
}

// A small box seen in pixel (1, 1) only: a click tests the 3 x 3 pixels
// around it; at the top left of the view the window is cut at 0.
TEST_F(ModelGizmoTest, PickingLooksAtThePixelsAroundTheClick) {
  const Camera view = camera();
  auto gizmo = placed(boxModel(alongPixel(view, 1, 1, 100), 0.1f));
  float distance = -1;
  EXPECT_FALSE(gizmo->isPicked(1, 1, distance)) << "no camera before the first update";

  gizmo->update(view, defaultOptions());
  const struct {
    int x, y;
    bool picked;
  } clicks[] = {{0, 0, true}, {1, 1, true}, {2, 2, true}, {2, 0, true}, {3, 3, false},
                {3, 1, false}, {-3, -3, false}, {-1, 1, false}, {0, 3, false}, {kSize / 2, kSize / 2, false}};
  for (const auto& c : clicks) {
    distance = -1;
    EXPECT_EQ(gizmo->isPicked(c.x, c.y, distance), c.picked) << c.x << "," << c.y;
    if (c.picked) {
      EXPECT_NEAR(distance, 100, 0.5) << c.x << "," << c.y;
    }
  }
}

// ---------------------------------------------------------------- drawing

class ModelDrawTest : public GLFixture {
protected:
  void SetUp() override {
    makeContext(kSize, kSize);
    frame.set(kPlace, kHeight);
  }
  Camera fromAbove(double distance) const {
    return lookingAt(kSize, kSize, worldPoint(frame, 0, 0, distance), frame.getCartesianOrigin(),
                     Vector3<double>(frame.getNorth()));
  }
  // A 40 m green square at the origin, its box 10 m deep.
  std::shared_ptr<AnimatedModel> greenSquare() const {
    std::shared_ptr<AnimatedModel> model = armModel(10, 40, false);
    auto* image = new ImageBuffer;
    image->init(2, 2, STORAGE_I8888);
    for (int i = 0; i < 4; ++i) {
      const unsigned char green[4] = {0, 255, 0, 255};
      std::copy(green, green + 4, image->pixels() + 4 * i);
    }
    model->textures().push_back(std::make_shared<TextureMapImage>(image));
    model->meshes()[0]->texture = 1;
    model->meshes()[0]->boxMin[2] = -5;
    model->meshes()[0]->boxMax[2] = 5;
    model->prepare();
    return model;
  }
  void draw(Gizmo& gizmo, const Camera& camera) {
    clear(0, 0, 0);
    camera.activate(*manager);
    gizmo.update(camera, defaultOptions());
    gizmo.render(camera, 0);
  }

  GeoReferencedFrame frame;
};

bool isGreen(const testsupport::Rgba& p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; }

TEST_F(ModelDrawTest, DrawsTheTexturedMeshesAndOptionallyTheBox) {
  std::shared_ptr<AnimatedModel> model = greenSquare();
  AnimatedModelGizmo gizmo(model);
  gizmo.setOrigin(kPlace, kHeight);
  gizmo.initializeGLContext(manager);
  const Camera camera = fromAbove(100);

  draw(gizmo, camera);
  ASSERT_TRUE(gizmo.isVisible());
  // 40 m at 100 m with a 60 degree view: about 44 of 128 pixels across.
  EXPECT_TRUE(isGreen(pixel(kSize / 2, kSize / 2)));
  EXPECT_FALSE(isGreen(pixel(2, 2)));
  const int square = countPixels(isGreen);
  EXPECT_NEAR(square, 44 * 44, 44 * 8);
  EXPECT_EQ(countPixels(isRed), 0);

  // Moved by the root transform, the square leaves the centre.
  gizmo.setTransform(translation(1000, 0, 0));
  draw(gizmo, camera);
  EXPECT_FALSE(isGreen(pixel(kSize / 2, kSize / 2)));
  gizmo.setTransform(Matrix::identity());

  // The box outline alone.
  gizmo.setSettings({false, true});
  draw(gizmo, camera);
  EXPECT_EQ(countPixels(isGreen), 0);
  EXPECT_GT(countPixels(isRed), 4 * 30);

  // After the context goes, the buffers are made again at the next draw.
  gizmo.deinitializeGLContext();
  EXPECT_EQ(model->meshes()[0]->attributes.owner(), nullptr);
  EXPECT_TRUE(model->meshes()[0]->indices.uploadNeeded() ||
              model->meshes()[0]->indices.owner() == nullptr);
  gizmo.setSettings({true, false});
  gizmo.initializeGLContext(manager);
  draw(gizmo, camera);
  EXPECT_EQ(countPixels(isGreen), square);
  EXPECT_EQ(model->meshes()[0]->attributes.owner(), manager);
}

TEST_F(ModelDrawTest, AMissingShaderStopsTheDraw) {
  const struct {
    bool vertex;
    const char* name;
    bool box;
    const char* message;
  } cases[] = {
      {true, "WorldTransformTexcoord", false, "cannot retrieve WorldTransformTexcoord vertex shader"},
      {false, "SingleTexture", false, "cannot retrieve SingleTexture fragment shader"},
      {true, "WorldTransform", true, "cannot retrieve WorldTransform vertex shader"},
  };
  for (const auto& c : cases) {
    RenderManager::destroyInstance();
    manager = RenderManager::instance();
    ASSERT_TRUE(c.vertex ? manager->removeGLSLVertexShader(c.name)
                         : manager->removeGLSLFragmentShader(c.name));
    std::shared_ptr<AnimatedModel> model = greenSquare();
    model->update({true, c.box}, Camera());
    try {
      model->render(manager, Matrix::identity());
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

} // namespace
