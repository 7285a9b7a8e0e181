#pragma once
// The blob of one LOD-mesh node, as the "lod_meshes" channel stores it
// (little-endian words, 32-bit floats):
//
//   u32 N, then N records of
//     u32 v   stored vertices (only without a vertex pool)
//     u32 n   mesh vertices, three per triangle
//     u32 encoding of the texture (ImageCodec::ImageEncoding)
//     n x u32 indices
//     without pool: v x (x, y, z) positions, v x (s, t) texture coordinates
//     with pool:    n x (s, t) texture coordinates
//     u32 L, L texture bytes (DXT encodings: u32 width, u32 height, blocks;
//       the others: one image stream of that encoding)
//
// Positions are local (projected x, height, projected y), x and y relative
// to the dataset's georeference origin; the node's transform places them.
//
// Parsing only splits the blob into bounds-checked records that point into
// it; it neither copies nor interprets indices or textures. Any thread.

#include "engine/foundation/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lodmesh {

struct MeshCellRecord {
  std::uint32_t storedVertices = 0; // v
  std::uint32_t meshVertices = 0;   // n
  std::uint32_t encoding = 0;
  const unsigned char* indices = nullptr;   // n words
  const unsigned char* positions = nullptr; // v x 3 floats; null with a pool
  const unsigned char* texCoords = nullptr; // v (inline) or n (pool) x 2 floats
  std::uint32_t textureLength = 0;
  const unsigned char* texture = nullptr;   // textureLength bytes

  std::uint32_t index(std::uint32_t k) const;
  Vector3<float> position(std::uint32_t i) const;
  Vector2<float> texCoord(std::uint32_t i) const;
  // Number of texture coordinates the record carries.
  std::uint32_t texCoordCount() const { return positions ? storedVertices : meshVertices; }
  // Whether every index is below `limit`.
  bool indicesBelow(std::uint64_t limit) const;
};

// The DXT block encodings (5 S3TC, 7 DXT1, 8 DXT3, 9 DXT5).
bool isCompressedEncoding(std::uint32_t encoding);
// Bytes of one 4 x 4 block of a compressed encoding; 0 for the others.
unsigned compressedBlockBytes(std::uint32_t encoding);
// Bytes of the blocks of a w x h compressed texture; 0 for other encodings.
std::uint64_t compressedDataBytes(std::uint32_t encoding, std::uint32_t width,
                                  std::uint32_t height);

// Splits a blob into its records. `withPool` says whether the records carry
// texture coordinates only (positions come from the vertex pool). False,
// with a reason and no records, when a record runs past the blob's end.
bool parseMeshCell(const unsigned char* blob, std::uint32_t length, bool withPool,
                   std::vector<MeshCellRecord>& records, std::string& reason);

} // namespace lodmesh
