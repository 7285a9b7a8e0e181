/*
 * Opens the LOD meshes of a streamed collection by adding a store of node extents to the networked
 * dataset.
 */
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/foundation/util/Log.h"

namespace korvaneNet {

namespace {

// NetworkCollectionManager::open sets only DATASET_BBNAME, so this value has to be in the settings
// before the dataset opens.
const char* const kLodMeshBoundingBoxKey = "LODMESH_BBNAME";

} // namespace

NetworkLODMeshDataset::NetworkLODMeshDataset(PipelineContext* context)
    : NetworkGeoReferencedDataset<LODMeshDataset>(context) {}

NetworkLODMeshDataset::~NetworkLODMeshDataset() { NetworkLODMeshDataset::close(); }

bool NetworkLODMeshDataset::init() {
  // The steps run in this order and the first failure skips the rest; the base class's open then
  // closes the dataset.
  return GeoReferencedDataset::init() && init_index_trees() && init_bb_store();
}

void NetworkLODMeshDataset::close() {
  NetworkGeoReferencedDataset<LODMeshDataset>::close();
  // A later open whose file fails must not find the old extents.
  m_bbStore.release();
}

bool NetworkLODMeshDataset::init_bb_store() {
  const std::string path = pipelineContext().settings().getString(kLodMeshBoundingBoxKey, "");
  if (!m_bbStore.open(path)) {
    LOG_ERROR("Error reading LOD mesh bounding box information.");
    return false;
  }
  return true;
}

} // namespace korvaneNet
