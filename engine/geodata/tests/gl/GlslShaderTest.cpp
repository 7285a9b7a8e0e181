// The patch transforms' vertex shaders on a real OpenGL context (Mesa under
// Xvfb): they compile through the render manager's prelude, link with a
// fragment shader that reads every output, and put vertices where the CPU
// form of the transform says.

#include "engine/geodata/geo/GLSLTransform.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "tests/support/GLPixels.h"
#include "tests/support/Restore.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 64;

// Reads every varying the transforms write, so the linker keeps them all.
const char* const kFragmentSource =
    "MEDIUMP_FLOAT\n"
    "varying vec2 tex_coord;\n"
    "varying vec3 local_coordinate;\n"
    "varying vec3 relativePosition;\n"
    "varying vec4 ndcPosition;\n"
    "varying float camDistance;\n"
    "void main(void)\n"
    "{\n"
    "  float unused = tex_coord.x + local_coordinate.x + relativePosition.x + ndcPosition.x + camDistance;\n"
    "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) + 0.0 * vec4(unused);\n"
    "}\n";

class GlslShader : public ::testing::Test {
protected:
  void SetUp() override {
    m_context = std::make_unique<korvaneGL::OffscreenGLContext>(kSize, kSize);
    ASSERT_TRUE(m_context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
    manager->setViewport(0, 0, kSize, kSize, true);
    manager->setModelViewMatrix(RenderManager::Matrix::identity());
    manager->setProjectionMatrix(RenderManager::Matrix::identity());
    manager->setUniform("far", 1.0f);
    manager->setUniform("discardDistance", 0.0f);
    clear();
  }

  void TearDown() override {
    RenderManager::destroyInstance();
    m_context.reset();
  }

  void clear() {
    auto& f = korvaneGL::gl();
    f.ClearColor(0, 0, 0, 0);
    f.Clear(GL_COLOR_BUFFER_BIT);
  }

  std::shared_ptr<GLSLFragmentShader> fragment() {
    std::shared_ptr<GLSLFragmentShader> shader;
    if (!manager->findGLSLFragmentShader("geodata_test_fragment", shader))
      shader = manager->createGLSLFragmentShader("geodata_test_fragment", kFragmentSource);
    return shader;
  }

  // Draws one point with whatever transform was activated last; answers the
  // lit pixels.
  std::vector<std::pair<int, int>> drawPoint(const Vector3<float>& local) {
    clear();
    manager->enableGLSLFragmentShader(fragment());
    manager->enableVertexArray(1, 3, GL_FLOAT, &local, RenderManager::PositionArray);
    EXPECT_TRUE(manager->drawArrays(GL_POINTS, 0, 1));
    manager->disableVertexArrays();
    const std::vector<unsigned char> pixels = testsupport::readFrame(*m_context);
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (pixels[4 * (y * kSize + x)] > 128) lit.emplace_back(x, y);
    return lit;
  }

  // The pixel that holds a point in normalised device coordinates.
  static std::pair<int, int> pixelOf(float ndcX, float ndcY) {
    return {static_cast<int>((ndcX + 1) * kSize / 2), static_cast<int>((ndcY + 1) * kSize / 2)};
  }

  RenderManager* manager = nullptr;

private:
  std::unique_ptr<korvaneGL::OffscreenGLContext> m_context;
};

const Vector3<float> kX(1, 0, 0);

} // namespace

TEST_F(GlslShader, BothSourcesCompileAndLinkOnce) {
  CurvedGLSLTransform curved(kX, kX, kX, kX, 0, 1, 1, 1);
  PlanarGLSLTransform planar(Vector3<float>(), Vector3<float>(), kX, Vector3<float>(0, 1, 0),
                             Vector3<float>(0, 0, 1), 0, 1, 1, 1);
  const size_t before = manager->vertexShaders().size();
  curved.activate(manager);
  planar.activate(manager);
  ASSERT_EQ(manager->vertexShaders().size(), before + 2);

  std::shared_ptr<GLSLVertexShader> curvedShader, planarShader;
  ASSERT_TRUE(manager->findGLSLVertexShader("curved_transform_shader", curvedShader));
  ASSERT_TRUE(manager->findGLSLVertexShader("planar_transform_shader", planarShader));
  EXPECT_NE(curvedShader->getShaderHandle(), 0u);
  EXPECT_NE(planarShader->getShaderHandle(), 0u);
  ASSERT_NE(fragment(), nullptr);
  for (const auto& vertex : {curvedShader, planarShader}) {
    const std::shared_ptr<RenderProgram> program = manager->retrieveGLSLProgram(vertex, fragment());
    ASSERT_NE(program, nullptr) << vertex->getId();
  }

  // A second activation of either kind finds its shader by name.
  curved.activate(manager);
  planar.push(manager);
  curved.push(manager);
  EXPECT_EQ(manager->vertexShaders().size(), before + 2);
  std::shared_ptr<GLSLVertexShader> again;
  ASSERT_TRUE(manager->findGLSLVertexShader("curved_transform_shader", again));
  EXPECT_EQ(again, curvedShader);
}

TEST_F(GlslShader, PlanarShaderPutsAPointWhereTheCpuDoes) {
  // Local units of 1/32 clip space, offset into the upper right quarter.
  PlanarGLSLTransform planar(Vector3<float>(), Vector3<float>(0.25f, 0.5f, 0), Vector3<float>(1.0f / 32, 0, 0),
                             Vector3<float>(0, 1.0f / 32, 0), Vector3<float>(0, 0, 1), 0, 0.01f, 1, 1);
  planar.activate(manager);
  for (const Vector3<float>& local : {Vector3<float>(3.5f, 5.5f, 1), Vector3<float>(-10.5f, -20.5f, 2)}) {
    const Vector3<float> ndc = planar.applyTo(local);
    const auto lit = drawPoint(local);
    ASSERT_EQ(lit.size(), 1u) << local.x;
    EXPECT_EQ(lit.front(), pixelOf(ndc.x, ndc.y));
  }
}

TEST_F(GlslShader, CurvedShaderBendsLikeTheCpu) {
  const float saved = CurvedGLSLTransform::getRadius();
  testsupport::AtScopeEnd restoreRadius([saved] { CurvedGLSLTransform::setRadius(saved); });
  CurvedGLSLTransform::setRadius(0.6f);
  // Four different corner directions, all in the screen plane's half space.
  const Vector3<float> c0 = Vector3<float>(1, 0.2f, 0.3f).normalized();
  const Vector3<float> c1 = Vector3<float>(0.3f, 1, 0.2f).normalized();
  const Vector3<float> c2 = Vector3<float>(-0.5f, 0.4f, 0.6f).normalized();
  const Vector3<float> c3 = Vector3<float>(0.1f, -0.7f, 0.5f).normalized();
  const float extent = 200.0f, zScale = 0.001f;
  CurvedGLSLTransform curved(c0, c1, c2, c3, 0.0f, zScale, extent, extent);
  curved.activate(manager);
  struct Sample {
    float a, b, z;
  } samples[] = {{0.2f, 0.3f, 50}, {0.8f, 0.6f, -100}, {0.5f, 0.9f, 200}};
  for (const Sample& s : samples) {
    // The shader scales x and y by the extents and negates y; the CPU form
    // takes unit coordinates as they are.
    const Vector3<float> expected = curved.applyTo(Vector3<float>(s.a, s.b, s.z));
    const auto lit = drawPoint(Vector3<float>(s.a * extent, -s.b * extent, s.z));
    ASSERT_EQ(lit.size(), 1u) << s.a;
    const auto want = pixelOf(expected.x, expected.y);
    EXPECT_LE(std::abs(lit.front().first - want.first), 1) << s.a;
    EXPECT_LE(std::abs(lit.front().second - want.second), 1) << s.a;
  }

  // The elevation offset lifts the vertex through "radius" on the GPU too.
  curved.setElevationOffset(0.3f);
  curved.activate(manager);
  const Vector3<float> lifted = curved.applyTo(Vector3<float>(0.2f, 0.3f, 50));
  const auto lit = drawPoint(Vector3<float>(0.2f * extent, -0.3f * extent, 50));
  ASSERT_EQ(lit.size(), 1u);
  const auto want = pixelOf(lifted.x, lifted.y);
  EXPECT_LE(std::abs(lit.front().first - want.first), 1);
  EXPECT_LE(std::abs(lit.front().second - want.second), 1);
}

TEST_F(GlslShader, DiscardPlanesSinkTheTerrainBeneathThem) {
  const float saved = CurvedGLSLTransform::getRadius();
  testsupport::AtScopeEnd restoreRadius([saved] { CurvedGLSLTransform::setRadius(saved); });
  CurvedGLSLTransform::setRadius(0.9f);
  const Vector3<float> n = Vector3<float>(0.6f, 0.8f, 0).normalized();
  CurvedGLSLTransform curved(n, n, n, n, 0.0f, 1.0f, 1.0f, 1.0f);
  curved.activate(manager);
  const auto before = drawPoint(Vector3<float>(0.5f, -0.5f, 0));
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before.front(), pixelOf(0.9f * n.x, 0.9f * n.y));

  // All four planes with the point on their positive side at distance 0.5:
  // the vertex sinks by 0.2 x radius x 0.5.
  manager->setUniform("discardDistance", 1.0f);
  for (int i = 0; i < 4; ++i)
    manager->setUniform("discardPlanes[" + std::to_string(i) + "]", n * 0.5f);
  const auto sunk = drawPoint(Vector3<float>(0.5f, -0.5f, 0));
  ASSERT_EQ(sunk.size(), 1u);
  const float h = 0.9f - 0.2f * 0.9f * 0.5f;
  EXPECT_EQ(sunk.front(), pixelOf(h * n.x, h * n.y));
}
