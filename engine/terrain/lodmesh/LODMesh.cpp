/*
 * Holds meshes and textures in two parallel vectors, where index i pairs a mesh with its texture
 * or null. Rendering walks the pairs in order, and the memory sum and the GL release go over the
 * same vectors. A flag raised by rendering and cleared by releasing records whether GL objects may
 * exist.
 */
#include "engine/terrain/lodmesh/LODMesh.h"

#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/texture/TextureMap.h"

namespace {
std::atomic<int> s_live{0};
}

LODMesh::LODMesh(unsigned x, unsigned y, unsigned level) : m_x(x), m_y(y), m_level(level) {
  ++s_live;
}

LODMesh::~LODMesh() { --s_live; }

int LODMesh::liveCount() { return s_live.load(); }

void LODMesh::add(std::unique_ptr<Mesh<4>> mesh, std::unique_ptr<TextureMap> texture) {
  m_meshes.push_back(std::move(mesh));
  m_textures.push_back(std::move(texture));
}

void LODMesh::render(RenderManager* manager) {
  // Raised before the first draw, so it is already set when GL objects start to appear.
  m_drawn = true;
  for (std::size_t i = 0; i < m_meshes.size(); ++i) {
    auto& gl = korvaneGL::gl();
    if (m_textures[i])
      m_textures[i]->bind();
    else
      gl.BindTexture(GL_TEXTURE_2D, 0);
    // Wrap modes belong to the bound texture, so they are set after each bind.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    m_meshes[i]->render(manager);
  }
}

void LODMesh::releaseGL() {
  for (auto& mesh : m_meshes)
    mesh->releaseGL();
  for (auto& texture : m_textures)
    if (texture)
      texture->releaseTexture();
  m_drawn = false;
}

std::size_t LODMesh::main_memory_size() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < m_meshes.size(); ++i) {
    bytes += m_meshes[i]->main_memory_size();
    if (m_textures[i])
      bytes += m_textures[i]->main_memory_size();
  }
  return bytes;
}
