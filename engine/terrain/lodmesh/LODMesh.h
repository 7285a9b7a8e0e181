#pragma once
// The instance of one LOD-mesh node: textured triangle lists, each with its
// own texture (or none), decoded by LODMeshInstantiator.
//
// Built on a pipeline thread; drawn, uploaded and released (releaseGL) on
// the render thread only.

#include "engine/render/Mesh.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class TextureMap;

class LODMesh {
public:
  LODMesh(unsigned x, unsigned y, unsigned level);
  ~LODMesh();
  LODMesh(const LODMesh&) = delete;
  LODMesh& operator=(const LODMesh&) = delete;

  // Takes both; the texture may be null.
  void add(std::unique_ptr<Mesh<4>> mesh, std::unique_ptr<TextureMap> texture);

  // Each mesh with its texture bound (texture 0 without one), wrapping.
  void render(RenderManager* manager);
  // Deletes the GL buffers and textures; the data stays, so a later render
  // uploads again.
  void releaseGL();
  // Whether GL objects may exist: drawn since the last releaseGL.
  bool hasGLObjects() const { return m_drawn.load(); }

  unsigned count() const { return static_cast<unsigned>(m_meshes.size()); }
  Mesh<4>* mesh(unsigned i) const { return m_meshes[i].get(); }
  TextureMap* texture(unsigned i) const { return m_textures[i].get(); }
  // Bytes of the vertex arrays and of the textures' main-memory copies.
  std::size_t main_memory_size() const;

  unsigned x() const { return m_x; }
  unsigned y() const { return m_y; }
  unsigned level() const { return m_level; }

  // LOD meshes alive in the process.
  static int liveCount();

private:
  std::vector<std::unique_ptr<Mesh<4>>> m_meshes;
  std::vector<std::unique_ptr<TextureMap>> m_textures;
  unsigned m_x, m_y, m_level;
  std::atomic<bool> m_drawn{false};
};
