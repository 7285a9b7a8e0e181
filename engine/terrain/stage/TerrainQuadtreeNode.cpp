/*
 * Fills a cell from coarse to fine, one crown level at a time, and draws with the finest level
 * that has arrived and is wanted. The request methods ask for the first empty slot or hand back
 * surplus ones; getPatch and bindTextures read the same slots, so drawing goes on with coarse data
 * while finer data is under way. m_requestedCrownOffset steers both sides. The box and transform
 * are made together by request_transform, and getBV has them made again when the render space
 * changes.
 */
#include "engine/terrain/stage/TerrainQuadtreeNode.h"

#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GLSLTransform.h"
#include "engine/geodata/geo/NodeTransform.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/render/GLCallbacks.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

TextureMap* asTexture(const InstanceSlot& slot) { return slot.as<TextureMap>(); }
TerrainPatch* asPatch(const InstanceSlot& slot) { return slot.as<TerrainPatch>(); }

} // namespace

TerrainQuadtreeNode::TerrainQuadtreeNode(unsigned x, unsigned y, unsigned level,
                                         TerrainQuadtreeResource* resource)
    : QuadtreeNode(x, y, level), m_resource(resource) {
  m_patches = std::vector<InstanceSlot>(resource->getLevelsAt(x, y, level, "geometry"));
  for (unsigned h = 0; h < TerrainQuadtreeResource::MAX_NUM_CHANNELS; ++h) {
    const unsigned channel = resource->channelIndex(h);
    if (channel == TerrainQuadtreeResource::INVALID_CHANNEL_INDEX)
      continue;
    m_textures[h].channel = channel;
    m_textures[h].slots = std::vector<InstanceSlot>(resource->getLevelsAt(x, y, level, h));
  }
}

// GL objects are found through the slots, which releaseAll empties, so the GL pass has to come
// first.
TerrainQuadtreeNode::~TerrainQuadtreeNode() {
  releaseGLResources();
  releaseAll();
}

// Stops at the first empty slot: with slots 0 and 2 filled the result is 1, and slot 2 does not
// count until slot 1 has arrived.
unsigned TerrainQuadtreeNode::leadingFilled(const std::vector<InstanceSlot>& slots) {
  unsigned filled = 0;
  while (filled < slots.size() && slots[filled].load())
    ++filled;
  return filled;
}

// ---------------------------------------------------------------- children

bool TerrainQuadtreeNode::provides_children() {
  return m_resource->dataset()->hasChildren(m_resource->geometryChannel(), x(), y(), level());
}

bool TerrainQuadtreeNode::provides_child(unsigned c) {
  const GeoRefFactory* factory = m_resource->dataset()->getGeoRefFactory();
  return factory && factory->isInsideDomain(childX(x(), c), childY(y(), c), level() + 1, true);
}

bool TerrainQuadtreeNode::provides_child_meta_data() {
  TerrainDatasetInterface* dataset = m_resource->dataset();
  for (unsigned c = 0; c < 4; ++c)
    if (!dataset->metaDataCompleted(childX(x(), c), childY(y(), c), level() + 1))
      return false;
  return true;
}

bool TerrainQuadtreeNode::is_viable_leaf() {
  const GeoRefFactory* factory = m_resource->dataset()->getGeoRefFactory();
  return !m_discarded && factory && level() >= factory->min_level() &&
         factory->isInsideDomain(x(), y(), level(), false);
}

bool TerrainQuadtreeNode::allocate_child(unsigned c) {
  setChild(c, new TerrainQuadtreeNode(childX(x(), c), childY(y(), c), level() + 1, m_resource));
  return true;
}

// ---------------------------------------------------------------- geometry

float TerrainQuadtreeNode::getResolution() const {
  const GeoRefFactory* factory = m_resource->dataset()->getGeoRefFactory();
  if (!factory)
    return 0;
  const Vector3<float> scale = factory->getProjectedScale(x(), y(), level());
  return std::max(std::fabs(scale.x), std::fabs(scale.y));
}

const BVHex& TerrainQuadtreeNode::getBV() {
  const GeoRefFactory* factory = m_resource->dataset()->getGeoRefFactory();
  // A fresh node holds NoRenderSpace, which differs too, so the first call builds the box. The old
  // transform has to go first, because request_transform returns early while there is one.
  if (factory && m_renderSpace != factory->getRenderSpace().getRenderSpace()) {
    // Box and transform belong to one render space.
    m_transform.reset();
    request_transform();
  }
  return m_box;
}

// Returns true only when the transform was there already; the call that makes it returns false, as
// does one without a factory.
bool TerrainQuadtreeNode::request_transform() {
  if (m_transform)
    return true;
  TerrainDatasetInterface* dataset = m_resource->dataset();
  const GeoRefFactory* factory = dataset->getGeoRefFactory();
  BBFactory* boxes = dataset->getBBFactory();
  if (!factory || !boxes)
    return false;

  Vector3<float> corners[8];
  Transform* transform = nullptr;
  boxes->create_bounding_box_and_transform(x(), y(), level(), 0, corners, &transform);
  m_transform.reset(transform);

  if (m_resource->is2DMapMode()) {
    // A 20 m shell around the sphere: the flat map has no heights.
    const double radius = trDatum::wgs84().getRadius();
    // Corners 0 to 3 move to 10 m above the radius and 4 to 7 to 10 m below, each along its own
    // direction: corner 0 at radius + 500 is scaled by (radius + 10) / (radius + 500). A corner at
    // the centre has no direction and stays zero, which avoids dividing by zero.
    for (int i = 0; i < 8; ++i) {
      const float length = corners[i].length();
      const double shell = i < 4 ? radius + 10 : radius - 10;
      corners[i] = length > 0 ? Vector3<float>(Vector3<double>(corners[i]) * (shell / length))
                              : Vector3<float>(0, 0, 0);
    }
    if (auto* curved = dynamic_cast<CurvedGLSLTransform*>(transform))
      curved->setElevationOffset(0);
  }
  m_box = BVHex(corners);
  m_renderSpace = static_cast<unsigned char>(factory->getRenderSpace().getRenderSpace());
  return false;
}

// ---------------------------------------------------------------- patches

void TerrainQuadtreeNode::requestCrownOffset(unsigned n) {
  m_requestedCrownOffset = n;
  // Only lowers the drawn level: from 2, a request for 1 gives 1, while a request for 3 leaves 2
  // until getPatch or bindTextures hands out a finer slot.
  m_drawnCrownOffset = std::min(m_drawnCrownOffset, n);
}

void TerrainQuadtreeNode::releasePatchSlots(unsigned from) {
  TerrainDatasetInterface* dataset = m_resource->dataset();
  // The test comes before the decrement, so the last index visited is the lower bound itself, even
  // when that is 0: 4 slots from 2 on visits 3, then 2.
  for (unsigned i = static_cast<unsigned>(m_patches.size()); i-- > from;) {
    TerrainPatch* patch = asPatch(m_patches[i]);
    if (!patch)
      continue;
    // Has to precede the hand-back, after which this node has no claim on the patch.
    patch->releaseGL();
    dataset->releaseInstance(m_resource->geometryChannel(), x(), y(), level(), patch);
    m_patches[i] = nullptr;
  }
}

bool TerrainQuadtreeNode::requestPatch(float priority, bool asynchronous) {
  if (m_resource->is2DMapMode() && m_resource->get2DPatch()) {
    // Nothing in this class clears the flag, so the node stays with the shared patch for life;
    // leaving 2D mode takes a new tree.
    m_uses2DPatch = true;
    return true;
  }
  const unsigned n = static_cast<unsigned>(m_patches.size());
  const unsigned k = leadingFilled(m_patches);
  // 64 bits wide, so that r + 1 below cannot wrap to 0 for the largest unsigned offset, which
  // would give back every slot.
  const std::uint64_t r = m_requestedCrownOffset;
  // With 3 slots and offset 1, slot 0 is requested on each call until it is filled, then slot 1;
  // at k = 2 nothing is requested and the result is true.
  if (k < n && k <= r) {
    // Delivery writes through this address later, so m_patches must not be resized or destroyed
    // while a request is pending.
    m_resource->dataset()->getInstance(m_resource->geometryChannel(), x(), y(), level(), k,
                                       &m_patches[k], priority, asynchronous);
    return false;
  }
  // Finer levels than wanted go back, finest first.
  if (k > r + 1)
    releasePatchSlots(static_cast<unsigned>(r + 1));
  return true;
}

bool TerrainQuadtreeNode::hasPatch() const {
  if (m_uses2DPatch && m_resource->get2DPatch())
    return true;
  return !m_patches.empty() && m_patches[0];
}

TerrainPatch* TerrainQuadtreeNode::getPatch() const {
  if (m_uses2DPatch)
    return m_resource->get2DPatch();
  const unsigned k = leadingFilled(m_patches);
  if (k == 0)
    return nullptr;
  // The finest level that has arrived, but no finer than wanted: 3 filled slots and offset 1 give
  // slot 1. k is at least 1 here, so k - 1 cannot wrap.
  const unsigned i = std::min(k - 1, m_requestedCrownOffset);
  m_drawnCrownOffset = std::max(m_drawnCrownOffset, i);
  return asPatch(m_patches[i]);
}

// ---------------------------------------------------------------- textures

void TerrainQuadtreeNode::releaseTextureSlots(TextureSlots& textures, unsigned from) {
  TerrainDatasetInterface* dataset = m_resource->dataset();
  for (unsigned i = static_cast<unsigned>(textures.slots.size()); i-- > from;) {
    TextureMap* texture = asTexture(textures.slots[i]);
    if (!texture)
      continue;
    texture->releaseTexture();
    // Uses the channel noted with the slots, not the handle's present one: after a surface change
    // the two differ, and the instance must go back to where it was requested.
    dataset->releaseInstance(textures.channel, x(), y(), level(), texture);
    textures.slots[i] = nullptr;
  }
}

// Each handle advances by at most one slot per call, whatever the state of the other. True means
// that no handle had a request to make.
bool TerrainQuadtreeNode::requestTextureMaps(float priority, bool asynchronous) {
  bool noRequest = true;
  TerrainDatasetInterface* dataset = m_resource->dataset();
  for (unsigned h = 0; h < TerrainQuadtreeResource::MAX_NUM_CHANNELS; ++h) {
    const unsigned channel = m_resource->channelIndex(h);
    TextureSlots& textures = m_textures[h];
    if (textures.channel != channel) {
      // The handle now shows another channel: what came from the old one
      // goes back to it.
      releaseTextureSlots(textures, 0);
      textures.channel = channel;
      textures.slots.clear();
    }
    if (channel == TerrainQuadtreeResource::INVALID_CHANNEL_INDEX)
      continue;
    if (textures.slots.empty())
      textures.slots = std::vector<InstanceSlot>(m_resource->getLevelsAt(x(), y(), level(), h));

    const unsigned n = static_cast<unsigned>(textures.slots.size());
    const unsigned k = leadingFilled(textures.slots);
    const std::uint64_t r = m_requestedCrownOffset;
    if (k < n && k <= r) {
      dataset->getInstance(channel, x(), y(), level(), k, &textures.slots[k], priority,
                           asynchronous);
      noRequest = false;
      continue;
    }
    // With offset 0 and 3 filled slots, slots 2 and 1 go back and slot 0 stays.
    if (k > r + 1)
      releaseTextureSlots(textures, static_cast<unsigned>(r + 1));
  }
  return noRequest;
}

// Handles without a dataset channel are passed over, so a surface without textures counts as
// complete. For the others slot 0 suffices; finer levels may still be missing.
bool TerrainQuadtreeNode::hasTextureMaps() const {
  for (unsigned h = 0; h < TerrainQuadtreeResource::MAX_NUM_CHANNELS; ++h) {
    const unsigned channel = m_resource->channelIndex(h);
    if (channel == TerrainQuadtreeResource::INVALID_CHANNEL_INDEX)
      continue;
    const TextureSlots& textures = m_textures[h];
    if (textures.channel != channel || textures.slots.empty() || !textures.slots[0])
      return false;
  }
  return true;
}

void TerrainQuadtreeNode::bindTextures(RenderManager* manager) const {
  // Filled in place: drawing allocates nothing per frame once the vector
  // has its size.
  m_activeTextures.clear();
  if (const TerrainSurface* surface = m_resource->surface()) {
    const unsigned count = surface->getTextureChannelCount();
    for (unsigned i = 0; i < count; ++i) {
      const unsigned handle = m_resource->surfaceHandle(i);
      TextureMap* chosen = nullptr;
      // The last test rejects slots still filled from the channel shown before a surface change.
      // They would show the wrong image, and stay until the next requestTextureMaps gives them
      // back.
      if (handle < TerrainQuadtreeResource::MAX_NUM_CHANNELS &&
          m_resource->channelIndex(handle) != TerrainQuadtreeResource::INVALID_CHANNEL_INDEX &&
          m_textures[handle].channel == m_resource->channelIndex(handle)) {
        const std::vector<InstanceSlot>& slots = m_textures[handle].slots;
        const unsigned k = leadingFilled(slots);
        if (k > 0) {
          const unsigned j = std::min(k - 1, m_requestedCrownOffset);
          chosen = asTexture(slots[j]);
          m_drawnCrownOffset = std::max(m_drawnCrownOffset, j);
        }
      }
      // A missing texture is entered as null, because position i in the list stands for texture
      // unit i.
      m_activeTextures.push_back(chosen);
    }
  }
  MultiTexture::bind(manager, m_activeTextures);
}

void TerrainQuadtreeNode::releaseTextureMaps() {
  for (TextureSlots& textures : m_textures)
    releaseTextureSlots(textures, 0);
}

// ---------------------------------------------------------------- release

bool TerrainQuadtreeNode::isComplete() const { return hasPatch() && hasTextureMaps(); }

void TerrainQuadtreeNode::releaseGLResources() {
  for (TextureSlots& textures : m_textures)
    for (const InstanceSlot& slot : textures.slots)
      if (TextureMap* texture = asTexture(slot))
        texture->releaseTexture();
  for (const InstanceSlot& slot : m_patches)
    if (TerrainPatch* patch = asPatch(slot))
      patch->releaseGL();
  // Texture and patch deletions queued by other threads.
  if (TerrainDatasetInterface* dataset = m_resource->dataset())
    dataset->pipelineContext().glCallbacks().executeAll();
}

void TerrainQuadtreeNode::recursiveReleaseGLResources() {
  for (unsigned c = 0; c < 4; ++c)
    if (auto* node = static_cast<TerrainQuadtreeNode*>(child(c)))
      node->recursiveReleaseGLResources();
  releaseGLResources();
}

void TerrainQuadtreeNode::releaseAll() {
  releasePatchSlots(0);
  releaseTextureMaps();
  m_transform.reset();
  // Makes hasBV false again, and the next getBV sees a different render space and builds box and
  // transform anew. The slot arrays keep their length, so the node can be filled again.
  m_renderSpace = NoRenderSpace;
}
