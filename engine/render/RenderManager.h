#pragma once
// The process-wide owner of the engine's OpenGL state. Callers describe what
// the next draw needs (shaders, attribute bindings, arrays, uniforms,
// capabilities, viewport); nothing reaches OpenGL until a draw, which first
// makes the whole state ready, skipping what OpenGL already holds.
//
// Render thread only, with the GL context current; no locks.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/foundation/math/Vector.h"
#include "engine/render/GLSLShader.h"
#include "engine/render/RenderProgram.h"
#include "engine/render/RenderState.h"
#include "engine/render/VertexArray.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class GLSLRenderProgram;

class RenderManager {
public:
  // Vertex-array slots and the attribute names the built-in shaders use.
  enum ArrayType {
    PositionArray = 0, // "vertex_pos"
    NormalArray = 1,
    ColorArray = 2,    // "vertex_color"
    TexCoordArray = 3  // "uv"
  };

  // One named uniform value and what each program last received of it.
  struct UniformVariant {
    enum Type : std::int32_t { Integer = 0, Float = 1, FloatMatrix = 2, Empty = 3 };
    std::int32_t type = Empty;
    std::int32_t dimension = 0;
    // Per-program slots: -2 not resolved, -1 absent from the program.
    std::int32_t location = -2;
    union {
      std::int32_t i[16];
      float f[16];
    } values{};
    std::vector<UniformVariant> programs;

    // Values in use: dimension, or dimension squared for a matrix.
    int valueCount() const;
    bool sameValue(const UniformVariant& other) const;
    void upload(int activeIndex);
  };

  struct ArrayBinding {
    std::shared_ptr<VertexArray> array;
    int location = -1; // in the active program; -1 = not resolved
  };

  using AttributeMapT = std::map<ArrayType, std::string>;
  using ArrayStateT = std::map<ArrayType, ArrayBinding>;
  using Matrix = Matrix4x4T<float>;

  // The manager; the first call builds it with the context current. When that
  // throws nothing is kept and the next call tries again.
  static RenderManager* instance();
  // Tears the manager down for good (its GL objects first). The engine never
  // does; tests and tools that end their GL use entirely may.
  static void destroyInstance();
  // A manager of a caller's own, built with its context current, for GL work
  // kept apart from the engine's (a snapshot in its own offscreen context).
  // The caller deinitializes it while that context is still current.
  static std::unique_ptr<RenderManager> create();
  ~RenderManager();

  // The renderer gives up its context: GL objects go, sources stay.
  void deinitializeGLContext();

  // Matrices. A * B applies A first; callers put the product into "mvp".
  void setModelViewMatrix(const Matrix& m) { m_modelView = m; }
  const Matrix& modelViewMatrix() const { return m_modelView; }
  void pushModelViewMatrix() { m_modelViewStack.push_back(m_modelView); }
  void popModelViewMatrix();
  void multiplyModelViewMatrix(const Matrix& m);
  void setProjectionMatrix(const Matrix& m) { m_projection = m; }
  const Matrix& projectionMatrix() const { return m_projection; }
  Matrix modelViewProjectionMatrix() const;

  // Shaders and programs.
  std::shared_ptr<GLSLVertexShader> createGLSLVertexShader(const std::string& name,
                                                           const std::string& source);
  std::shared_ptr<GLSLFragmentShader> createGLSLFragmentShader(const std::string& name,
                                                               const std::string& source);
  bool findGLSLVertexShader(const std::string& name, std::shared_ptr<GLSLVertexShader>& out) const;
  bool findGLSLFragmentShader(const std::string& name,
                              std::shared_ptr<GLSLFragmentShader>& out) const;
  // Forget a shader by name; programs already linked with it keep it.
  // True when there was one.
  bool removeGLSLVertexShader(const std::string& name);
  bool removeGLSLFragmentShader(const std::string& name);
  void enableGLSLVertexShader(const std::shared_ptr<GLSLVertexShader>& shader);
  void enableGLSLFragmentShader(const std::shared_ptr<GLSLFragmentShader>& shader);
  std::shared_ptr<RenderProgram> retrieveGLSLProgram(
      const std::shared_ptr<GLSLVertexShader>& vertexShader,
      const std::shared_ptr<GLSLFragmentShader>& fragmentShader);
  bool findProgram(const std::string& id, std::shared_ptr<RenderProgram>& out) const;
  bool selectProgram(const std::string& id);
  void setActiveProgram(const std::shared_ptr<RenderProgram>& program);
  void validateProgram();
  void setProgramValidation(bool on) { m_validatePrograms = on; }
  void createDefaultPrograms();

  // Attributes and arrays.
  void bindAttributeArray(const std::string& name, ArrayType slot);
  void clearAttributeBindings() { m_attributes.clear(); }
  void enableVertexArray(const std::shared_ptr<VertexArray>& array, ArrayType slot);
  // Wraps caller memory, which must stay valid until the draw is issued.
  void enableVertexArray(unsigned int count, unsigned int components, unsigned int componentType,
                         const void* data, ArrayType slot);
  void disableVertexArrays();
  std::shared_ptr<VertexArray> createStaticArray(unsigned int count, unsigned int components,
                                                 unsigned int componentType, const void* data);
  std::shared_ptr<IndexArray> createStaticIndexArray(unsigned int count, unsigned int indexType,
                                                     const void* data);

  // Capabilities and viewport, sent at the next draw (commitChanges).
  void enableState(unsigned int capability, bool force = false);
  void disableState(unsigned int capability, bool force = false);
  void setViewport(int x, int y, int width, int height, bool force = false);
  void commitChanges();
  // Forget what OpenGL is known to hold, after foreign GL code has run.
  void invalidateState();
  void activateTextureUnit(unsigned int unit);
  int getTextureUnitCount() const { return m_textureUnits; }

  // Uniforms: values are global by name and reach each program at its next
  // draw, and only when they differ from what that program last received.
  void setUniform(const std::string& name, int value);
  void setUniform(const std::string& name, float value);
  void setUniform(const std::string& name, const Vector3<float>& value);
  void setUniform(const std::string& name, const Vector4<float>& value);
  void setUniform(const std::string& name, const Matrix& value);
  int resolveUniformSlot(const std::string& name);
  void resetUniforms() {}

  // Frame bracket around the engine's GL work inside the host's frame. The
  // host's capabilities are read at the first frame and after
  // invalidateState(), not at every frame: a query stalls a threaded driver.
  // Its framebuffer binding and viewport are read at every frame, since a
  // host that draws through its own framebuffer replaces it on a resize,
  // and both are as they were when endFrame() returns.
  void beginFrame();
  void endFrame();

  bool drawArrays(unsigned int mode, int first, int count);
  bool drawIndexedArrays(const std::shared_ptr<IndexArray>& indices, unsigned int mode,
                         unsigned int first, unsigned int count);
  // Over a client-side index array made for this call.
  template <typename T>
  bool drawIndexedArrays(const std::vector<T>& indices, unsigned int mode, unsigned int first,
                         unsigned int count);
  void drawElementsImpl(unsigned int mode, unsigned int count, unsigned int indexType,
                        const void* indices);
  // Lines through consecutive pairs of points, in one colour, with the
  // current matrices.
  bool renderLines(const std::vector<Vector3<float>>& points, const Vector3<float>& colour);

  // Read-only views for diagnostics and tests.
  const std::map<std::string, std::shared_ptr<GLSLVertexShader>>& vertexShaders() const {
    return m_vertexShaders;
  }
  const std::map<std::string, std::shared_ptr<GLSLFragmentShader>>& fragmentShaders() const {
    return m_fragmentShaders;
  }
  const std::map<std::string, std::shared_ptr<RenderProgram>>& programs() const {
    return m_programs;
  }
  const std::shared_ptr<RenderProgram>& activeProgram() const { return m_activeProgram; }
  const RenderState& defaultState() const { return m_defaultState; }
  unsigned char wantedState(unsigned int capability) const;
  unsigned char appliedState(unsigned int capability) const;
  std::size_t pendingStateChanges() const { return m_changeQueue.size(); }

private:
  RenderManager();
  RenderManager(const RenderManager&) = delete;
  RenderManager& operator=(const RenderManager&) = delete;

  void recordState(unsigned int capability, unsigned char on, bool force);
  UniformVariant& uniformEntry(const std::string& name);
  void storeUniform(const std::string& name, std::int32_t type, std::int32_t dimension,
                    const void* values);
  void resetSlotLocations();
  bool updateProgramState();
  bool updateArrayState();
  bool prepareDraw();
  void clearCapabilityTables();
  bool drawIndexedClientArray(const void* data, unsigned int size, unsigned int indexType,
                              unsigned int mode, unsigned int first, unsigned int count);

  static RenderManager* s_instance;

  Matrix m_modelView;
  Matrix m_projection;
  std::vector<Matrix> m_modelViewStack;

  std::map<std::string, std::shared_ptr<GLSLVertexShader>> m_vertexShaders;
  std::map<std::string, std::shared_ptr<GLSLFragmentShader>> m_fragmentShaders;
  std::map<std::string, std::shared_ptr<RenderProgram>> m_programs;
  std::unordered_map<const RenderProgram*, unsigned int> m_programIndices;

  std::shared_ptr<GLSLVertexShader> m_vertexShader;
  std::shared_ptr<GLSLFragmentShader> m_fragmentShader;
  std::shared_ptr<RenderProgram> m_activeProgram;
  GLSLRenderProgram* m_activeGLSLProgram = nullptr; // the same object, when it is one
  int m_activeIndex = 0;
  unsigned int m_handleInUse = 0;
  bool m_programBound = false;
  bool m_reselect = false;

  AttributeMapT m_attributes;
  ArrayStateT m_arrays;
  std::shared_ptr<IndexArray> m_indexArray;
  std::unordered_map<std::string, UniformVariant> m_uniforms;

  std::vector<unsigned char> m_wanted;  // 65536 entries: 0 off, 1 on, 255 unknown
  std::vector<unsigned char> m_applied;
  std::vector<unsigned int> m_changeQueue;
  std::int32_t m_wantedViewport[4] = {0, 0, 0, 0};
  std::int32_t m_appliedViewport[4] = {0, 0, 0, 0};

  int m_textureUnits = 0;
  RenderState m_defaultState;
  RenderState m_savedState;
  bool m_savedStateKnown = false;
  std::int32_t m_hostFramebuffer = 0;
  std::int32_t m_hostViewport[4] = {0, 0, 0, 0};
  bool m_validatePrograms = false;
};
