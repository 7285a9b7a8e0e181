/*
 * Splits one blob into a face set and the texture that follows it, and draws the two together over
 * a terrain patch. The constructor parses the face set and only notes where the texture bytes
 * start; create_instance and prepare_instantiation pass them on later, so the blob must still be
 * alive then. On the render thread releaseGL drops arrays and texture together, while
 * createDeleteCallbacks covers the face set's arrays alone and the texture goes through
 * delete_instance.
 */
#include "engine/terrain/texture/RefMeshAndTexture.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream.hpp>

#include <algorithm>
#include <ios>

RefMeshAndTexture::RefMeshAndTexture(const void* data, long length, unsigned depth)
    : m_texture(std::make_unique<TextureMapInstantiator>(depth)) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  // In place: the rest of the blob, nested decorations included, is no
  // business of the face set and is not copied for it.
  using InPlace = boost::iostreams::stream<boost::iostreams::array_source>;
  binarystream::IStreamWrapper in(new InPlace(reinterpret_cast<const char*>(bytes), size));
  m_faceSet.load(in);
  const std::streamoff position = in.getStream().rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  // Where the face set ends, the texture begins: 3 vertices and 3 indices take 4 + 4 + 6 + 12 + 4
  // + 6 = 36 bytes, so a blob of 100 leaves 64. If the position cannot be told, everything counts
  // as read and the texture part is empty.
  const std::size_t read = std::min(position < 0 ? size : static_cast<std::size_t>(position), size);
  m_textureData = bytes + read;
  m_textureLength = static_cast<std::uint32_t>(size - read);
}

RefMeshAndTexture::~RefMeshAndTexture() = default;

void RefMeshAndTexture::render(TerrainPatch* patch, const RenderingOptions& options,
                               RenderManager& manager) {
  manager.setUniform("manualTexCoords", 1);
  // Only fragments at exactly the stored depth pass, so the terrain must be drawn first.
  // Afterwards GL_LEQUAL is set outright, not the function that was active before.
  korvaneGL::gl().DepthFunc(GL_EQUAL);
  manager.activateTextureUnit(0);
  m_texture->bind();
  m_faceSet.render(patch, options, manager);
  korvaneGL::gl().DepthFunc(GL_LEQUAL);
  manager.setUniform("manualTexCoords", 0);
}

unsigned RefMeshAndTexture::reportMemoryConsumption() const {
  return m_texture->reportMemoryConsumption() +
         static_cast<unsigned>(m_faceSet.referenceBytes() + m_faceSet.indexBytes() +
                               2 * m_faceSet.vertexBytes());
}

void RefMeshAndTexture::needTexture() { m_texture->needTexture(); }

void RefMeshAndTexture::create_instance(unsigned x, unsigned y, unsigned level) {
  m_texture->create_instance(x, y, level, m_textureData, m_textureLength);
}

void RefMeshAndTexture::prepare_instantiation(unsigned x, unsigned y, unsigned level,
                                              float priority) {
  m_texture->prepare_instantiation(x, y, level, m_textureData, m_textureLength, priority);
}

void RefMeshAndTexture::delete_instance() {
  m_texture->delete_instance();
  m_texture->setInstance(nullptr);
}

void RefMeshAndTexture::releaseGL() {
  m_faceSet.releaseGL();
  m_texture->releaseTexture();
}

CallbackList RefMeshAndTexture::createDeleteCallbacks() { return m_faceSet.createDeleteCallbacks(); }
