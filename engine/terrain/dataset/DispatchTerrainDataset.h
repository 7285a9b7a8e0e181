#pragma once
// Several terrain datasets drawn as one: a base dataset and further ones,
// each with a priority (offline packages, local files). Every question about
// a cell goes to the first sub-dataset, by descending priority, that has the
// cell; questions about the whole go to the first entry, the base.
//
// Render thread only, like every terrain dataset; the sub-datasets lock
// themselves.

#include "engine/geodata/datasets/DispatchManager.h"
#include "engine/terrain/dataset/TerrainDataset.h"

#include <memory>
#include <string>
#include <vector>

class DispatchAABBFactory;
class DispatchGeoRefFactory;

class DispatchTerrainDataset : public TerrainDataset, private DispatchManager {
public:
  struct DatasetPriority {
    TerrainDatasetInterface* dataset; // not owned
    float priority;
  };

  // The base must be open and georeferenced.
  DispatchTerrainDataset(TerrainDatasetInterface* base, float priority,
                         PipelineContext* context = nullptr);
  // An empty dispatch dataset, for open(path), which opens the base with
  // `context` (the process-wide one when null).
  explicit DispatchTerrainDataset(PipelineContext* context = nullptr);
  // Deletes the dataset that open(path) made (unless deleteDatasets did);
  // the others belong to whoever added them.
  ~DispatchTerrainDataset() override;

  bool open(TerrainDatasetInterface* base, float priority);
  // Opens a terrain dataset from its path (without suffix) as the base,
  // with priority 0.
  bool open(const std::string& path) override;
  bool addDataset(TerrainDatasetInterface* dataset, float priority);
  // Neither the base nor a dataset that is not listed can be removed.
  bool removeDataset(TerrainDatasetInterface* dataset);
  // Deletes every listed dataset and empties the list.
  void deleteDatasets();
  const std::vector<DatasetPriority>& datasets() const { return m_datasets; }

  // Dataset interfaces, answered from the list.
  bool is_open() const override { return !m_datasets.empty(); }
  unsigned n_channels() const override;
  bool hasChannel(const std::string& name) const override;
  int getChannelIndex(const std::string& name) const override;
  bool getInstance(unsigned channel, unsigned x, unsigned y, unsigned level, unsigned crown,
                   InstanceSlot* destination, float priority, bool asynchronous) override;
  bool releaseInstance(unsigned channel, unsigned x, unsigned y, unsigned level,
                       void* instance) override;
  void beginNextRequestFrame() override;
  bool syncChannels() override;
  bool syncChannels(float budget) override;
  void finishSync() override;
  bool hasNode(unsigned channel, unsigned x, unsigned y, unsigned level) const override;
  bool hasChildren(unsigned channel, unsigned x, unsigned y, unsigned level) const override;
  using GeoReferencedDatasetInterface::hasChildren;
  using GeoReferencedDatasetInterface::hasNode;
  bool needsStreaming() const override;
  unsigned crown_levels(unsigned x, unsigned y, unsigned level,
                        const std::string& channel) const override;
  unsigned n_instances() const override { return m_instances; }
  GeoRefFactory* getGeoRefFactory() override;
  const GeoRefFactory* getGeoRefFactory() const override;
  const trDatum* getDatum() const override;
  const CoordinateTransform* getCoordinateTransform() const override;
  const RasterGeoReference* getRasterGeoReference() const override;
  BBFactory* getBBFactory() const override;
  std::vector<std::string> get_channel_order() const override;
  bool reorder_channels(std::vector<std::string> order) override;

  // DispatchManager
  TerrainDatasetInterface* getBaseDataset() override;
  TerrainDatasetInterface* getDataset(unsigned& x, unsigned& y, unsigned& level,
                                      unsigned levelOffset, unsigned channel) override;

private:
  const TerrainDatasetInterface* base() const;

  std::vector<DatasetPriority> m_datasets;
  std::unique_ptr<DispatchGeoRefFactory> m_geoRef;
  std::unique_ptr<DispatchAABBFactory> m_bbFactory;
  unsigned m_instances = 0;
  // The dataset open(path) made, which nobody else could delete.
  TerrainDatasetInterface* m_ownedBase = nullptr;
};
