// Texture binding of terrain nodes and the surface shader on a real OpenGL
// context.

#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainQuadtreeResource.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/terrain/tests/TerrainNodeTestFakes.h"

#include <gtest/gtest.h>

using namespace terrain_test;

namespace {

// Two channels on units 0 and 1.
class TwoChannelSurface : public TerrainSurface {
public:
  unsigned getTextureChannelCount() const override { return 2; }
  std::string getTextureChannelName(unsigned i) const override {
    return i == 0 ? "texturemap" : "normalmap";
  }
  bool activate(RenderManager*) override { return true; }
  void deactivate() override {}
};

// The context comes before the render manager on the way up and goes after it on the way down, so
// anything the manager gives back on destruction still has a context to be released in.
class TerrainNodeGL : public ::testing::Test {
protected:
  void SetUp() override {
    context = std::make_unique<korvaneGL::OffscreenGLContext>(16, 16);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_NE(RenderManager::instance(), nullptr);
  }
  void TearDown() override {
    RenderManager::destroyInstance();
    context.reset();
  }
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
};

// Reduces the recorded calls to the texture units that were selected, in call order: an
// ActiveTexture call with GL_TEXTURE0 + 1 gives 1.
std::vector<double> activeUnits(const korvaneGL::CallLog& log) {
  std::vector<double> units;
  for (const auto& call : log.calls())
    if (call.fn == korvaneGL::Fn::ActiveTexture)
      units.push_back(call.args[0] - GL_TEXTURE0);
  return units;
}

} // namespace

TEST_F(TerrainNodeGL, MultiTextureSkipsEmptyUnits) {
  FakeTexture t;
  korvaneGL::CallLog log;
  MultiTexture({nullptr, &t}).bind(RenderManager::instance());
  // The unit follows from the position in the list, not from a count of the textures present: the
  // null entry at 0 still uses up its place, so the texture lands on unit 1.
  EXPECT_EQ(activeUnits(log), std::vector<double>{1});
  EXPECT_EQ(t.binds, 1);
}

TEST_F(TerrainNodeGL, BindTexturesLeavesChannelsWithoutDataEmpty) {
  FakeTerrainDataset dataset; // "geometry" and "texturemap", no "normalmap"
  TwoChannelSurface surface;
  std::unique_ptr<TerrainQuadtreeResource> resource(
      TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
  TerrainQuadtreeNode node(0, 0, 0, resource.get());
  node.requestTextureMaps(1, true);
  ASSERT_TRUE(node.hasTextureMaps());
  // The log starts after the request, so it holds the bind's own unit switches and none from the
  // loading.
  korvaneGL::CallLog log;
  node.bindTextures(RenderManager::instance());
  // The list keeps one slot per surface channel. The missing "normalmap" shows as a null in slot
  // 1, not as a shorter list, so slot and unit stay in step.
  ASSERT_EQ(node.getActiveTextures().size(), 2u);
  ASSERT_NE(node.getActiveTextures()[0], nullptr);
  EXPECT_EQ(node.getActiveTextures()[1], nullptr);
  EXPECT_EQ(activeUnits(log), std::vector<double>{0});
  EXPECT_EQ(static_cast<FakeTexture*>(node.getActiveTextures()[0])->binds, 1);
}

TEST_F(TerrainNodeGL, BindTexturesTakesTheFinestArrivedCrownLevel) {
  FakeTerrainDataset dataset;
  dataset.crownLevels["texturemap"] = 2;
  SingleTexturedTerrainSurface surface("texturemap");
  std::unique_ptr<TerrainQuadtreeResource> resource(
      TerrainQuadtreeResource::create(&dataset, &surface, "geometry"));
  TerrainQuadtreeNode node(0, 0, 0, resource.get());
  node.requestCrownOffset(2);
  node.requestTextureMaps(1, true);
  node.requestTextureMaps(1, true);
  node.bindTextures(RenderManager::instance());
  // Offset 2 was asked for, but after two requests the level drawn is 1: binding falls back to
  // what has arrived.
  EXPECT_EQ(node.drawnCrownOffset(), 1u);
  const TextureMap* second = node.getActiveTextures()[0];
  // Going back to offset 0 takes no further request. The coarser texture is still held, and the
  // next bind switches to it.
  node.requestCrownOffset(0);
  node.bindTextures(RenderManager::instance());
  EXPECT_EQ(node.drawnCrownOffset(), 0u);
  EXPECT_NE(node.getActiveTextures()[0], second);
}

TEST_F(TerrainNodeGL, TheSurfaceShaderCompilesAndIsShared) {
  SingleTexturedTerrainSurface surface("texturemap");
  EXPECT_TRUE(surface.activate(RenderManager::instance()));
  std::shared_ptr<GLSLFragmentShader> shader;
  ASSERT_TRUE(RenderManager::instance()->findGLSLFragmentShader("single_texture", shader));
  // Another channel name, so the shader found afterwards is shared by its own name whatever
  // channel the surface draws. Holding the first pointer meanwhile keeps its address from being
  // reused by a new shader.
  SingleTexturedTerrainSurface other("normalmap");
  EXPECT_TRUE(other.activate(RenderManager::instance()));
  std::shared_ptr<GLSLFragmentShader> again;
  RenderManager::instance()->findGLSLFragmentShader("single_texture", again);
  EXPECT_EQ(shader, again);
  EXPECT_TRUE(activateUntexturedShader(RenderManager::instance()));
}
