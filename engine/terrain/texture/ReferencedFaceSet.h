#pragma once
// A small textured triangle mesh whose vertices are picked out of the
// terrain patch it lies on, so that it covers exactly the terrain surface:
// the "axsh" face set of a decoration.
//
// Stored form (little-endian): u32 tag "axsh" (makeFourCC), u32 n, n x u16
// references into the patch's vertices, n x (u16 s, u16 t), u32 m, m x u16
// indices into the face set's own vertices.

#include "engine/render/GLCallbacks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace binarystream {
class IStreamWrapper;
}
class IndexArray;
class RenderManager;
class RenderingOptions;
class TerrainPatch;
class VertexArray;

class ReferencedFaceSetTexCoords16 {
public:
  struct Vertex {
    float x = 0, y = 0, z = 0; // from the patch at upload
    std::uint16_t s = 0, t = 0; // 0 to 65535 for 0.0 to 1.0
  };

  ReferencedFaceSetTexCoords16();
  ~ReferencedFaceSetTexCoords16();

  // Throws std::runtime_error: "unexpexted FourCC in
  // ReferencedFaceSetTexCoords16" for another tag, the stream wrapper's
  // read error when the data ends early (counts are checked against the
  // bytes left before anything is allocated), and an error naming the index
  // when an index reaches past the n vertices.
  void load(binarystream::IStreamWrapper& in);

  // Render thread. Positions of references past the patch's vertices are
  // (0, 0, 0).
  void upload(TerrainPatch* patch, RenderManager& manager);
  void render(TerrainPatch* patch, const RenderingOptions& options, RenderManager& manager);
  void releaseGL();
  // Hands the GL arrays to the render thread, which frees them.
  CallbackList createDeleteCallbacks();

  std::size_t vertexCount() const { return m_vertices.size(); }
  std::size_t indexCount() const { return m_indices.size(); }
  const std::vector<Vertex>& vertices() const { return m_vertices; }
  const std::vector<std::uint16_t>& references() const { return m_references; }
  const std::vector<std::uint16_t>& indices() const { return m_indices; }
  std::size_t indexBytes() const { return m_indexBytes; }
  std::size_t vertexBytes() const { return m_vertexBytes; }
  std::size_t referenceBytes() const { return m_referenceBytes; }
  bool hasGLArrays() const { return m_positions || m_texCoords || m_indexArray; }

private:
  bool m_reload = false;
  std::size_t m_indexBytes = 0;
  std::size_t m_vertexBytes = 0;
  std::size_t m_referenceBytes = 0;
  std::shared_ptr<VertexArray> m_positions;
  std::shared_ptr<VertexArray> m_texCoords;
  std::shared_ptr<IndexArray> m_indexArray;
  std::vector<std::uint16_t> m_indices;
  std::vector<Vertex> m_vertices;
  std::vector<std::uint16_t> m_references;
  // The mesh the positions were taken from; another mesh takes them again.
  const void* m_uploadedFrom = nullptr;
};
