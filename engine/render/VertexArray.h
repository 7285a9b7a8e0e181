#pragma once
// Vertex data on its way to OpenGL: one attribute array (VertexArray) or one
// array of vertex indices (IndexArray), kept in a GL buffer object or in the
// caller's memory. Made and bound by the render manager; render thread only.

#include <cstddef>

class RenderManager;

// Bytes of one component of a GL component type; 0 for types not listed.
unsigned int elementSize(unsigned int componentType);

template <typename T> unsigned int getGLComponentType();
template <> unsigned int getGLComponentType<unsigned char>();
template <> unsigned int getGLComponentType<unsigned short>();
template <> unsigned int getGLComponentType<unsigned int>();
template <> unsigned int getGLComponentType<float>();

class VertexArray {
public:
  // In buffer mode the data is uploaded at once (and the buffer left bound to
  // GL_ARRAY_BUFFER); in client mode only the pointer is kept, and the memory
  // must outlive the draws that use it.
  VertexArray(bool bufferMode, unsigned int usage, unsigned int count, unsigned int components,
              unsigned int componentType, const void* data);
  ~VertexArray();
  VertexArray(const VertexArray&) = delete;
  VertexArray& operator=(const VertexArray&) = delete;

  bool update(unsigned int count, unsigned int components, unsigned int componentType,
              const void* data);
  unsigned int size() const { return m_count; }
  bool createVertexBufferObject();
  bool activateVertexAttributeArray(int location);
  bool deactivate();

  unsigned int getComponentType() const { return m_componentType; }
  unsigned int getComponents() const { return m_components; }
  bool isBufferMode() const { return m_bufferMode; }
  unsigned int getBuffer() const { return m_buffer; }
  const void* getData() const { return m_data; }
  int getLocation() const { return m_location; }
  // count x element size x components
  std::size_t byteSize() const;

private:
  friend class IndexArray;
  void upload(unsigned int target, const void* data);

  unsigned int m_componentType;
  unsigned int m_count;
  unsigned int m_components;
  const void* m_data = nullptr;
  bool m_bufferMode;
  unsigned int m_usage;
  unsigned int m_buffer = 0;
  int m_location = -1;
};

class IndexArray {
public:
  // Index types: GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT.
  IndexArray(bool bufferMode, unsigned int usage, unsigned int count, unsigned int indexType,
             const void* data);

  bool update(unsigned int count, unsigned int indexType, const void* data);
  // Draws count indices from index first on, through the given manager.
  void drawElements(RenderManager* manager, unsigned int mode, unsigned int first,
                    unsigned int count);

  unsigned int size() const { return m_array.size(); }
  unsigned int getIndexType() const { return m_array.getComponentType(); }
  unsigned int getBuffer() const { return m_array.getBuffer(); }
  const VertexArray& array() const { return m_array; }

private:
  VertexArray m_array;
};

// Hardware occlusion queries are not used: the pool is never filled, so
// allocate() always answers null and callers go on without a query.
class OcclusionQuery {
public:
  static OcclusionQuery* allocate();
  void release();
  void begin() {}
  void end() {}

  static bool initialised;
  static unsigned int instances;
  static unsigned int* occlusion_index;
  static unsigned int occlusion_index_cnt;
  static unsigned int allocated_index_cnt;

private:
  explicit OcclusionQuery(unsigned int name) : m_name(name) {}
  unsigned int m_name;
};
