#pragma once
// The LOD meshes of a streamed collection: the networked dataset over the
// LOD-mesh dataset, with its own store of node extents read from the file
// named by the process-wide INI value "LODMESH_BBNAME".

#include "engine/streaming/datasets/NetworkGeoReferencedDataset.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/LODMeshDataset.h"

namespace korvaneNet {

class NetworkLODMeshDataset : public NetworkGeoReferencedDataset<LODMeshDataset> {
public:
  explicit NetworkLODMeshDataset(PipelineContext* context = nullptr);
  ~NetworkLODMeshDataset() override;

  // The base set-up, the index trees, then the node extents.
  bool init() override;
  // Also empties the store of node extents.
  void close() override;

  LODMeshBBStore* getBBStore() override { return &m_bbStore; }
  bool init_bb_store();

private:
  LODMeshBBStore m_bbStore;
};

} // namespace korvaneNet
