/*
 * Reads a face set from a stream, looks its positions up in a terrain patch and draws it as
 * indexed triangles. load fills the vectors in main memory, and render calls upload when a GL
 * array is missing, new data was loaded or the patch has another mesh. The three GL arrays are
 * shared pointers that leave in one of two ways: releaseGL drops them on the spot, and
 * createDeleteCallbacks moves them into a callback for later.
 */
#include "engine/terrain/texture/ReferencedFaceSet.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/FourCC.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/patch/TerrainPatch.h"

#include <stdexcept>
#include <string>

namespace {

// The same words as the stream wrapper's own read error, so callers see one message wherever the
// data ends early.
const char* const kReadError = "IStreamWrapper::read: error during input";

// Counts come from the data: refuse those the stream cannot hold before
// taking memory for them.
void requireBytes(std::istream& in, std::uint64_t count, std::uint64_t elementSize) {
  // The 64-bit parameters keep the product exact: even the largest 32-bit count times 6 fits.
  if (!binarystream::detail::mayHold(in, count, elementSize))
    throw std::runtime_error(kReadError);
}

// Copies raw bytes into the elements, so the host has to share the little-endian order of the
// stored form.
template <typename T> void readBlock(std::istream& in, T* data, std::size_t count) {
  if (count == 0)
    return;
  in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
  if (!in)
    throw std::runtime_error(kReadError);
}

// Keeps a face set's GL arrays until the render thread drops them.
class ArrayDeleteOp : public Callback {
public:
  ArrayDeleteOp(std::shared_ptr<VertexArray> a, std::shared_ptr<VertexArray> b,
                std::shared_ptr<IndexArray> c)
      : m_a(std::move(a)), m_b(std::move(b)), m_c(std::move(c)) {}
  // Dropping the last reference is what frees a GL buffer, so this needs the render thread's
  // context. An array held elsewhere as well lives on until that holder lets go.
  void execute() override {
    m_a.reset();
    m_b.reset();
    m_c.reset();
  }

private:
  std::shared_ptr<VertexArray> m_a, m_b;
  std::shared_ptr<IndexArray> m_c;
};

} // namespace

ReferencedFaceSetTexCoords16::ReferencedFaceSetTexCoords16() = default;
ReferencedFaceSetTexCoords16::~ReferencedFaceSetTexCoords16() = default;

void ReferencedFaceSetTexCoords16::load(binarystream::IStreamWrapper& wrapper) {
  std::istream& in = wrapper.getStream();
  const std::uint32_t tag = wrapper.read<std::uint32_t>();
  if (tag != utils::makeFourCC('a', 'x', 's', 'h'))
    throw std::runtime_error("unexpexted FourCC in ReferencedFaceSetTexCoords16");

  const std::uint32_t n = wrapper.read<std::uint32_t>();
  // Each vertex takes 2 bytes of reference and 4 of coordinates, so one check covers both blocks:
  // n = 3 needs 18 bytes.
  requireBytes(in, n, 2 + 4);
  m_references.assign(n, 0);
  readBlock(in, m_references.data(), n);
  m_vertices.assign(n, Vertex());
  // Stored as s, t pairs without positions, unlike Vertex, so they are read into a buffer of their
  // own and then spread out.
  std::vector<std::uint16_t> coordinates(2 * std::size_t(n));
  readBlock(in, coordinates.data(), coordinates.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    m_vertices[i].s = coordinates[2 * i];
    m_vertices[i].t = coordinates[2 * i + 1];
  }

  // With n = 0 no index can pass the check below, so only m = 0 loads.
  const std::uint32_t m = wrapper.read<std::uint32_t>();
  requireBytes(in, m, 2);
  m_indices.assign(m, 0);
  readBlock(in, m_indices.data(), m);
  // GL would fetch vertices past the arrays for such an index.
  for (std::uint32_t k = 0; k < m; ++k)
    if (m_indices[k] >= n)
      throw std::runtime_error("ReferencedFaceSetTexCoords16: index " +
                               std::to_string(m_indices[k]) + " past its " + std::to_string(n) +
                               " vertices");

  m_indexBytes = m_indices.size() * sizeof(std::uint16_t);
  m_vertexBytes = m_vertices.size() * sizeof(Vertex);
  m_referenceBytes = m_references.size() * sizeof(std::uint16_t);
  m_reload = true;
}

void ReferencedFaceSetTexCoords16::upload(TerrainPatch* patch, RenderManager& manager) {
  const TerrainPatch::MeshType* mesh = patch ? patch->mesh() : nullptr;
  // Without a patch or mesh nothing is available, and all vertices fall to the origin.
  const unsigned available = mesh ? mesh->positionCount() : 0;
  std::vector<float> positions(3 * m_vertices.size(), 0.0f);
  for (std::size_t i = 0; i < m_vertices.size(); ++i) {
    Vertex& v = m_vertices[i];
    if (m_references[i] < available) {
      // Positions are packed three floats each: reference 2 starts at float 6.
      const float* p = mesh->positions() + 3 * std::size_t(m_references[i]);
      v.x = p[0];
      v.y = p[1];
      v.z = p[2];
    } else {
      v.x = v.y = v.z = 0.0f;
    }
    positions[3 * i] = v.x;
    positions[3 * i + 1] = v.y;
    positions[3 * i + 2] = v.z;
  }
  const unsigned count = static_cast<unsigned>(m_vertices.size());
  // Only the positions depend on the mesh. Texture coordinates and indices come from the loaded
  // data and are kept when the mesh changes.
  if (m_positions && m_uploadedFrom != mesh)
    m_positions.reset();
  if (!m_positions)
    m_positions = manager.createStaticArray(count, 3, GL_FLOAT, positions.data());
  m_uploadedFrom = mesh;
  if (!m_texCoords) {
    std::vector<float> st(2 * m_vertices.size());
    for (std::size_t i = 0; i < m_vertices.size(); ++i) {
      // Maps 0 to 0.0 and 65535 to exactly 1.0; dividing by 65536 would never reach the far edge.
      st[2 * i] = m_vertices[i].s / 65535.0f;
      st[2 * i + 1] = m_vertices[i].t / 65535.0f;
    }
    m_texCoords = manager.createStaticArray(count, 2, GL_FLOAT, st.data());
  }
  if (!m_indexArray)
    m_indexArray = manager.createStaticIndexArray(static_cast<unsigned>(m_indices.size()),
                                                  GL_UNSIGNED_SHORT, m_indices.data());
}

void ReferencedFaceSetTexCoords16::render(TerrainPatch* patch, const RenderingOptions&,
                                          RenderManager& manager) {
  if (m_vertices.empty())
    return;
  const void* mesh = patch ? patch->mesh() : nullptr;
  // The mesh is compared by address only, so a patch whose mesh is the same object costs no new
  // upload.
  if (!m_positions || !m_texCoords || !m_indexArray || m_reload || mesh != m_uploadedFrom) {
    upload(patch, manager);
    m_reload = false;
  }
#ifndef NDEBUG
  korvaneGL::gl().GetError();
#endif
  // Switches off arrays left on by earlier draws, so only the two enabled next feed this one.
  manager.disableVertexArrays();
  manager.enableVertexArray(m_positions, RenderManager::PositionArray);
  manager.enableVertexArray(m_texCoords, RenderManager::TexCoordArray);
  manager.drawIndexedArrays(m_indexArray, GL_TRIANGLES, 0,
                            static_cast<unsigned>(m_indices.size()));
}

void ReferencedFaceSetTexCoords16::releaseGL() {
  m_positions.reset();
  m_texCoords.reset();
  m_indexArray.reset();
  m_uploadedFrom = nullptr;
}

CallbackList ReferencedFaceSetTexCoords16::createDeleteCallbacks() {
  CallbackList callbacks;
  // One array is enough to need a callback; missing ones travel along as null pointers, which
  // reset harmlessly. With none held the list stays empty.
  if (hasGLArrays())
    callbacks.push_back(std::make_unique<ArrayDeleteOp>(std::move(m_positions),
                                                        std::move(m_texCoords),
                                                        std::move(m_indexArray)));
  m_positions.reset();
  m_texCoords.reset();
  m_indexArray.reset();
  m_uploadedFrom = nullptr;
  return callbacks;
}
