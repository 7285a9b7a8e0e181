/*
 * Compiles the prelude followed by the stored source and keeps the GL object only on success. The
 * handle carries the state: nonzero makes compile return at once, and releaseGL sets it back to
 * zero so that the same source can be compiled anew.
 */
#include "engine/render/GLSLShader.h"

#include "engine/render/gl/GLFunctions.h"

#include <utility>
#include <vector>

using korvaneGL::gl;

const char* const GLSLShader::Prelude =
    "#define lowp\n#define mediump\n#define highp\n#define MEDIUMP_FLOAT\n#define HIGHP_FLOAT\n";

GLSLShader::GLSLShader(std::string source, unsigned int shaderType, std::string id)
    : m_lastError("No compilation attempted."), m_source(std::move(source)),
      m_id(std::move(id)), m_shaderType(shaderType) {}

GLSLShader::~GLSLShader() { releaseGL(); }

bool GLSLShader::compile() {
  if (m_handle != 0)
    return true;
  auto& f = gl();
  const GLuint shader = f.CreateShader(m_shaderType);
  const GLchar* strings[2] = {Prelude, m_source.c_str()};
  f.ShaderSource(shader, 2, strings, nullptr);
  f.CompileShader(shader);
  GLint status = 0;
  f.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != 0) {
    m_handle = shader;
    return true;
  }
  GLint length = 0;
  f.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::vector<GLchar> log(static_cast<std::size_t>(length > 0 ? length : 0) + 1, 0);
  f.GetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.back() = 0;
  m_lastError = log.data();
  f.DeleteShader(shader);
  return false;
}

void GLSLShader::releaseGL() {
  if (m_handle == 0)
    return;
  gl().DeleteShader(m_handle);
  m_handle = 0;
}

GLSLVertexShader::GLSLVertexShader(std::string source, std::string id)
    : GLSLShader(std::move(source), GL_VERTEX_SHADER, std::move(id)) {}

GLSLFragmentShader::GLSLFragmentShader(std::string source, std::string id)
    : GLSLShader(std::move(source), GL_FRAGMENT_SHADER, std::move(id)) {}
