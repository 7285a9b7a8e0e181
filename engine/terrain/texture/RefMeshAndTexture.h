#pragma once
// Decoration type 3: a face set over the patch's vertices, drawn with its
// own texture exactly where the terrain surface it references was drawn
// (depth test GL_EQUAL). The data is the face set followed directly by a
// texture blob; both are read in place from the tile's blob, which lives
// as long as the tile's instance.

#include "engine/terrain/texture/ReferencedFaceSet.h"
#include "engine/terrain/texture/TextureDecorator.h"

#include <cstdint>
#include <memory>

class TextureMapInstantiator;

class RefMeshAndTexture : public TextureDecorator {
public:
  // Throws std::runtime_error when the face set is malformed. `depth` as
  // for TextureDecorator::create: the embedded texture lies that deep.
  RefMeshAndTexture(const void* data, long length, unsigned depth = 1);
  ~RefMeshAndTexture() override;

  void render(TerrainPatch* patch, const RenderingOptions& options,
              RenderManager& manager) override;
  unsigned reportMemoryConsumption() const override;
  void needTexture() override;
  void create_instance(unsigned x, unsigned y, unsigned level) override;
  void prepare_instantiation(unsigned x, unsigned y, unsigned level, float priority) override;
  void delete_instance() override;
  void releaseGL() override;
  CallbackList createDeleteCallbacks() override;

  const ReferencedFaceSetTexCoords16& faceSet() const { return m_faceSet; }
  TextureMapInstantiator& texture() const { return *m_texture; }
  const unsigned char* textureData() const { return m_textureData; }
  std::uint32_t textureLength() const { return m_textureLength; }

private:
  std::unique_ptr<TextureMapInstantiator> m_texture;
  ReferencedFaceSetTexCoords16 m_faceSet;
  const unsigned char* m_textureData = nullptr;
  std::uint32_t m_textureLength = 0;
};
