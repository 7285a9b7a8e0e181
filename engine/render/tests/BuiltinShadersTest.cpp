// The built-in shaders: what the manager registers at construction, and the
// colours the programs draw.

#include "engine/render/GLSLRenderProgram.h"
#include "engine/render/tests/RenderFixture.h"
#include "tests/support/LogCapture.h"

#include <stdexcept>

#include <vector>

using namespace rendertest;
using korvaneGL::gl;

namespace {

// The tests share one pattern: select a shader pair on the fixture's manager, set uniforms and
// arrays, draw, then read pixels back through the context. The registry sizes of 5 vertex shaders,
// 6 fragment shaders and 2 programs recur in several tests and change together when a built-in is
// added.
class BuiltinShaders : public RenderFixture {};

// Keeps the map's own iteration order, so comparing the result with a list checks the order as
// well as the names, and an extra entry fails just as a missing one does.
template <typename Map> std::vector<std::string> keys(const Map& map) {
  std::vector<std::string> names;
  for (const auto& entry : map)
    names.push_back(entry.first);
  return names;
}

} // namespace

// A program's key is built from the names of its two shaders, vertex first. Handle 0 is never a
// valid GL object, so the loops show that each entry was really created.
TEST_F(BuiltinShaders, RegistriesHoldTheBuiltInShadersAndTwoLinkedPrograms) {
  EXPECT_EQ(keys(manager->vertexShaders()),
            (std::vector<std::string>{"WorldTransform", "WorldTransformColor",
                                      "WorldTransformGradient", "WorldTransformOffset",
                                      "WorldTransformTexcoord"}));
  EXPECT_EQ(keys(manager->fragmentShaders()),
            (std::vector<std::string>{"ColorGradient", "PackedDepth", "ScaledColorGradient",
                                      "SingleTexture", "SingleTextureModulate", "SolidColor"}));
  EXPECT_EQ(keys(manager->programs()),
            (std::vector<std::string>{"glsl_WorldTransformTexcoord_SingleTextureModulate",
                                      "glsl_WorldTransformTexcoord_SolidColor"}));
  for (const auto& entry : manager->vertexShaders())
    EXPECT_NE(entry.second->getShaderHandle(), 0u) << entry.first;
  for (const auto& entry : manager->fragmentShaders())
    EXPECT_NE(entry.second->getShaderHandle(), 0u) << entry.first;
  for (const auto& entry : manager->programs())
    EXPECT_NE(entry.second->getProgramHandle(), 0u) << entry.first;
}

TEST_F(BuiltinShaders, CreatingTheDefaultsAgainRegistersNothingNew) {
  // The log starts just before the repeated call. The sizes alone could not tell a kept shader
  // from one compiled again under the same name; the zero call counts can.
  korvaneGL::CallLog log;
  manager->createDefaultPrograms();
  EXPECT_EQ(manager->vertexShaders().size(), 5u);
  EXPECT_EQ(manager->fragmentShaders().size(), 6u);
  EXPECT_EQ(manager->programs().size(), 2u);
  EXPECT_EQ(log.count(korvaneGL::Fn::CreateShader), 0u);
  EXPECT_EQ(log.count(korvaneGL::Fn::CreateProgram), 0u);
}

// Linking needs the vertex shader to write the varyings that the fragment shader reads, with
// matching types. Compiling each half alone would not show a mismatch, so the pairs are linked
// here.
TEST_F(BuiltinShaders, EveryPairTheEngineDrawsWithLinks) {
  const std::pair<const char*, const char*> pairs[] = {
      {"WorldTransform", "SolidColor"},
      {"WorldTransformTexcoord", "SingleTexture"},
      {"WorldTransformOffset", "SingleTexture"},
      {"WorldTransformTexcoord", "SingleTextureModulate"},
      {"WorldTransformColor", "ColorGradient"},
      {"WorldTransform", "PackedDepth"},
      {"WorldTransformGradient", "ColorGradient"}};
  for (const auto& pair : pairs) {
    std::shared_ptr<GLSLVertexShader> vertex;
    std::shared_ptr<GLSLFragmentShader> fragment;
    // A failed lookup has to stop the test, because the retrieval below would otherwise work with
    // a null shader.
    ASSERT_TRUE(manager->findGLSLVertexShader(pair.first, vertex));
    ASSERT_TRUE(manager->findGLSLFragmentShader(pair.second, fragment));
    EXPECT_TRUE(manager->retrieveGLSLProgram(vertex, fragment)) << pair.first << " " << pair.second;
  }
}

TEST_F(BuiltinShaders, SolidColorDrawsItsColour) {
  selectPair("WorldTransform", "SolidColor");
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));
  ASSERT_TRUE(drawQuad());
  // The centre and a corner are both read, to show that the quad covers the view and not just its
  // middle.
  EXPECT_EQ(context->pixel(16, 16), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(context->pixel(0, 0), (Pixel{255, 0, 0, 255}));
}

TEST_F(BuiltinShaders, TheMvpUniformPlacesGeometry) {
  // Scaled to a quarter of the view around the centre: the corners stay clear.
  selectPair("WorldTransform", "SolidColor");
  manager->setUniform("solidColor", Vector4<float>(0, 1, 0, 1));
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableVertexArray(6, 3, GL_FLOAT, QuadPositions, RenderManager::PositionArray);
  // The checked pixels fit a quad that is scaled first and then moved: x' = 0.5x + 0.5 takes -1..1
  // to 0..1, which is columns 16 to 32 of 32. So (20, 20) and (30, 30) are drawn while (14, 20)
  // stays clear. Moving first would give columns 12 to 28 and swap the results at 14 and 30.
  manager->setUniform("mvp", RenderManager::Matrix::scale(0.5f, 0.5f, 1.0f) *
                                 RenderManager::Matrix::translation(0.5f, 0.5f, 0.0f));
  manager->setUniform("far", 1.0f);
  ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 6));
  EXPECT_EQ(context->pixel(2, 2), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(context->pixel(20, 20), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(context->pixel(30, 30), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(context->pixel(14, 20), (Pixel{0, 0, 0, 0}));
}

TEST_F(BuiltinShaders, SingleTextureModulateScalesByRedAlphaAndAddsGreenBlue) {
  // Four different components, 51, 102, 153 and 204 as bytes, so that a swapped channel shows. The
  // first texel has full factors and empty addends and gives this colour back; the second has zero
  // factors and full addends and gives white whatever the colour is.
  const Vector4<float> c(0.2f, 0.4f, 0.6f, 0.8f);
  const Pixel expectedC{toByte(c.x), toByte(c.y), toByte(c.z), toByte(c.w)};
  struct Case {
    std::uint8_t texel[4];
    Pixel expected;
  } cases[] = {{{255, 0, 0, 255}, expectedC}, {{0, 255, 255, 0}, {255, 255, 255, 255}}};
  for (const Case& test : cases) {
    // Without the clear, pixels left by the previous case could pass for the result of this one.
    context->clear(0, 0, 0, 0);
    const unsigned int texture =
        makeTexture(test.texel[0], test.texel[1], test.texel[2], test.texel[3]);
    selectPair("WorldTransformTexcoord", "SingleTextureModulate");
    // A sampler uniform takes the index of a texture unit, not the name of the texture.
    manager->setUniform("texture", 0);
    manager->setUniform("color", c);
    ASSERT_TRUE(drawQuad(true));
    const Pixel got = context->pixel(16, 16);
    // One step of tolerance per component absorbs rounding between the shader's floats and the
    // stored bytes.
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], test.expected[k], 1) << "component " << k;
    gl().DeleteTextures(1, &texture);
  }
}

TEST_F(BuiltinShaders, SingleTextureShowsTheTexel) {
  // The colour channels all differ, so a texel read in the wrong channel order would fail the
  // comparison.
  const unsigned int texture = makeTexture(10, 200, 30, 255);
  selectPair("WorldTransformTexcoord", "SingleTexture");
  manager->setUniform("texture", 0);
  ASSERT_TRUE(drawQuad(true));
  EXPECT_EQ(context->pixel(5, 25), (Pixel{10, 200, 30, 255}));
  gl().DeleteTextures(1, &texture);
}

// Every vertex carries the same blue, so the interpolated value is that blue at any pixel and can
// be compared exactly.
TEST_F(BuiltinShaders, ColorGradientInterpolatesVertexColours) {
  selectPair("WorldTransformColor", "ColorGradient");
  std::vector<float> colours;
  for (int v = 0; v < 6; ++v) {
    const float rgba[4] = {0, 0, 1, 1};
    colours.insert(colours.end(), rgba, rgba + 4);
  }
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  // The vector outlives the draw, so the pointer is still good whenever the data is read.
  manager->enableVertexArray(6, 4, GL_FLOAT, colours.data(), RenderManager::ColorArray);
  ASSERT_TRUE(drawQuad());
  EXPECT_EQ(context->pixel(16, 16), (Pixel{0, 0, 255, 255}));
}

TEST_F(BuiltinShaders, GradientBlendsByTheFourthComponent) {
  // Every vertex has w = 0.25: a quarter of otherColor, three of solidColor.
  // camDistance uses the attribute's own w, so it is irrelevant here.
  std::vector<float> positions;
  for (int v = 0; v < 6; ++v) {
    // Copies x, y and z of vertex v, floats 6 to 8 for v = 2, and the push below adds w. The array
    // thus has four floats per vertex, which the component count given to enableVertexArray has to
    // match.
    positions.insert(positions.end(), QuadPositions + 3 * v, QuadPositions + 3 * v + 3);
    positions.push_back(0.25f);
  }
  selectPair("WorldTransformGradient", "ColorGradient");
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));
  manager->setUniform("otherColor", Vector4<float>(0, 0, 1, 1));
  manager->setUniform("mvp", RenderManager::Matrix::identity());
  manager->setUniform("far", 1.0f);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableVertexArray(6, 4, GL_FLOAT, positions.data(), RenderManager::PositionArray);
  ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 6));
  const Pixel got = context->pixel(16, 16);
  // Red is 0.75 * 255 = 191.25 and blue 0.25 * 255 = 63.75, hence 191 and 64 with one step of
  // tolerance. Green is absent from both colours and must be exactly 0.
  EXPECT_NEAR(got[0], 191, 1);
  EXPECT_EQ(got[1], 0);
  EXPECT_NEAR(got[2], 64, 1);
}

TEST_F(BuiltinShaders, OffsetMovesTheGeometry) {
  const unsigned int texture = makeTexture(255, 255, 0, 255);
  selectPair("WorldTransformOffset", "SingleTexture");
  manager->setUniform("texture", 0);
  // Shifted right by half the view: the left half stays clear.
  manager->setUniform("offset", Vector3<float>(1.0f, 0, 0));
  ASSERT_TRUE(drawQuad(true));
  // The offset takes the quad from -1..1 to 0..2. Clipping cuts it at 1, so columns 16 to 31 are
  // drawn and column 4 keeps the clear colour.
  EXPECT_EQ(context->pixel(4, 16), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(context->pixel(28, 16), (Pixel{255, 255, 0, 255}));
  gl().DeleteTextures(1, &texture);
}

TEST_F(BuiltinShaders, PackedDepthPacksTheDistanceFraction) {
  selectPair("WorldTransform", "PackedDepth");
  // Identity mvp gives w = 1, so camDistance = 1 / far.
  struct Case {
    // The leading part of the fraction lands in alpha: far = 2 gives 0.5 and 128, far = 4 gives
    // 0.25 and 64, with nothing left over for the other components. At 1e30 the fraction is too
    // small to reach any byte.
    float far;
    Pixel expected;
  } cases[] = {{1e30f, {0, 0, 0, 0}}, {2.0f, {0, 0, 0, 128}}, {4.0f, {0, 0, 0, 64}}};
  for (const Case& test : cases) {
    // Clearing to white makes the all-zero case meaningful: over a zero background it would pass
    // even if nothing were drawn.
    context->clear(1, 1, 1, 1);
    manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
    manager->enableVertexArray(6, 3, GL_FLOAT, QuadPositions, RenderManager::PositionArray);
    manager->setUniform("mvp", RenderManager::Matrix::identity());
    manager->setUniform("far", test.far);
    ASSERT_TRUE(manager->drawArrays(GL_TRIANGLES, 0, 6));
    const Pixel got = context->pixel(16, 16);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], test.expected[k], 1) << "far " << test.far << " component " << k;
  }
}

TEST_F(BuiltinShaders, ScaledColorGradientDiscardsWeakCoverage) {
  // uv.x runs 0..1 across the view; with pixelWidth 1 the coverage falls to
  // 0 within about one pixel of the left edge, so only that edge is drawn.
  std::shared_ptr<GLSLVertexShader> vertex;
  ASSERT_TRUE(manager->findGLSLVertexShader("WorldTransformTexcoord", vertex));
  // This shader feeds both tex_coord and color to the fragment stage. The colour is constant, so
  // only the coverage varies across the view.
  auto colour = manager->createGLSLVertexShader(
      "TestTexcoordColor",
      "uniform highp mat4 mvp;\n"
      "attribute vec3 vertex_pos;\n"
      "attribute vec2 uv;\n"
      "varying vec2 tex_coord;\n"
      "varying vec4 color;\n"
      "void main() {\n"
      "  tex_coord = uv;\n"
      "  color = vec4(1.0, 0.0, 1.0, 1.0);\n"
      "  gl_Position = mvp * vec4(vertex_pos, 1.0);\n"
      "}\n");
  ASSERT_TRUE(colour);
  std::shared_ptr<GLSLFragmentShader> fragment;
  ASSERT_TRUE(manager->findGLSLFragmentShader("ScaledColorGradient", fragment));
  manager->enableGLSLVertexShader(colour);
  manager->enableGLSLFragmentShader(fragment);
  manager->setUniform("pixelWidth", 1.0f);
  ASSERT_TRUE(drawQuad(true));
  // The centre of column 20 has uv.x = 20.5 / 32, about 0.64, far from the edge. The fragment is
  // discarded and the clear colour remains.
  EXPECT_EQ(context->pixel(20, 16), (Pixel{0, 0, 0, 0}));
  const Pixel edge = context->pixel(0, 16);
  EXPECT_EQ(edge[0], 255);
  EXPECT_EQ(edge[2], 255);
  // The exact alpha at the edge is left open: it only has to reach 0.1, less one step for
  // rounding.
  EXPECT_GE(edge[3], toByte(0.1f) - 1);
}

namespace {
// Answers every lookup with null, like a driver that offers no functions at all.
void* noEntryPoints(const char*) { return nullptr; }
} // namespace

// A plain TEST with its own context, because the fixture already holds a manager and the first
// construction has to happen under the broken resolver.
TEST(RenderManagerConstruction, AFailedConstructionKeepsNothingAndIsRetried) {
  GLTestContext context;
  ASSERT_TRUE(context.valid());
  // Without entry points no shader compiles, so the built-ins cannot be made.
  korvaneGL::Functions::setResolver(&noEntryPoints);
  std::string failure;
  std::size_t compileErrors = 0;
  {
    // gtest reports to standard output too: check after the capture ends.
    testsupport::LogCapture capture;
    try {
      RenderManager::instance();
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    // Counted while the capture is still alive and compared after the block, when gtest's own
    // output is no longer captured.
    compileErrors = capture.count("[e] Failed to compile GLSL vertex shader: ");
  }
  // The message names the first shader attempted. Together with the single compile error it shows
  // that construction stops at the first failure.
  EXPECT_EQ(failure, "Failed to create WorldTransform vertex shader");
  EXPECT_EQ(compileErrors, 1u);
  // The resolver is process-wide, so the default has to return before the retry and before later
  // tests run.
  korvaneGL::Functions::setResolver(nullptr);
  RenderManager* manager = RenderManager::instance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->vertexShaders().size(), 5u);
  // The singleton would outlive the local context that its GL handles belong to, so it is
  // destroyed while that context still exists.
  RenderManager::destroyInstance();
}

TEST_F(BuiltinShaders, RemovingAShaderForgetsItsNameButNotTheLinkedPrograms) {
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  // The first removal finds the name and the second does not, so the return value tells whether
  // anything was removed.
  EXPECT_TRUE(manager->removeGLSLVertexShader("WorldTransformTexcoord"));
  EXPECT_FALSE(manager->removeGLSLVertexShader("WorldTransformTexcoord"));
  EXPECT_FALSE(manager->findGLSLVertexShader("WorldTransformTexcoord", vertex));
  EXPECT_TRUE(manager->removeGLSLFragmentShader("SolidColor"));
  EXPECT_FALSE(manager->findGLSLFragmentShader("SolidColor", fragment));
  EXPECT_FALSE(manager->removeGLSLFragmentShader("NoSuchShader"));
  EXPECT_EQ(manager->vertexShaders().size(), 4u);
  EXPECT_EQ(manager->fragmentShaders().size(), 5u);
  // Both shaders of the second program are gone from the registries by now, yet the program stays
  // listed under its old key.
  EXPECT_EQ(keys(manager->programs()),
            (std::vector<std::string>{"glsl_WorldTransformTexcoord_SingleTextureModulate",
                                      "glsl_WorldTransformTexcoord_SolidColor"}));
}
