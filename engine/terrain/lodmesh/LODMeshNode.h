#pragma once
// A node of a LOD-mesh dataset's quadtree: answers bounding volume,
// resolution and child questions from the dataset's bounding-box store,
// requests its LODMesh from the dataset and builds the transform that places
// the mesh's local coordinates in render space.
//
// Render thread only. The mesh slot is written by the dataset's cache on a
// pipeline thread, usually before the dataset's synchronisation returns but
// later when that ran out of time; the slot publishes the finished mesh, so
// the render visitor may look at it whenever it draws.

#include "engine/geodata/pipeline/InstanceSlot.h"
#include "engine/render/BVHex.h"
#include "engine/terrain/lod/QuadtreeNode.h"

#include <memory>

class LODMesh;
class LODMeshDatasetInterface;
class RelativeMatrixTransform;

class LODMeshNode : public QuadtreeNode {
public:
  static constexpr const char* CHANNEL_NAME = "lod_meshes";

  // What all nodes of one dataset's tree share. The root holds it from the
  // start and every other node adds a reference; the last node frees it.
  struct dataset_info_t {
    explicit dataset_info_t(LODMeshDatasetInterface* dataset);

    // The georeference origin and unit scale of the "lod_meshes" grid.
    double originX = 0, originY = 0;
    double unitScaleX = 0, unitScaleY = 0;
    // The origin on the datum at height 0; relative transforms are taken
    // against it. Its components are float values, so that the float origin
    // a transform carries is exactly the point it was built against.
    double cartesianOriginX = 0, cartesianOriginY = 0, cartesianOriginZ = 0;
    LODMeshDatasetInterface* dataset = nullptr;
  };
  using DatasetInfo = std::shared_ptr<dataset_info_t>;

  LODMeshNode(unsigned x, unsigned y, unsigned level, DatasetInfo info);
  // Releases the mesh's GL objects and hands the mesh back to the dataset.
  ~LODMeshNode() override;

  const BVHex& getBV() override;
  bool hasBV() const override { return m_bvComputed; }
  float getResolution() const override;
  bool is_viable_leaf() override { return level() > 2; }
  bool allocate_child(unsigned c) override;
  bool provides_child(unsigned c) override;
  bool provides_children() override;

  // Asks the dataset for the mesh while the node has none.
  void requestMesh(float priority, bool async);
  LODMesh* getMesh() const { return m_meshSlot.as<LODMesh>(); }
  // Builds the transform once; never null afterwards.
  void create_transform();
  const RelativeMatrixTransform* getTransform() const { return m_transform.get(); }

  const DatasetInfo& info() const { return m_info; }
  int channel() const { return m_channel; }

private:
  InstanceSlot m_meshSlot;
  std::unique_ptr<RelativeMatrixTransform> m_transform;
  BVHex m_bv;
  bool m_bvComputed = false;
  int m_channel = -1;
  DatasetInfo m_info;
};
