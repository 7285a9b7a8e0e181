/*
 * Switches the render manager into a fixed state for flat textured drawing and back again. Nothing
 * is saved in between, so end writes set values, with blending off and culling and depth test on,
 * whatever held before begin.
 */
#include "engine/stages/Overlay.h"

#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"

#include <stdexcept>

void Overlay::begin(RenderManager* manager) {
  manager->activateTextureUnit(0);
  manager->disableVertexArrays();
  manager->enableState(GL_BLEND);
  manager->disableState(GL_CULL_FACE);
  manager->disableState(GL_DEPTH_TEST);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  std::shared_ptr<GLSLVertexShader> vertex;
  // A throw from here on leaves the state set above in place until end runs.
  if (!manager->findGLSLVertexShader("WorldTransformTexcoord", vertex))
    throw std::runtime_error("cannot retrieve WorldTransform vertex shader");
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager->findGLSLFragmentShader("SingleTexture", fragment))
    throw std::runtime_error("cannot retrieve SingleTexture fragment shader");

  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
  // The sampler reads unit 0, the one made active at the start.
  manager->setUniform("texture", 0);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
}

void Overlay::end(RenderManager* manager) {
  manager->disableVertexArrays();
  manager->disableState(GL_BLEND);
  manager->enableState(GL_CULL_FACE);
  manager->enableState(GL_DEPTH_TEST);
}
