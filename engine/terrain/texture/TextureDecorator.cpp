/*
 * Turns a trailer's type number into a decorator object, and tears a tile's decorators down in
 * reverse order.
 */
#include "engine/terrain/texture/TextureDecorator.h"

#include "engine/terrain/texture/RefMeshAndTexture.h"

std::shared_ptr<TextureDecorator> TextureDecorator::create(const void* data, long length,
                                                           unsigned type, unsigned depth) {
  if (type == REF_MESH_AND_TEXTURE)
    return std::make_shared<RefMeshAndTexture>(data, length, depth);
  return nullptr;
}

DecoratedTexture::~DecoratedTexture() {
  // A vector's own destructor promises no order, hence the loop.
  while (!m_decorators.empty())
    m_decorators.pop_back();
}
