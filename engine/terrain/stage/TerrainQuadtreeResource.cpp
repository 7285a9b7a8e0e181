/*
 * Leads from a surface's texture units to dataset channels in two steps: m_surfaceHandles turns a
 * unit into a handle, and m_channelIndices turns the handle into a dataset channel index.
 * updateShader rebuilds both tables for each surface but keeps the mapping of names to handles
 * while it has room. Nodes file their textures by handle and compare the index to notice a change.
 * For 2D maps the resource also builds one flat grid.
 */
#include "engine/terrain/stage/TerrainQuadtreeResource.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/terrain/stage/TerrainSurface.h"

#include <stdexcept>

TerrainQuadtreeResource* TerrainQuadtreeResource::create(TerrainDatasetInterface* dataset,
                                                         TerrainSurface* surface,
                                                         const std::string& geometryChannel) {
  if (!dataset || geometryChannel.empty())
    return nullptr;
  const int channel = dataset->getChannelIndex(geometryChannel);
  if (channel < 0) {
    LOG_ERROR("Channel " << geometryChannel << " not found!");
    return nullptr;
  }
  auto* resource = new TerrainQuadtreeResource(dataset, static_cast<unsigned>(channel));
  resource->updateShader(surface);
  return resource;
}

TerrainQuadtreeResource::TerrainQuadtreeResource(TerrainDatasetInterface* dataset,
                                                 unsigned geometryChannel)
    : m_dataset(dataset), m_mapping(std::make_unique<ChannelMapping>(MAX_NUM_CHANNELS)),
      m_channelIndices(MAX_NUM_CHANNELS, INVALID_CHANNEL_INDEX),
      m_geometryChannel(geometryChannel) {}

TerrainQuadtreeResource::~TerrainQuadtreeResource() {
  // Frees GL objects, so the GL context must still be there.
  if (m_2DPatch)
    m_2DPatch->releaseGL();
}

bool TerrainQuadtreeResource::registerChannels(const TerrainSurface& surface) {
  const unsigned count = surface.getTextureChannelCount();
  m_surfaceHandles.assign(count, INVALID_CHANNEL_INDEX);
  try {
    // When a name finds no room, the units before it keep their handles and the rest stay
    // INVALID_CHANNEL_INDEX.
    for (unsigned i = 0; i < count; ++i)
      m_surfaceHandles[i] = m_mapping->getChannelHandle(surface.getTextureChannelName(i), true);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void TerrainQuadtreeResource::updateShader(TerrainSurface* surface) {
  m_surface = surface;
  // Cleared before the early return: without a surface every handle reads as invalid, and nodes
  // give their textures back at their next requestTextureMaps.
  m_channelIndices.assign(MAX_NUM_CHANNELS, INVALID_CHANNEL_INDEX);
  m_surfaceHandles.clear();
  if (!surface || surface->getTextureChannelCount() == 0)
    return;
  if (!registerChannels(*surface)) {
    // Every handle is taken by channels of earlier surfaces. Nodes remember
    // which dataset channel each of their texture arrays came from, so the
    // handles may be dealt out afresh.
    m_mapping = std::make_unique<ChannelMapping>(MAX_NUM_CHANNELS);
    if (!registerChannels(*surface))
      LOG_ERROR("The surface shows more than " << MAX_NUM_CHANNELS << " texture channels.");
  }
  for (unsigned i = 0; i < m_surfaceHandles.size(); ++i) {
    const std::string name = surface->getTextureChannelName(i);
    const int index = m_dataset->getChannelIndex(name);
    const unsigned handle = m_surfaceHandles[i];
    // The handle of an absent channel stays invalid, so nodes neither request it nor wait for it
    // to be complete.
    if (index < 0)
      LOG_ERROR("Channel " << name << " not found!");
    else if (handle < MAX_NUM_CHANNELS)
      m_channelIndices[handle] = static_cast<unsigned>(index);
  }
}

void TerrainQuadtreeResource::enable2DMapMode(bool on) {
  m_2DMapMode = on;
  if (!on || m_2DPatch)
    return;
  // A unit grid, drawn under each node's own transform.
  auto* mesh = new TerrainPatch::MeshType();
  // 9 by 9 vertices make 81; the 8 by 8 cells of two triangles each need 8 * 8 * 6 = 384 indices.
  mesh->initVertices(81, false, false, false);
  for (unsigned i = 0; i <= 8; ++i)
    for (unsigned j = 0; j <= 8; ++j)
      mesh->setPosition(9 * i + j, Vector3<float>(0.125f * i, -0.125f * j, 0));
  mesh->initIndices(384);
  unsigned n = 0;
  for (unsigned i = 1; i <= 8; ++i) {
    for (unsigned j = 1; j <= 8; ++j) {
      const auto at = [](unsigned a, unsigned b) { return static_cast<unsigned short>(9 * a + b); };
      // The first cell gives triangles 0, 9, 1 and 1, 9, 10. They share the diagonal from 1 to 9
      // and turn the same way, which any change of order must keep.
      mesh->setIndex(n++, at(i - 1, j - 1));
      mesh->setIndex(n++, at(i, j - 1));
      mesh->setIndex(n++, at(i - 1, j));
      mesh->setIndex(n++, at(i - 1, j));
      mesh->setIndex(n++, at(i, j - 1));
      mesh->setIndex(n++, at(i, j));
    }
  }
  m_2DPatch = std::make_unique<TerrainPatch>(mesh);
}

unsigned TerrainQuadtreeResource::getLevelsAt(unsigned x, unsigned y, unsigned level,
                                              unsigned handle) const {
  try {
    return getLevelsAt(x, y, level, m_mapping->getChannelName(handle));
  } catch (const std::runtime_error&) {
    return 1; // an unregistered handle holds no crown levels
  }
}

unsigned TerrainQuadtreeResource::getLevelsAt(unsigned x, unsigned y, unsigned level,
                                              const std::string& channel) const {
  // One slot more than there are crown levels, for the base level in slot 0: 2 crown levels give
  // slots 0, 1 and 2.
  return m_dataset->crown_levels(x, y, level, channel) + 1;
}
