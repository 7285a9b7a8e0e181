#pragma once
// The terrain of a streamed collection: the networked dataset over the
// terrain dataset, with the bounding-box factory of its geometry channel
// read from the collection's bounding-box file (named by the process-wide
// INI value "DATASET_BBNAME", which the collection manager sets).

#include "engine/streaming/datasets/NetworkGeoReferencedDataset.h"
#include "engine/terrain/dataset/TerrainDataset.h"

#include <memory>

class AABBFactory;

namespace korvaneNet {

class NetworkTerrainDataset : public NetworkGeoReferencedDataset<TerrainDataset> {
public:
  explicit NetworkTerrainDataset(PipelineContext* context = nullptr);
  ~NetworkTerrainDataset() override;

  // The base set-up, the index trees, then the bounding boxes; a failure of
  // the last closes the dataset again.
  bool init() override;
  // Destroys the bounding-box factory first: it refers to the georeference.
  void close() override;

  BBFactory* getBBFactory() const override;
  bool init_bb_factory();

private:
  std::unique_ptr<AABBFactory> m_bbFactory;
};

} // namespace korvaneNet
