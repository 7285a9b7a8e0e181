#pragma once
// A culling visitor bound to one terrain dataset: it knows the dataset's
// georeference and chooses how many crown levels a node's request carries.
// Render thread only.

#include "engine/terrain/lod/FrustumQuadtreeVisitor.h"

class GeoRefFactory;
class TerrainDatasetInterface;

class DatasetCullingVisitor : public FrustumQuadtreeVisitor {
public:
  explicit DatasetCullingVisitor(unsigned maxLevels) : FrustumQuadtreeVisitor(maxLevels) {}

  // Keeps the dataset (not owned) and its georeference.
  void setDataset(TerrainDatasetInterface* dataset);
  TerrainDatasetInterface* dataset() const { return m_dataset; }
  GeoRefFactory* geoRefFactory() const { return m_geoRefFactory; }

  // The number of finer levels below the node at which one sample no longer
  // exceeds the pixel error at this distance, at most 32; 0xFFFFFFFF for a
  // distance of 0 or less.
  unsigned select_crown_level(unsigned x, unsigned y, unsigned level, float distance) const;

protected:
  TerrainDatasetInterface* m_dataset = nullptr;
  GeoRefFactory* m_geoRefFactory = nullptr;
};
