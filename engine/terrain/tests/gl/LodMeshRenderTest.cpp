// The LOD-mesh render stage on a real OpenGL context (Mesa under Xvfb) over
// datasets written by LODMeshDatasetWriter: textured boxes drawn in their
// roof and wall colours, the switch that hides them, progressive loading,
// shared camera origins and the release of everything at teardown.
//
// Set KORVANE_TEST_PNG_DIR to keep the rendered frames as PNG files.

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/NodeTransform.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"
#include "engine/terrain/lodmesh/LODMeshDatasetWriter.h"
#include "engine/terrain/lodmesh/LODMeshNode.h"
#include "engine/terrain/lodmesh/LODMeshRenderer.h"
#include "engine/terrain/tests/TerrainTestSupport.h"

#include "tests/support/GLPixels.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <thread>

using testsupport::Rgba;
using testsupport::colourText;
using testsupport::keepFrame;
using testsupport::nearColour;
using terraintest::boxModel;
using terraintest::forEachNode;
using terraintest::kOriginX;
using terraintest::kOriginY;
using terraintest::lodMeshSpec;

namespace {

constexpr int kMeshWidth = 160;
constexpr int kMeshHeight = 120;
const unsigned char kRedRoof[3] = {220, 30, 30};
const unsigned char kGreenRoof[3] = {30, 200, 30};
const unsigned char* const kBlueWall = terraintest::kWallColour;
const testsupport::Rgb kClear = {0, 0, 64};

// A square box of the given roof colour.
LODMeshBoxModel box(double x, double y, double ground, float size, float height,
                    const unsigned char roof[3], ImageCodec::ImageEncoding encoding) {
  return boxModel(x, y, ground, size, size, height, encoding, roof);
}

class LodMeshRenderGL : public ::testing::Test {
protected:
  void SetUp() override {
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kMeshWidth, kMeshHeight);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
    options.setFlag(RenderingOptions::FlagRenderLodMeshes, true);
    options.setFlag(RenderingOptions::FlagProgressiveRendering, false);
    options.m_lodMeshPixelError = 1.0f;
  }
  void TearDown() override {
    if (renderer)
      renderer->deinitializeGLContext();
    renderer.reset();
    RenderManager::destroyInstance();
    context.reset();
  }

  // Writes a dataset of these boxes (16 x 16 tiles of 64 one-metre
  // samples, 5 levels) and hands it to a new renderer.
  void load(const std::vector<LODMeshBoxModel>& boxes, int poolState = 1, unsigned base = 0) {
    LODMeshDatasetWriter writer(lodMeshSpec(16, poolState, base));
    for (const LODMeshBoxModel& b : boxes)
      ASSERT_TRUE(writer.addBox(b));
    std::string error;
    const std::string path = (dir / "boxes").string();
    ASSERT_TRUE(writer.write(path, error)) << error;
    auto* dataset = new LODMeshDataset;
    ASSERT_TRUE(dataset->open(path));
    renderer = std::make_unique<LODMeshRenderer>();
    renderer->initializeGLContext(manager);
    ASSERT_TRUE(renderer->initLODMesh(dataset));
    ASSERT_TRUE(renderer->isReady());
  }

  Vector3<double> cartesian(double x, double height, double y) const {
    Vector3<double> c;
    renderer->dataset()->getCoordinateTransform()->transformProjectedToCartesian(
        Vector2<double>(kOriginX + x, kOriginY + y), height, c, false);
    return c;
  }

  // Looking at a local point from `back` metres south and `up` metres above.
  Camera camera(double x, double y, double height, double back, double up) const {
    const Vector3<double> target = cartesian(x, height, y);
    const Vector3<double> eye = cartesian(x, height + up, y - back);
    const Vector3<double> north = (cartesian(x, height, y + 100) - target).normalized();
    Camera c;
    c.setResolution(kMeshWidth, kMeshHeight, 0, 0, 1.0);
    c.setFoV(60);
    c.setLookAt(eye, target, back == 0 ? north : target.normalized());
    c.setDistanceRange(1, 10 * (back + up));
    return c;
  }

  void frame(const Camera& c) {
    auto& f = korvaneGL::gl();
    manager->beginFrame();
    f.DepthMask(GL_TRUE);
    f.ClearColor(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1);
    f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    manager->enableState(GL_DEPTH_TEST);
    renderer->update(c, options);
    renderer->render(c, 0);
    manager->endFrame();
    f.Finish();
  }

  Rgba pixel(int x, int y) const { return context->pixel(x, y); }
  Rgba centre() const { return pixel(kMeshWidth / 2, kMeshHeight / 2); }
  static bool near(const Rgba& p, const unsigned char c[3], int tolerance = 12) {
    return nearColour(p, c, tolerance);
  }
  static bool isClear(const Rgba& p) { return nearColour(p, kClear, 2); }
  // Pixels of the frame whose colour is near c.
  int count(const unsigned char c[3]) const {
    int n = 0;
    for (int y = 0; y < kMeshHeight; ++y)
      for (int x = 0; x < kMeshWidth; ++x)
        n += near(pixel(x, y), c);
    return n;
  }
  // Mean column of the pixels near c; -1 without any.
  double meanX(const unsigned char c[3]) const {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < kMeshHeight; ++y)
      for (int x = 0; x < kMeshWidth; ++x)
        if (near(pixel(x, y), c)) {
          sum += x;
          ++n;
        }
    return n ? sum / n : -1;
  }

  testsupport::TempDir dir;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
  std::unique_ptr<LODMeshRenderer> renderer;
  RenderingOptions options;
};

} // namespace

TEST_F(LodMeshRenderGL, BoxesAreDrawnInTheirTextureColours) {
  load({box(300, -300, 100, 40, 30, kRedRoof, ImageCodec::IMAGE_DXT1),
        box(420, -300, 100, 40, 30, kGreenRoof, ImageCodec::IMAGE_PNG)});
  // Straight down onto the red roof from 400 m: a 40 m roof spans about
  // 40 / (2 tan 30 * 370) * 120 = 11 pixels.
  frame(camera(300, -300, 130, 0, 400));
  keepFrame(*context, "lodmesh_above");
  EXPECT_TRUE(near(centre(), kRedRoof)) << colourText(centre());
  EXPECT_TRUE(isClear(pixel(2, 2))) << colourText(pixel(2, 2));
  EXPECT_GE(renderer->renderVisitor().drawnMeshes(), 2u);
  EXPECT_TRUE(renderer->renderVisitor().isComplete());
  const int red = count(kRedRoof), green = count(kGreenRoof);
  EXPECT_GT(red, 60);
  EXPECT_LT(red, 400);
  EXPECT_NEAR(green, red, red / 3) << "the PNG box has the same size";
  // Seen from above, only the off-centre box shows a sliver of wall.
  EXPECT_LT(count(kBlueWall), red / 2);
  // East is to the right with north up: the green box, 120 m east of the
  // red one, lies right of it (a mirrored frame would swap them).
  EXPECT_GT(meanX(kGreenRoof), meanX(kRedRoof) + 20);
  // Every mesh hangs off one origin: the camera moved once.
  EXPECT_EQ(renderer->renderVisitor().cameraActivations(), 1u);

  // From the south and above, the south wall shows below the roof.
  frame(camera(300, -300, 115, 250, 120));
  keepFrame(*context, "lodmesh_oblique");
  EXPECT_GT(count(kBlueWall), 40);
  EXPECT_GT(count(kRedRoof), 20);
  int wallBelowRoof = 0;
  for (int y = 1; y < kMeshHeight; ++y)
    for (int x = 0; x < kMeshWidth; ++x)
      wallBelowRoof += near(pixel(x, y), kRedRoof) && near(pixel(x, y - 1), kBlueWall);
  EXPECT_GT(wallBelowRoof, 5);
}

TEST_F(LodMeshRenderGL, VertexPoolDatasetDrawsTheSame) {
  load({box(300, -300, 100, 40, 30, kRedRoof, ImageCodec::IMAGE_RAW)}, 2, 2);
  ASSERT_NE(renderer->dataset()->vertexPool(), nullptr);
  frame(camera(300, -300, 130, 0, 400));
  keepFrame(*context, "lodmesh_pool");
  EXPECT_TRUE(near(centre(), kRedRoof)) << colourText(centre());
  EXPECT_GT(count(kRedRoof), 60);
}

TEST_F(LodMeshRenderGL, SwitchedOffMeshesAreLoadedButNotDrawn) {
  load({box(300, -300, 100, 40, 30, kRedRoof, ImageCodec::IMAGE_DXT1)});
  options.setFlag(RenderingOptions::FlagRenderLodMeshes, false);
  frame(camera(300, -300, 130, 0, 400));
  EXPECT_TRUE(isClear(centre())) << colourText(centre());
  EXPECT_EQ(renderer->renderVisitor().drawnMeshes(), 0u);
  int withMesh = 0;
  forEachNode<LODMeshNode>(renderer->root(), [&](LODMeshNode& node) {
    if (node.getMesh()) {
      ++withMesh;
      EXPECT_NE(node.getTransform(), nullptr) << "level " << node.level();
    }
  });
  EXPECT_GT(withMesh, 0);
  EXPECT_GT(renderer->dataset()->n_instances(), 0u);

  options.setFlag(RenderingOptions::FlagRenderLodMeshes, true);
  frame(camera(300, -300, 130, 0, 400));
  EXPECT_TRUE(near(centre(), kRedRoof)) << colourText(centre());
}

TEST_F(LodMeshRenderGL, ProgressiveFramesShowTheBoxOnceItArrives) {
  load({box(300, -300, 100, 40, 30, kRedRoof, ImageCodec::IMAGE_DXT1)});
  options.setFlag(RenderingOptions::FlagProgressiveRendering, true);
  const Camera c = camera(300, -300, 130, 0, 400);
  int frames = 0;
  EXPECT_TRUE(testsupport::waitFor([&] {
    frame(c);
    ++frames;
    return near(centre(), kRedRoof);
  })) << "the mesh never arrived in " << frames << " frames";
  EXPECT_TRUE(near(centre(), kRedRoof)) << colourText(centre());
}

TEST_F(LodMeshRenderGL, TeardownHandsEveryMeshBack) {
  load({box(300, -300, 100, 40, 30, kRedRoof, ImageCodec::IMAGE_DXT1),
        box(700, -700, 100, 20, 10, kGreenRoof, ImageCodec::IMAGE_PNG)});
  frame(camera(300, -300, 130, 0, 400));
  ASSERT_TRUE(near(centre(), kRedRoof));
  ASSERT_GT(LODMesh::liveCount(), 0);
  renderer->deinitializeGLContext();
  EXPECT_EQ(renderer->root(), nullptr);
  renderer->dataset()->finishSync();
  EXPECT_EQ(renderer->dataset()->n_instances(), 0u);
  // The next frame builds the tree again.
  frame(camera(300, -300, 130, 0, 400));
  EXPECT_TRUE(near(centre(), kRedRoof)) << colourText(centre());
  renderer.reset();
  EXPECT_EQ(LODMesh::liveCount(), 0);
}
