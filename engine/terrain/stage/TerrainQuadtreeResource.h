#pragma once
// What all nodes of one terrain share: the dataset, its geometry channel,
// the mapping from the surface's texture channels to dataset channels, the
// surface, and in 2D map mode the one flat patch every node draws under its
// own transform.
//
// Render thread only. Nodes hold a plain pointer; the terrain stage deletes
// the resource only after the tree.

#include "engine/geodata/georef/ChannelMapping.h"

#include <memory>
#include <string>
#include <vector>

class TerrainDatasetInterface;
class TerrainPatch;
class TerrainSurface;

class TerrainQuadtreeResource {
public:
  static constexpr unsigned MAX_NUM_CHANNELS = 2;
  static constexpr unsigned INVALID_CHANNEL_INDEX = 0xFFFFFFFFu;

  // Null for a null dataset or an empty name (silently), or when the dataset
  // lacks the geometry channel (with an error line).
  static TerrainQuadtreeResource* create(TerrainDatasetInterface* dataset, TerrainSurface* surface,
                                         const std::string& geometryChannel);
  ~TerrainQuadtreeResource();
  TerrainQuadtreeResource(const TerrainQuadtreeResource&) = delete;
  TerrainQuadtreeResource& operator=(const TerrainQuadtreeResource&) = delete;

  // Takes the surface and maps its channels to the dataset's anew.
  void updateShader(TerrainSurface* surface);
  // The first switch on builds the 2D patch; switching off keeps it.
  void enable2DMapMode(bool on);

  // Crown levels + 1 that a node at (x, y, level) holds for a channel.
  unsigned getLevelsAt(unsigned x, unsigned y, unsigned level, unsigned handle) const;
  unsigned getLevelsAt(unsigned x, unsigned y, unsigned level, const std::string& channel) const;

  TerrainDatasetInterface* dataset() const { return m_dataset; }
  TerrainSurface* surface() const { return m_surface; }
  unsigned geometryChannel() const { return m_geometryChannel; }
  bool is2DMapMode() const { return m_2DMapMode; }
  TerrainPatch* get2DPatch() const { return m_2DPatch.get(); }
  // The dataset channel of a handle, or INVALID_CHANNEL_INDEX.
  unsigned channelIndex(unsigned handle) const {
    return handle < m_channelIndices.size() ? m_channelIndices[handle] : INVALID_CHANNEL_INDEX;
  }
  // The handle of the surface's texture unit i, or INVALID_CHANNEL_INDEX.
  unsigned surfaceHandle(unsigned unit) const {
    return unit < m_surfaceHandles.size() ? m_surfaceHandles[unit] : INVALID_CHANNEL_INDEX;
  }
  const ChannelMapping& channelMapping() const { return *m_mapping; }

private:
  TerrainQuadtreeResource(TerrainDatasetInterface* dataset, unsigned geometryChannel);
  // False when the mapping has no room left for the surface's names.
  bool registerChannels(const TerrainSurface& surface);

  std::unique_ptr<TerrainPatch> m_2DPatch;
  bool m_2DMapMode = false;
  TerrainDatasetInterface* m_dataset;
  TerrainSurface* m_surface = nullptr;
  std::unique_ptr<ChannelMapping> m_mapping;
  std::vector<unsigned> m_channelIndices;
  std::vector<unsigned> m_surfaceHandles;
  unsigned m_geometryChannel;
};
