#pragma once
// A program linked from one vertex and one fragment shader. The registry id
// ("glsl_<vertex>_<fragment>") lives in the render manager, not here.
// Render thread only.

#include "engine/render/GLSLShader.h"
#include "engine/render/RenderProgram.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class RenderManager;

class GLSLRenderProgram : public RenderProgram {
public:
  GLSLRenderProgram(std::shared_ptr<GLSLVertexShader> vertexShader,
                    std::shared_ptr<GLSLFragmentShader> fragmentShader,
                    RenderManager& manager);
  ~GLSLRenderProgram() override;

  // Links now; true when a program object exists afterwards.
  bool compile();
  // The linked program object, or 0 with the reason in the last error.
  unsigned int compileProgram();

  void releaseGL() override;
  const std::string& getLastError() const override { return m_lastError; }
  const std::string& getId() const override;
  bool validate() override;
  const std::string& getValidationResult() const override { return m_validationResult; }
  unsigned int getProgramHandle() const override { return m_handle; }
  bool activate() override;
  bool deactivate() override;

  // The attribute's location in the linked program, -1 when it has none.
  // Asked of OpenGL once per name and link, never again per draw.
  int attributeLocation(const std::string& name);

  const std::shared_ptr<GLSLVertexShader>& getVertexShader() const { return m_vertexShader; }
  const std::shared_ptr<GLSLFragmentShader>& getFragmentShader() const {
    return m_fragmentShader;
  }

private:
  std::shared_ptr<GLSLVertexShader> m_vertexShader;
  std::shared_ptr<GLSLFragmentShader> m_fragmentShader;
  std::string m_lastError;
  std::string m_validationResult;
  unsigned int m_handle = 0;
  // Few per program: a flat list beats a map.
  std::vector<std::pair<std::string, int>> m_attributeLocations;
};
