/*
 * Gives each test its own context and manager, and draws the quad that pixel checks rely on. A
 * test selects a shader pair first and then draws; drawing binds the arrays, sets the uniforms and
 * disables the arrays again, so the next draw starts with none enabled.
 */
#include "engine/render/tests/RenderFixture.h"

namespace rendertest {

const float QuadPositions[18] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
const float QuadTexCoords[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};

void RenderFixture::SetUp() {
  context = std::make_unique<GLTestContext>();
  ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
  manager = RenderManager::instance();
  ASSERT_NE(manager, nullptr);
  context->clear(0, 0, 0, 0);
}

void RenderFixture::TearDown() {
  // Each case gets its own manager, also when all cases share one process.
  RenderManager::destroyInstance();
  context.reset();
}

void RenderFixture::selectPair(const char* vertexName, const char* fragmentName) {
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  ASSERT_TRUE(manager->findGLSLVertexShader(vertexName, vertex)) << vertexName;
  ASSERT_TRUE(manager->findGLSLFragmentShader(fragmentName, fragment)) << fragmentName;
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
}

bool RenderFixture::drawQuad(bool withTexCoords) {
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableVertexArray(6, 3, GL_FLOAT, QuadPositions, RenderManager::PositionArray);
  if (withTexCoords) {
    manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
    manager->enableVertexArray(6, 2, GL_FLOAT, QuadTexCoords, RenderManager::TexCoordArray);
  }
  manager->setUniform("mvp", RenderManager::Matrix::identity());
  manager->setUniform("far", 1.0f);
  // The result is kept until the arrays are disabled, so a refused draw cleans up as well.
  const bool drawn = manager->drawArrays(GL_TRIANGLES, 0, 6);
  manager->disableVertexArrays();
  return drawn;
}

} // namespace rendertest
