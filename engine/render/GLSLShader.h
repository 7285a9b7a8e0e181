#pragma once
// One GLSL shader object and the source it is (re)compiled from. The GL
// object is made at the first compile and can be released and made again,
// so shaders outlive the loss of their GL context. Render thread only.

#include <string>

class GLSLShader {
public:
  // The precision words of OpenGL ES sources are defined away, so one source
  // serves desktop GLSL as well; sources carry no version line.
  static const char* const Prelude;

  GLSLShader(std::string source, unsigned int shaderType, std::string id);
  ~GLSLShader();
  GLSLShader(const GLSLShader&) = delete;
  GLSLShader& operator=(const GLSLShader&) = delete;

  // True when compiled (at once when it already was); on failure the
  // compiler log becomes the last error and the handle stays 0.
  bool compile();
  void releaseGL();

  const std::string& getLastError() const { return m_lastError; }
  unsigned int getShaderHandle() const { return m_handle; }
  const std::string& getId() const { return m_id; }
  const std::string& getSource() const { return m_source; }
  unsigned int getShaderType() const { return m_shaderType; }

private:
  std::string m_lastError;
  std::string m_source;
  std::string m_id;
  unsigned int m_handle = 0;
  unsigned int m_shaderType;
};

// Separate types keep vertex and fragment shaders apart in the render
// manager's registries and selection.
class GLSLVertexShader : public GLSLShader {
public:
  GLSLVertexShader(std::string source, std::string id);
};

class GLSLFragmentShader : public GLSLShader {
public:
  GLSLFragmentShader(std::string source, std::string id);
};
