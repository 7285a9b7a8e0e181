#pragma once
// The local terrain dataset: "<path>.wb", whose main channel "geometry"
// holds the mesh patches and whose other channels hold textures and normal
// maps, plus "<path>.bb", the height range of every geometry cell.

#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/terrain/dataset/GeoReferencedDataset.h"

#include <memory>
#include <string>

class AABBFactory;

class TerrainDataset : public TerrainDatasetInterface, public GeoReferencedDataset {
public:
  // The caches use `context`, the process-wide one when null.
  explicit TerrainDataset(PipelineContext* context = nullptr);
  ~TerrainDataset() override;

  // Opens "<path>.wb" and "<path>.bb" (the path without suffix). Never
  // throws: any failure, an exception while reading included, closes the
  // dataset again and gives false with an error line.
  bool open(const std::string& path) override;
  void close() override;

  BBFactory* getBBFactory() const override;
  bool metaDataCompleted(unsigned x, unsigned y, unsigned level) override;

  void init_stream_instantiators() override;
  // 1 for "geometry", 2 for "texturemap", 0 for any other name.
  unsigned get_georeferenced_channel_selection_weight(const std::string& name) const override;
  std::string get_georeferenced_channel_name() const override { return m_georeferencedChannel; }
  void set_georeferenced_channel_name(const std::string& name) override;

  // Builds the bounding-box factory from a ".bb" file (optionally with the
  // "@lazy@" prefix); false with an error line when it cannot.
  bool init_bb_factory(const std::string& file);

private:
  std::unique_ptr<AABBFactory> m_bbFactory;
  std::string m_georeferencedChannel = "geometry";
};
