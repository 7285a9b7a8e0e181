#pragma once
// A quadtree dataset the terrain stage can draw: besides its channels it
// answers every cell's bounding box and node transform.

#include "engine/geodata/datasets/GeoReferencedDatasetInterface.h"

class BBFactory;

class TerrainDatasetInterface : public virtual GeoReferencedDatasetInterface {
public:
  ~TerrainDatasetInterface() override = default;

  // Null while the dataset has none (closed).
  virtual BBFactory* getBBFactory() const = 0;
  // Whether the cell's bounding-box data is there; asks for it when not.
  virtual bool metaDataCompleted(unsigned x, unsigned y, unsigned level) = 0;
};
