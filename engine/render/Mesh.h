#pragma once
// Meshes that keep their vertex data in main memory and upload it to GL
// buffers on their first draw (and again when marked changed): terrain
// patches and LOD meshes. They draw through the render manager their caller
// hands them, on the render thread; the caller selects the program, attribute
// bindings and "mvp".
//
// Arrays: positions (3 floats), optional normals (3 floats), texture
// coordinates (2 floats) and a fourth array of 4 bytes per vertex that is
// counted but never drawn. Each has a used count (highest index written + 1)
// and an upload-needed flag.

#include "engine/foundation/math/Vector.h"
#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/VertexArray.h"
#include "engine/render/gl/GLFunctions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <int N> class Mesh {
  static_assert(N == 4, "meshes carry four vertex arrays");

public:
  Mesh() = default;
  virtual ~Mesh() { releaseGL(); }
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  virtual void render(RenderManager* manager);
  virtual std::size_t main_memory_size() const;
  // GL memory is not accounted.
  virtual std::size_t video_memory_size() const { return 0; }

  // Frees all arrays, then allocates zeroed positions and the requested
  // others with capacity n and nothing used.
  void initVertices(unsigned int n, bool normals, bool texcoords, bool colours);
  void releaseNormals() { release(m_normals); }
  void releaseTexCoords() { release(m_texcoords); }
  void releaseColours() { release(m_colours); }

  // Writes at an index beyond the capacity are dropped.
  void setPosition(unsigned int i, const Vector3<float>& p) { write(m_positions, i, &p.x); }
  void setNormal(unsigned int i, const Vector3<float>& n) { write(m_normals, i, &n.x); }
  void setTexCoord(unsigned int i, const Vector2<float>& t) { write(m_texcoords, i, &t.x); }
  void setColour(unsigned int i, std::uint32_t rgba) { write(m_colours, i, &rgba); }
  // Marks all arrays for upload at the next draw (after changing them in
  // place through the data pointers).
  void markVerticesChanged();

  unsigned int vertexCapacity() const { return m_capacity; }
  unsigned int positionCount() const { return m_positions.used; }
  bool hasNormals() const { return !m_normals.data.empty(); }
  bool hasTexCoords() const { return !m_texcoords.data.empty(); }
  bool hasColours() const { return !m_colours.data.empty(); }
  const float* positions() const { return m_positions.data.data(); }
  const float* texCoords() const { return m_texcoords.data.data(); }

  bool bind_arrays(RenderManager* manager);
  // Drops the vertex buffers (their GL objects go with the last reference);
  // the data stays, so the next render uploads again.
  virtual void releaseGL();

protected:
  template <typename T, unsigned int Components> struct Array {
    std::vector<T> data; // capacity x Components
    unsigned int used = 0;
    bool uploadNeeded = true;
    std::shared_ptr<VertexArray> buffer;
  };

  template <typename T, unsigned int C>
  void write(Array<T, C>& array, unsigned int i, const T* values) {
    if (i >= m_capacity || array.data.empty())
      return;
    std::copy(values, values + C, array.data.begin() + std::size_t(i) * C);
    array.used = std::max(array.used, i + 1);
    array.uploadNeeded = true;
  }
  template <typename T, unsigned int C> static void release(Array<T, C>& array) {
    array.data.clear();
    array.data.shrink_to_fit();
    array.used = 0;
    array.uploadNeeded = true;
    array.buffer.reset();
  }
  template <typename T, unsigned int C> static void allocate(Array<T, C>& array, unsigned int n) {
    release(array);
    array.data.assign(std::size_t(n) * C, T());
  }
  template <typename T, unsigned int C>
  bool createOrUpdateArrayBuffer(RenderManager* manager, Array<T, C>& array,
                                 unsigned int componentType);
  // Uploads whatever vertex data is due; false stops the draw.
  bool uploadVertices(RenderManager* manager);

  unsigned int m_capacity = 0;
  Array<float, 3> m_positions;
  Array<float, 3> m_normals;
  Array<float, 2> m_texcoords;
  Array<std::uint32_t, 1> m_colours;
};

template <typename IndexT, int N> class IndexedMesh : public Mesh<N> {
public:
  IndexedMesh() = default;
  ~IndexedMesh() override { m_indexArray.reset(); }

  void render(RenderManager* manager) override;
  std::size_t main_memory_size() const override;
  std::size_t video_memory_size() const override { return 0; }

  // Allocates n zeroed indices, none used.
  void initIndices(unsigned int n);
  // Writes beyond the capacity are dropped.
  void setIndex(unsigned int i, IndexT value);
  void markIndicesChanged() { m_indexUploadNeeded = true; }
  unsigned int indexCapacity() const { return static_cast<unsigned int>(m_indices.size()); }
  unsigned int indexCount() const { return m_indexCount; }
  const IndexT* indices() const { return m_indices.data(); }

  bool update_ia(RenderManager* manager);
  void renderBatchSubset(RenderManager* manager, unsigned int first, unsigned int count);
  // The index buffer goes too: after a new GL context its old name would be
  // meaningless.
  void releaseGL() override;
  // The shared index buffer, which an owner may reset before releaseGL.
  std::shared_ptr<IndexArray>& indexArray() { return m_indexArray; }

protected:
  std::vector<IndexT> m_indices;
  unsigned int m_indexCount = 0;
  IndexT m_maxIndex = 0; // of the used indices, checked against the positions
  bool m_indexUploadNeeded = true;
  std::shared_ptr<IndexArray> m_indexArray;
};

// Indices form a triangle list.
template <typename IndexT> class IndexedTriangleMesh : public IndexedMesh<IndexT, 4> {
public:
  IndexedTriangleMesh() = default;
  IndexedTriangleMesh(const std::vector<Vector3<float>>& positions,
                      const std::vector<IndexT>& indices);
};

// ---------------------------------------------------------------- Mesh

template <int N>
void Mesh<N>::initVertices(unsigned int n, bool normals, bool texcoords, bool colours) {
  releaseGL();
  release(m_positions);
  release(m_normals);
  release(m_texcoords);
  release(m_colours);
  m_capacity = n;
  allocate(m_positions, n);
  if (normals)
    allocate(m_normals, n);
  if (texcoords)
    allocate(m_texcoords, n);
  if (colours)
    allocate(m_colours, n);
}

template <int N> void Mesh<N>::markVerticesChanged() {
  m_positions.uploadNeeded = m_normals.uploadNeeded = m_texcoords.uploadNeeded =
      m_colours.uploadNeeded = true;
}

template <int N> std::size_t Mesh<N>::main_memory_size() const {
  std::size_t perVertex = 0;
  if (!m_positions.data.empty())
    perVertex += 12;
  if (hasNormals())
    perVertex += 12;
  if (hasTexCoords())
    perVertex += 8;
  if (hasColours())
    perVertex += 4;
  return std::size_t(m_capacity) * perVertex;
}

template <int N>
template <typename T, unsigned int C>
bool Mesh<N>::createOrUpdateArrayBuffer(RenderManager* manager, Array<T, C>& array,
                                        unsigned int componentType) {
  if (!array.buffer) {
    array.buffer = manager->createStaticArray(array.used, C, componentType, array.data.data());
  } else if (array.uploadNeeded) {
    if (!array.buffer->update(array.used, C, componentType, array.data.data()))
      return false;
  }
  array.uploadNeeded = false;
  return true;
}

template <int N> bool Mesh<N>::uploadVertices(RenderManager* manager) {
  if (!createOrUpdateArrayBuffer(manager, m_positions, GL_FLOAT))
    return false;
  if (hasNormals() && !createOrUpdateArrayBuffer(manager, m_normals, GL_FLOAT))
    return false;
  if (hasTexCoords() && !createOrUpdateArrayBuffer(manager, m_texcoords, GL_FLOAT))
    return false;
  return true;
}

template <int N> bool Mesh<N>::bind_arrays(RenderManager* manager) {
  manager->enableVertexArray(m_positions.buffer, RenderManager::PositionArray);
  if (hasNormals())
    manager->enableVertexArray(m_normals.buffer, RenderManager::NormalArray);
  if (hasTexCoords())
    manager->enableVertexArray(m_texcoords.buffer, RenderManager::TexCoordArray);
  return true;
}

template <int N> void Mesh<N>::render(RenderManager* manager) {
  if (m_positions.data.empty() || m_positions.used == 0)
    return;
  if (!uploadVertices(manager))
    return;
  bind_arrays(manager);
  manager->drawArrays(GL_TRIANGLES, 0, static_cast<int>(m_positions.used));
  manager->disableVertexArrays();
}

template <int N> void Mesh<N>::releaseGL() {
  for (auto* buffer : {&m_positions.buffer, &m_normals.buffer, &m_texcoords.buffer})
    buffer->reset();
  m_colours.buffer.reset();
  markVerticesChanged();
}

// ---------------------------------------------------------------- IndexedMesh

template <typename IndexT, int N> void IndexedMesh<IndexT, N>::initIndices(unsigned int n) {
  m_indexArray.reset();
  m_indices.assign(n, IndexT());
  m_indexCount = 0;
  m_maxIndex = 0;
  m_indexUploadNeeded = true;
}

template <typename IndexT, int N>
void IndexedMesh<IndexT, N>::setIndex(unsigned int i, IndexT value) {
  if (i >= m_indices.size())
    return;
  m_indices[i] = value;
  m_indexCount = std::max(m_indexCount, i + 1);
  m_indexUploadNeeded = true;
}

template <typename IndexT, int N> std::size_t IndexedMesh<IndexT, N>::main_memory_size() const {
  return Mesh<N>::main_memory_size() + m_indices.size() * sizeof(IndexT);
}

template <typename IndexT, int N> bool IndexedMesh<IndexT, N>::update_ia(RenderManager* manager) {
  if (m_indices.empty() || m_indexCount == 0)
    return false;
  if (m_indexArray && !m_indexUploadNeeded)
    return true;
  // Indices past the vertices would make the driver read outside the
  // vertex buffer; check them once per upload.
  m_maxIndex = *std::max_element(m_indices.begin(), m_indices.begin() + m_indexCount);
  const unsigned int type = getGLComponentType<IndexT>();
  if (m_indexArray) {
    if (!m_indexArray->update(m_indexCount, type, m_indices.data()))
      return false;
  } else {
    m_indexArray = manager->createStaticIndexArray(m_indexCount, type, m_indices.data());
    if (!m_indexArray)
      return false;
  }
  m_indexUploadNeeded = false;
  return true;
}

template <typename IndexT, int N>
void IndexedMesh<IndexT, N>::renderBatchSubset(RenderManager* manager, unsigned int first,
                                               unsigned int count) {
#ifndef NDEBUG
  korvaneGL::gl().GetError(); // a pending error is not this draw's
#endif
  manager->drawIndexedArrays(m_indexArray, GL_TRIANGLES, first, count);
}

template <typename IndexT, int N> void IndexedMesh<IndexT, N>::render(RenderManager* manager) {
  if (this->m_positions.data.empty() || this->m_positions.used == 0)
    return;
  if (!this->uploadVertices(manager))
    return;
  if (!update_ia(manager))
    return;
  if (static_cast<unsigned int>(m_maxIndex) >= this->m_positions.used) {
    LOG_ERROR("Mesh index " << static_cast<unsigned int>(m_maxIndex) << " exceeds its "
                            << this->m_positions.used << " vertices; not drawn.");
    return;
  }
  this->bind_arrays(manager);
  renderBatchSubset(manager, 0, m_indexCount);
  manager->disableVertexArrays();
}

template <typename IndexT, int N> void IndexedMesh<IndexT, N>::releaseGL() {
  Mesh<N>::releaseGL();
  m_indexArray.reset();
  m_indexUploadNeeded = true;
}

template <typename IndexT>
IndexedTriangleMesh<IndexT>::IndexedTriangleMesh(const std::vector<Vector3<float>>& positions,
                                                 const std::vector<IndexT>& indices) {
  this->initVertices(static_cast<unsigned int>(positions.size()), false, false, false);
  for (unsigned int i = 0; i < positions.size(); ++i)
    this->setPosition(i, positions[i]);
  this->initIndices(static_cast<unsigned int>(indices.size()));
  for (unsigned int i = 0; i < indices.size(); ++i)
    this->setIndex(i, indices[i]);
}
