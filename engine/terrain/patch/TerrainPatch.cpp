/*
 * Forwards drawing, release and size queries to the owned mesh, and does nothing or answers 0
 * without one.
 */
#include "engine/terrain/patch/TerrainPatch.h"

TerrainPatch::TerrainPatch(MeshType* mesh) : m_mesh(mesh) {}

TerrainPatch::~TerrainPatch() = default;

void TerrainPatch::render(RenderManager* manager) {
  if (!m_mesh)
    return;
  // Set before drawing, so the flag is up before GL objects can appear.
  m_drawn = true;
  m_mesh->render(manager);
}

unsigned TerrainPatch::n_triangles() const { return m_mesh ? m_mesh->indexCount() / 3 : 0; }

void TerrainPatch::releaseGL() {
  if (!m_mesh)
    return;
  m_mesh->indexArray().reset();
  m_mesh->releaseGL();
  m_drawn = false;
}

std::size_t TerrainPatch::main_memory_size() const {
  return m_mesh ? m_mesh->main_memory_size() : 0;
}
