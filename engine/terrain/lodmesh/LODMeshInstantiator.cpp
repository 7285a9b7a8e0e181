/*
 * Decodes a node blob into an LODMesh and governs how that mesh is deleted. Creation parses the
 * records, checks their indices, and only then builds meshes and textures, so a rejected blob
 * leaves nothing to undo. Deletion detaches the mesh and frees it at once or through the GL
 * callback queue. A clone shares the pool pointer and settings but starts without the mesh.
 */
#include "engine/terrain/lodmesh/LODMeshInstantiator.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/MeshCell.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"
#include "engine/render/GLCallbacks.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>

namespace {

// Deletes a mesh that may still hold GL objects, on the render thread.
class DeleteMeshOp : public Callback {
public:
  explicit DeleteMeshOp(LODMesh* mesh) : m_mesh(mesh) {}
  void execute() override {
    // GL objects go first, while the mesh that knows them still exists.
    m_mesh->releaseGL();
    m_mesh.reset();
  }

private:
  // Owned here, so the mesh's memory is freed even if the callback is destroyed without being run.
  std::unique_ptr<LODMesh> m_mesh;
};

// Reads a little-endian value byte by byte, independent of host byte order and alignment: 00 02 00
// 00 gives 512. The casts come before the shifts so that a high top byte does not reach an int's
// sign bit.
std::uint32_t word(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

std::unique_ptr<TextureMap> makeTexture(const lodmesh::MeshCellRecord& record) {
  const std::uint32_t encoding = record.encoding;
  if (lodmesh::isCompressedEncoding(encoding)) {
    // Width and height take the first 8 bytes. This check also keeps the later subtraction of 8
    // from wrapping around.
    if (record.textureLength < 8) {
      LOG_WARNING(10, "texture record of " << record.textureLength
                                           << " bytes has no width and height");
      return nullptr;
    }
    const std::uint32_t width = word(record.texture);
    const std::uint32_t height = word(record.texture + 4);
    if (width == 0 || height == 0) {
      LOG_WARNING(10, "texture with zero width/height!");
      return nullptr;
    }
    // The upload reads the blocks its size asks for, straight from the blob.
    const std::uint64_t needed = lodmesh::compressedDataBytes(encoding, width, height);
    // The 8 size bytes do not count as blocks: if 32768 bytes are needed, the record must hold at
    // least 32776.
    if (needed > record.textureLength - 8u) {
      LOG_WARNING(10, "texture of " << width << "x" << height << " needs " << needed
                                    << " bytes of blocks, the record holds "
                                    << record.textureLength - 8u);
      return nullptr;
    }
    // Mode 2: the blocks stay in the blob, which the cache keeps while the
    // mesh lives.
    return std::unique_ptr<TextureMap>(
        new TextureMapS3TC(encoding, width, height, record.texture + 8, 2));
  }
  std::unique_ptr<ImageBuffer> image(new ImageBuffer);
  ImageCodec codec;
  codec.setStreamFormat(static_cast<ImageCodec::ImageEncoding>(encoding));
  // The codec only reads the stream when decoding.
  codec.setStreamBuffer(const_cast<unsigned char*>(record.texture), record.textureLength);
  codec.setImageBuffer(image.get());
  if (!codec.decode() || image->width() == 0 || image->height() == 0) {
    LOG_ERROR("Error decoding LODMesh texture! (encoding type is "
              << static_cast<ImageCodec::ImageEncoding>(encoding) << ")");
    return nullptr;
  }
  return std::unique_ptr<TextureMap>(new TextureMapImage(image.release(), 3));
}

} // namespace

LODMeshInstantiator::LODMeshInstantiator(const QuadtreeVertexPool* pool, unsigned baseLevel,
                                         bool flipV)
    : m_pool(pool), m_baseLevel(baseLevel), m_flipV(flipV) {}

LODMeshInstantiator::~LODMeshInstantiator() = default;

bool LODMeshInstantiator::create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                          const unsigned char* blob, std::uint32_t length) {
  // With base level 3, levels 0 to 2 read their own vertices and deeper ones, from 3 on, use the
  // pool. The parser gets this flag as well.
  const bool usePool = m_pool && level >= m_baseLevel;
  std::vector<lodmesh::MeshCellRecord> records;
  std::string reason;
  if (!lodmesh::parseMeshCell(blob, length, usePool, records, reason)) {
    LOG_ERROR("Could not instantiate node " << x << "," << y << "@" << level << ": " << reason);
    return false;
  }

  const QuadtreeVertexPool::Pool* pool = nullptr;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const lodmesh::MeshCellRecord& r = records[i];
    // Looked up at the first record and kept for the rest, since all records of a node share one
    // pool. A node without records needs no pool and still succeeds.
    if (usePool && !pool) {
      pool = m_pool->getVertexPool(x, y, level);
      if (!pool) {
        LOG_ERROR("Could not instantiate node " << x << "," << y << "@" << level
                                                << " because of missing vertex pool.");
        return false;
      }
    }
    // The limit is exclusive: 100 vertices allow indices 0 to 99. The build loop below relies on
    // this check and tests no index again.
    const std::uint64_t limit = usePool ? pool->size() : r.storedVertices;
    if (!r.indicesBelow(limit)) {
      LOG_ERROR("Could not instantiate node " << x << "," << y << "@" << level << ": mesh " << i
                                              << " indexes past its "
                                              << (usePool ? "vertex pool" : "vertices") << " ("
                                              << limit << ")");
      return false;
    }
  }

  std::unique_ptr<LODMesh> lodMesh(new LODMesh(x, y, level));
  for (const lodmesh::MeshCellRecord& r : records) {
    std::unique_ptr<Mesh<4>> mesh(new Mesh<4>);
    mesh->initVertices(r.meshVertices, false, true, false);
    // Keeps the writes within the capacity the mesh reports, even if that is less than was asked
    // for.
    const std::uint32_t n = std::min(r.meshVertices, mesh->vertexCapacity());
    for (std::uint32_t k = 0; k < n; ++k) {
      // Indices are resolved here, giving one mesh vertex per index: a quad of 4 stored vertices
      // and 6 indices becomes 6 vertices.
      const std::uint32_t index = r.index(k);
      Vector2<float> uv;
      // With a pool only the position is shared, so texture coordinates are read by corner k;
      // inline, both are read by the vertex index.
      if (usePool) {
        mesh->setPosition(k, (*pool)[index]);
        uv = r.texCoord(k);
      } else {
        mesh->setPosition(k, r.position(index));
        uv = r.texCoord(index);
      }
      // Mirrors v within the texture: 0.25 becomes 0.75.
      if (m_flipV)
        uv.y = 1.0f - uv.y;
      mesh->setTexCoord(k, uv);
    }
    lodMesh->add(std::move(mesh), makeTexture(r));
  }
  // Given up by the unique_ptr here; from now on delete_instance is what frees the mesh.
  setInstance(lodMesh.release());
  return true;
}

const unsigned char* LODMeshInstantiator::serialize_instance(std::uint32_t& size) {
  LOG_ERROR("LODMeshInstantiator: should never get here...");
  size = 0;
  return nullptr;
}

void LODMeshInstantiator::delete_instance() {
  LODMesh* lodMesh = mesh();
  // Detached before the deletion, so mesh() does not return a pointer to a freed or queued mesh.
  setInstance(nullptr);
  if (!lodMesh)
    return;
  // GL calls belong on the render thread, whereas this may run on another. A mesh without GL
  // objects can be deleted right here.
  if (lodMesh->hasGLObjects())
    pipelineContext().glCallbacks().push(std::unique_ptr<Callback>(new DeleteMeshOp(lodMesh)));
  else
    delete lodMesh;
}

unsigned LODMeshInstantiator::reportMemoryConsumption() const {
  const LODMesh* lodMesh = mesh();
  return lodMesh ? static_cast<unsigned>(lodMesh->main_memory_size()) : 0;
}

StreamInstantiator* LODMeshInstantiator::clone() const {
  return new LODMeshInstantiator(m_pool, m_baseLevel, m_flipV);
}
