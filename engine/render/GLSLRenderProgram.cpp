/*
 * Links a vertex and a fragment shader into one GL program on demand and keeps the result in
 * m_handle. Both compile and activate go through compileProgram, which returns a live handle at
 * once and otherwise compiles the shaders, then links them. Attribute locations are cached beside
 * the handle and hold only for that link, so releaseGL drops both, and the next activate builds
 * the program again from the shaders.
 */
#include "engine/render/GLSLRenderProgram.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/gl/GLFunctions.h"

#include <utility>
#include <vector>

using korvaneGL::gl;

namespace {

std::string programInfoLog(GLuint program) {
  auto& f = gl();
  GLint length = 0;
  f.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  // The extra byte keeps the buffer non-empty and terminated: a reported length of 0 gives one
  // zero byte and so an empty string.
  std::vector<GLchar> log(static_cast<std::size_t>(length > 0 ? length : 0) + 1, 0);
  f.GetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.back() = 0;
  return log.data();
}

} // namespace

GLSLRenderProgram::GLSLRenderProgram(std::shared_ptr<GLSLVertexShader> vertexShader,
                                     std::shared_ptr<GLSLFragmentShader> fragmentShader,
                                     RenderManager& /*manager*/)
    : m_vertexShader(std::move(vertexShader)),
      m_fragmentShader(std::move(fragmentShader)) {}

// The GL object goes with releaseGL (the manager's deinitializeGLContext);
// a program dropped without it would leak its object, so free it here too.
GLSLRenderProgram::~GLSLRenderProgram() {
  if (m_handle != 0)
    gl().DeleteProgram(m_handle);
}

bool GLSLRenderProgram::compile() {
  m_handle = compileProgram();
  return m_handle != 0;
}

unsigned int GLSLRenderProgram::compileProgram() {
  if (m_handle != 0)
    return m_handle;
  if (!m_vertexShader)
    return 0;
  if (!m_vertexShader->compile()) {
    m_lastError = m_vertexShader->getLastError();
    return 0;
  }
  if (!m_fragmentShader)
    return 0;
  if (!m_fragmentShader->compile()) {
    m_lastError = m_fragmentShader->getLastError();
    return 0;
  }
  auto& f = gl();
  LOG_INFO(100, "Vertex shader handle: " << m_vertexShader->getShaderHandle());
  LOG_INFO(100, "Fragment shader handle: " << m_fragmentShader->getShaderHandle());
  const GLuint program = f.CreateProgram();
  LOG_INFO(100, "Created programHandle " << program << ", glerror: " << f.GetError());
  f.AttachShader(program, m_vertexShader->getShaderHandle());
  f.AttachShader(program, m_fragmentShader->getShaderHandle());
  f.LinkProgram(program);
  GLint status = 0;
  f.GetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 0)
    return program;
  // The log belongs to the program object, so it must be read before the delete.
  m_lastError = programInfoLog(program);
  // A program object that failed to link is of no further use.
  f.DeleteProgram(program);
  return 0;
}

int GLSLRenderProgram::attributeLocation(const std::string& name) {
  if (m_handle == 0)
    return -1;
  for (const auto& known : m_attributeLocations)
    if (known.first == name)
      return known.second;
  const int location = gl().GetAttribLocation(m_handle, name.c_str());
  // A result of -1 is stored too, so a name the program lacks is not looked up again on each draw.
  m_attributeLocations.emplace_back(name, location);
  return location;
}

void GLSLRenderProgram::releaseGL() {
  m_attributeLocations.clear();
  if (m_handle == 0)
    return;
  gl().DeleteProgram(m_handle);
  m_handle = 0;
  // Other programs may share these shaders. Those already linked keep working without the shader
  // objects, and a later link compiles them again.
  if (m_vertexShader)
    m_vertexShader->releaseGL();
  if (m_fragmentShader)
    m_fragmentShader->releaseGL();
}

const std::string& GLSLRenderProgram::getId() const {
  static const std::string id = "...";
  return id;
}

bool GLSLRenderProgram::validate() {
  if (m_handle == 0) {
    m_validationResult = "not compiled";
    return false;
  }
  auto& f = gl();
  // GL validates against its current state, so the answer holds only for the state at this call.
  f.ValidateProgram(m_handle);
  GLint status = 0;
  f.GetProgramiv(m_handle, GL_VALIDATE_STATUS, &status);
  if (status == 1) {
    m_validationResult.clear();
    return true;
  }
  m_validationResult = programInfoLog(m_handle);
  return false;
}

bool GLSLRenderProgram::activate() {
  // After a failed build the handle stays 0, so the next activate tries again; the program in use
  // is left unchanged.
  m_handle = compileProgram();
  if (m_handle == 0)
    return false;
  gl().UseProgram(m_handle);
  return true;
}

bool GLSLRenderProgram::deactivate() {
  gl().UseProgram(0);
  return true;
}
