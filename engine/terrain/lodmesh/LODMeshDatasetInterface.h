#pragma once
// A quadtree dataset of LOD meshes: its channel "lod_meshes" plus the extent
// of every node, which the LOD-mesh nodes and visitors read.

#include "engine/geodata/datasets/GeoReferencedDatasetInterface.h"

class LODMeshBBStore;

class LODMeshDatasetInterface : public virtual GeoReferencedDatasetInterface {
public:
  ~LODMeshDatasetInterface() override = default;

  // Read-only after the dataset opened; render thread.
  virtual LODMeshBBStore* getBBStore() = 0;
};
