/*
 * Sets the GL state and selects the shaders for extruded lines, pixel lines and icons, and
 * switches vertex arrays and blending off again after a draw. Shaders are kept in the render
 * manager by name: the ensure functions create one only when its name is not found, and the begin
 * functions look up both shaders before enabling either. Line shaders and the vertex shader for
 * icons must therefore be registered before the begin call. Culling, front face, depth function
 * and depth mask keep their values after endDraws.
 */
#include "engine/shapes/render/ShapePrograms.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"

#include <memory>

namespace shapeprograms {

namespace {

// A name that is already known keeps its first source; passing another source under that name has
// no effect.
void ensureFragmentShader(RenderManager& manager, const std::string& name, const char* source) {
  std::shared_ptr<GLSLFragmentShader> shader;
  if (!manager.findGLSLFragmentShader(name, shader))
    manager.createGLSLFragmentShader(name, source);
}

} // namespace

void endDraws(RenderManager& manager) {
  manager.disableVertexArrays();
  manager.disableState(GL_BLEND);
}

void ensureVertexShader(RenderManager& manager, const std::string& name, const char* source) {
  std::shared_ptr<GLSLVertexShader> shader;
  if (!manager.findGLSLVertexShader(name, shader))
    manager.createGLSLVertexShader(name, source);
}

void beginLineStrings(RenderManager& manager, const std::string& vertexName, const std::string& fragmentName,
                      bool in2D) {
  auto& gl = korvaneGL::gl();
  manager.enableState(GL_CULL_FACE);
  // The engine's front faces wind clockwise; ribbons, curtains and icon
  // quads are built so.
  gl.FrontFace(GL_CW);
  manager.enableState(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Equal depth passes, so a later fragment on the same surface still shows.
  gl.DepthFunc(GL_LEQUAL);
  // A closed mask also keeps glClear from clearing the depth buffer, so it has to be open again
  // before the next clear.
  if (in2D)
    gl.DepthMask(GL_FALSE);
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager.findGLSLVertexShader(vertexName, vertexShader) ||
      !manager.findGLSLFragmentShader(fragmentName, fragmentShader)) {
    LOG_ERROR("Failed to select program.");
    return;
  }
  manager.enableGLSLVertexShader(vertexShader);
  manager.enableGLSLFragmentShader(fragmentShader);
}

void beginLines(RenderManager& manager, const std::string& vertexName, const std::string& fragmentName) {
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager.findGLSLVertexShader(vertexName, vertexShader) ||
      !manager.findGLSLFragmentShader(fragmentName, fragmentShader)) {
    LOG_ERROR("Failed to select program.");
    return;
  }
  manager.enableGLSLVertexShader(vertexShader);
  manager.enableGLSLFragmentShader(fragmentShader);
  manager.bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager.enableState(GL_BLEND);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void beginIcons(RenderManager& manager, const std::string& fragmentName, const char* fragmentSource,
                const std::string& vertexName) {
  auto& gl = korvaneGL::gl();
  manager.activateTextureUnit(1);
  manager.enableState(GL_CULL_FACE);
  gl.FrontFace(GL_CW);
  manager.enableState(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  ensureFragmentShader(manager, fragmentName, fragmentSource);
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager.findGLSLVertexShader(vertexName, vertexShader) ||
      !manager.findGLSLFragmentShader(fragmentName, fragmentShader))
    return;
  // Unit 1 is the one made active above, so the sampler reads what is bound there.
  manager.setUniform("texture", 1);
  manager.bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager.enableGLSLFragmentShader(fragmentShader);
  manager.enableGLSLVertexShader(vertexShader);
}

} // namespace shapeprograms
