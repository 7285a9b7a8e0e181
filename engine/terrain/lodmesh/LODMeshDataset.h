#pragma once
// A local LOD-mesh dataset: "<path>.wb" with the channel "lod_meshes", the
// node extents in "<path>.bb" and, when the channel's header or the
// configuration asks for one, a vertex pool in ".vp" files (see
// QuadtreeVertexPool.h for where they are looked for).
//
// Opened on one thread, then used on the render thread; the bounding boxes
// and the vertex pool are only read after opening, also by the pipeline
// threads' instantiators.

#include "engine/terrain/dataset/GeoReferencedDataset.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/LODMeshDatasetInterface.h"

#include <memory>
#include <string>

class QuadtreeVertexPool;

class LODMeshDataset : public LODMeshDatasetInterface, public GeoReferencedDataset {
public:
  static constexpr const char* CHANNEL_NAME = "lod_meshes";

  // The cache uses `context`, the process-wide one when null.
  explicit LODMeshDataset(PipelineContext* context = nullptr);
  ~LODMeshDataset() override;

  // Opens "<path>.wb", then "<path>.bb". False (closed) when either fails.
  // Throws std::runtime_error, closed, when the channel's vertex pool
  // cannot be loaded or its header holds an invalid setting.
  bool open(const std::string& path) override;
  void close() override;

  void header_loaded(TerrainQuadtreeHeader& header) override;
  void init_stream_instantiators() override;
  StreamInstantiator* get_instantiator(const TerrainQuadtreeHeader& header) override;
  // Never used: the channel's instantiator comes from its header.
  StreamInstantiator* get_instantiator(const std::string& name) override;
  std::string get_georeferenced_channel_name() const override { return CHANNEL_NAME; }

  LODMeshBBStore* getBBStore() override { return &m_bbStore; }
  bool init_bb_store(const std::string& file);

  // -1 until the channel's header is read, then its setting: 0 from the
  // configuration, 1 off, 2 on.
  int vertexPoolState() const { return m_vertexPoolState; }
  unsigned vertexPoolBaseLevel() const { return m_vertexPoolBaseLevel; }
  const QuadtreeVertexPool* vertexPool() const { return m_vertexPool.get(); }
  // The path's last component in upper case; it prefixes the dataset's own
  // configuration keys.
  const std::string& datasetName() const { return m_datasetName; }
  const std::string& datasetPath() const { return m_datasetPath; }

  // Where the pool files of this dataset are: the prefix that the pool
  // number and ".vp" follow.
  std::string vertexPoolPrefix() const;

private:
  bool load_vertex_pool(unsigned headerBaseLevel);
  bool init_vertex_pool(const std::string& prefix, unsigned baseLevel);

  LODMeshBBStore m_bbStore;
  std::unique_ptr<QuadtreeVertexPool> m_vertexPool;
  int m_vertexPoolState = -1;
  unsigned m_vertexPoolBaseLevel = 0;
  std::string m_datasetPath;
  std::string m_datasetName;
};
