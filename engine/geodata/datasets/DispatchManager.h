#pragma once
// Finds the sub-dataset of a dispatch dataset that holds a cell.

class TerrainDatasetInterface;

class DispatchManager {
public:
  virtual ~DispatchManager() = default;
  // Throws std::runtime_error "Tried to use uninitialized DispatchDataset."
  // when there is none.
  virtual TerrainDatasetInterface* getBaseDataset() = 0;
  // The first sub-dataset, by descending priority, that has the node
  // (x, y, level + levelOffset) in the channel; null when none has.
  virtual TerrainDatasetInterface* getDataset(unsigned& x, unsigned& y, unsigned& level,
                                              unsigned levelOffset, unsigned channel) = 0;
};
