#pragma once
// One cell of a terrain dataset in the terrain quadtree. It holds the cell's
// decoded patch and texture maps at one or more crown levels (slot k: crown
// offset k, each one level finer), requests and releases them through the
// dataset as the level-of-detail visitor asks, and makes its bounding box
// and render transform on first use.
//
// Render thread only. A slot is written by a pipeline thread after the
// dataset accepted the request, usually by the dataset's next
// synchronisation but later when that ran out of time; the node reads its
// slots whenever it draws, which the slots' publication makes safe. Slot
// arrays are made anew only when no request can still write into them.
// Instances in slots belong to the dataset's cache.

#include "engine/geodata/pipeline/InstanceSlot.h"
#include "engine/render/BVHex.h"
#include "engine/terrain/lod/QuadtreeNode.h"
#include "engine/terrain/stage/TerrainQuadtreeResource.h"

#include <memory>
#include <vector>

class TerrainPatch;
class TextureMap;
class Transform;

class TerrainQuadtreeNode : public QuadtreeNode {
public:
  TerrainQuadtreeNode(unsigned x, unsigned y, unsigned level, TerrainQuadtreeResource* resource);
  // Gives every instance back to the dataset.
  ~TerrainQuadtreeNode() override;

  const BVHex& getBV() override;
  bool hasBV() const override { return m_renderSpace != NoRenderSpace; }
  float getResolution() const override;
  bool isComplete() const override;
  bool is_viable_leaf() override;
  bool allocate_child(unsigned c) override;
  bool provides_child(unsigned c) override;
  bool provides_children() override;
  bool provides_child_meta_data() override;
  virtual const std::vector<TextureMap*>& getActiveTextures() const { return m_activeTextures; }

  // The finest crown level wanted; the drawn level follows it down at once.
  void requestCrownOffset(unsigned n);
  unsigned requestedCrownOffset() const { return m_requestedCrownOffset; }
  unsigned drawnCrownOffset() const { return m_drawnCrownOffset; }
  // Each returns true when no request had to be issued.
  bool requestPatch(float priority, bool asynchronous);
  bool requestTextureMaps(float priority, bool asynchronous);
  void releaseTextureMaps();
  // GL objects only; the instances stay.
  void releaseGLResources();
  void recursiveReleaseGLResources();
  // Every instance back to the dataset, and the transform.
  void releaseAll();

  bool hasPatch() const;
  // Only when hasPatch(): the finest patch there is up to the requested
  // crown offset.
  TerrainPatch* getPatch() const;
  bool hasTextureMaps() const;
  // Binds the surface's channels to texture units 0, 1, ... and keeps them as
  // the active textures.
  void bindTextures(RenderManager* manager) const;
  float reportProgress() const { return 1.0f; }

  // Makes box and transform for the current render space.
  bool request_transform();
  Transform* getTransform() const { return m_transform.get(); }

  void setDiscarded(bool discarded) { m_discarded = discarded; }
  bool isDiscarded() const { return m_discarded; }
  bool uses2DPatch() const { return m_uses2DPatch; }

  // Slot counts, for diagnostics and tests.
  unsigned geometryLevels() const { return static_cast<unsigned>(m_patches.size()); }
  unsigned textureLevels(unsigned handle) const {
    return handle < TerrainQuadtreeResource::MAX_NUM_CHANNELS
               ? static_cast<unsigned>(m_textures[handle].slots.size())
               : 0;
  }
  // How many slots from 0 on are filled.
  unsigned filledPatchSlots() const { return leadingFilled(m_patches); }
  unsigned filledTextureSlots(unsigned handle) const {
    return handle < TerrainQuadtreeResource::MAX_NUM_CHANNELS
               ? leadingFilled(m_textures[handle].slots)
               : 0;
  }

private:
  static constexpr unsigned char NoRenderSpace = 255;

  // The slots of one texture channel handle, with the dataset channel they
  // were requested from: a surface change may point the handle elsewhere.
  struct TextureSlots {
    std::vector<InstanceSlot> slots;
    unsigned channel = TerrainQuadtreeResource::INVALID_CHANNEL_INDEX;
  };

  static unsigned leadingFilled(const std::vector<InstanceSlot>& slots);
  void releaseTextureSlots(TextureSlots& textures, unsigned from);
  void releasePatchSlots(unsigned from);

  BVHex m_box;
  unsigned char m_renderSpace = NoRenderSpace;
  TerrainQuadtreeResource* m_resource;
  TextureSlots m_textures[TerrainQuadtreeResource::MAX_NUM_CHANNELS];
  std::vector<InstanceSlot> m_patches; // TerrainPatch*
  unsigned m_requestedCrownOffset = 0;
  mutable std::vector<TextureMap*> m_activeTextures;
  bool m_discarded = false;
  mutable unsigned m_drawnCrownOffset = 0;
  bool m_uses2DPatch = false;
  std::unique_ptr<Transform> m_transform;
};
