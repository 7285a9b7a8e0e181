#pragma once
// The stream instantiator of the "lod_meshes" channel: decodes a node blob
// (MeshCell.h) into a LODMesh, taking positions from the blob or, at and
// below the vertex pool's base level, from the dataset's vertex pool, and
// textures through the image codec or as DXT blocks left in the blob.
//
// Blobs are checked before anything is built: a record that runs past the
// blob or an index past its vertices or pool fails the whole node (error
// line, no instance); a texture whose blocks the record does not hold is
// dropped (warning), leaving that mesh untextured.
//
// Threads: create_instance on the pipeline's instantiation thread;
// delete_instance on whichever thread evicts the cell. The node has released
// the mesh's GL objects before it hands the mesh back; a mesh that still has
// some is deleted on the render thread through the GL callback queue.

#include "engine/geodata/pipeline/StreamInstantiator.h"

class LODMesh;
class QuadtreeVertexPool;

class LODMeshInstantiator : public StreamInstantiator {
public:
  // The pool belongs to the dataset and outlives every instantiator.
  explicit LODMeshInstantiator(const QuadtreeVertexPool* pool = nullptr, unsigned baseLevel = 0,
                               bool flipV = true);
  ~LODMeshInstantiator() override;

  bool create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                       const unsigned char* blob, std::uint32_t length) override;
  // LOD meshes are never written back.
  const unsigned char* serialize_instance(std::uint32_t& size) override;
  void delete_instance() override;
  unsigned reportMemoryConsumption() const override;
  StreamInstantiator* clone() const override;

  LODMesh* mesh() const { return static_cast<LODMesh*>(instance()); }
  const QuadtreeVertexPool* vertexPool() const { return m_pool; }
  unsigned baseLevel() const { return m_baseLevel; }
  bool flipV() const { return m_flipV; }

private:
  const QuadtreeVertexPool* m_pool;
  unsigned m_baseLevel;
  bool m_flipV;
};
