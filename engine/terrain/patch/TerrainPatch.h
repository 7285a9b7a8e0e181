#pragma once
// The decoded mesh of one terrain cell: the patch surface and its skirt as
// one indexed triangle mesh with 16-bit indices. Made on a pipeline thread,
// drawn and released on the render thread.

#include "engine/render/Mesh.h"

#include <atomic>
#include <cstddef>
#include <memory>

class TerrainPatch {
public:
  using MeshType = IndexedTriangleMesh<unsigned short>;

  // Takes the mesh; null is allowed.
  explicit TerrainPatch(MeshType* mesh);
  ~TerrainPatch();
  TerrainPatch(const TerrainPatch&) = delete;
  TerrainPatch& operator=(const TerrainPatch&) = delete;

  void render(RenderManager* manager);
  // Index count / 3; 0 without a mesh.
  unsigned n_triangles() const;
  // Drops the GL objects, keeping the mesh's data for the next draw.
  void releaseGL();
  std::size_t main_memory_size() const;

  MeshType* mesh() const { return m_mesh.get(); }
  // Whether the mesh may hold GL objects: drawn since made or last released.
  // Any thread may ask; an owner on another thread then hands the patch to
  // the render thread for deletion.
  bool mayHoldGLObjects() const { return m_drawn.load(); }

private:
  std::unique_ptr<MeshType> m_mesh;
  std::atomic<bool> m_drawn{false};
};
