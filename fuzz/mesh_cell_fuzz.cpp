// LOD-mesh node blobs of the "lod_meshes" channel: records of indices,
// positions or vertex-pool references, texture coordinates and a texture of
// any codec; split, checked and decoded into a LODMesh.
//
// Input: u8 flags (bit 0: the node lies at or below a vertex pool's base
// level and indexes its 256 vertices; bit 1: flip texture coordinates),
// u8 level, the blob.

#include "FuzzSupport.h"

#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshInstantiator.h"
#include "engine/terrain/lodmesh/MeshCell.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"

#include <cstdint>
#include <stdexcept>

namespace {

// One pool of 256 vertices at base level 0, made once.
const QuadtreeVertexPool& pool() {
  static const QuadtreeVertexPool* const loaded = [] {
    QuadtreeVertexPool::Pool vertices;
    for (unsigned i = 0; i < 256; ++i)
      vertices.emplace_back(float(i % 16), float(i), float(i / 16));
    const std::string prefix = fuzzsupport::scratchFolder() + "/pool-";
    if (!QuadtreeVertexPool::writePoolFile(QuadtreeVertexPool::fileName(prefix, 0), vertices))
      throw std::runtime_error("cannot write the vertex pool");
    auto* made = new QuadtreeVertexPool;
    if (!made->loadVertexPool(prefix, 0))
      throw std::runtime_error("cannot read the vertex pool");
    return made;
  }();
  return *loaded;
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const bool withPool = data[0] & 1;
  const bool flipV = data[0] & 2;
  const unsigned level = data[1] % 8;
  const unsigned char* blob = data + 2;
  const auto length = static_cast<std::uint32_t>(size - 2);

  std::vector<lodmesh::MeshCellRecord> records;
  std::string reason;
  if (lodmesh::parseMeshCell(blob, length, withPool, records, reason)) {
    for (const lodmesh::MeshCellRecord& record : records)
      record.indicesBelow(256);
  }

  LODMeshInstantiator instantiator(withPool ? &pool() : nullptr, 0, flipV);
  instantiator.create_instance(0, 0, level, blob, length);
  if (LODMesh* mesh = instantiator.mesh()) {
    mesh->main_memory_size();
    instantiator.reportMemoryConsumption();
  }
  instantiator.delete_instance();
  PipelineContext::shared().glCallbacks().executeAll();
  return 0;
}
