/*
 * Splits the binary blob of a mesh cell into records and computes the size of block-compressed
 * textures. Parsing checks every read against the bytes left and stores pointers into the blob
 * instead of copies, so the blob must outlive the records. Indices, positions and texture
 * coordinates are decoded only when the accessors ask for them.
 */
#include "engine/terrain/lodmesh/MeshCell.h"

#include <cstring>
#include <sstream>

namespace lodmesh {

namespace {

// Assembling single bytes reads little-endian data on any host and at any alignment: 01 02 00 00
// gives 513.
std::uint32_t word(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

float real(const unsigned char* p) {
  const std::uint32_t bits = word(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Walks the blob; every take is checked against the bytes left.
class Cursor {
public:
  Cursor(const unsigned char* data, std::uint32_t length) : m_data(data), m_left(length) {}

  bool word(std::uint32_t& value) {
    const unsigned char* p = nullptr;
    if (!take(4, p))
      return false;
    // Qualified because the member word() hides the free function here.
    value = lodmesh::word(p);
    return true;
  }
  // `count` items of `size` bytes each.
  bool take(std::uint64_t count, std::uint64_t size, const unsigned char*& p) {
    // Dividing avoids an overflow in count * size. With 103 bytes left, 25 items of 4 bytes pass
    // and 26 do not.
    if (size != 0 && count > m_left / size)
      return false;
    return take(count * size, p);
  }
  bool take(std::uint64_t bytes, const unsigned char*& p) {
    // A refused take leaves the cursor and p unchanged.
    if (bytes > m_left)
      return false;
    p = m_data;
    m_data += bytes;
    m_left -= static_cast<std::uint32_t>(bytes);
    return true;
  }

private:
  const unsigned char* m_data;
  std::uint32_t m_left;
};

} // namespace

// No bounds check: k must be below meshVertices. Widening first keeps 4 * k from wrapping at 2^30
// where size_t has 64 bits.
std::uint32_t MeshCellRecord::index(std::uint32_t k) const { return word(indices + 4 * std::size_t(k)); }

Vector3<float> MeshCellRecord::position(std::uint32_t i) const {
  const unsigned char* p = positions + 12 * std::size_t(i);
  return Vector3<float>(real(p), real(p + 4), real(p + 8));
}

Vector2<float> MeshCellRecord::texCoord(std::uint32_t i) const {
  const unsigned char* p = texCoords + 8 * std::size_t(i);
  return Vector2<float>(real(p), real(p + 4));
}

// With storedVertices as the limit, success means each index fits position(). A mesh without
// indices passes.
bool MeshCellRecord::indicesBelow(std::uint64_t limit) const {
  for (std::uint32_t k = 0; k < meshVertices; ++k)
    if (index(k) >= limit)
      return false;
  return true;
}

bool isCompressedEncoding(std::uint32_t encoding) {
  return encoding == 5 || encoding == 7 || encoding == 8 || encoding == 9;
}

unsigned compressedBlockBytes(std::uint32_t encoding) {
  switch (encoding) {
  case 5:
  case 7:
    return 8;
  case 8:
  case 9:
    return 16;
  default:
    return 0;
  }
}

std::uint64_t compressedDataBytes(std::uint32_t encoding, std::uint32_t width,
                                  std::uint32_t height) {
  // Partial blocks count as whole ones: 5 by 5 pixels with 8-byte blocks take 2 * 2 * 8 = 32
  // bytes. An encoding without a block size gives 0.
  return ((std::uint64_t(width) + 3) / 4) * ((std::uint64_t(height) + 3) / 4) *
         compressedBlockBytes(encoding);
}

bool parseMeshCell(const unsigned char* blob, std::uint32_t length, bool withPool,
                   std::vector<MeshCellRecord>& records, std::string& reason) {
  records.clear();
  Cursor cursor(blob, length);
  std::uint32_t count = 0;
  if (!blob || !cursor.word(count)) {
    reason = "no mesh count";
    return false;
  }
  // Every record takes at least 16 bytes, so a count beyond that is a lie
  // that must not size our vector.
  if (count > length / 16) {
    // The 16 bytes are the four length and type words of an empty record, so 100 bytes hold at
    // most 6 records.
    std::ostringstream text;
    text << "mesh count " << count << " does not fit " << length << " bytes";
    reason = text.str();
    return false;
  }
  records.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    MeshCellRecord r;
    bool ok = cursor.word(r.storedVertices) && cursor.word(r.meshVertices) &&
              cursor.word(r.encoding) && cursor.take(r.meshVertices, 4, r.indices);
    if (ok && withPool) {
      // With a pool the blob carries no positions, and there is one texture coordinate per index
      // instead of one per stored vertex.
      ok = cursor.take(r.meshVertices, 8, r.texCoords);
    } else if (ok) {
      ok = cursor.take(r.storedVertices, 12, r.positions) &&
           cursor.take(r.storedVertices, 8, r.texCoords);
    }
    ok = ok && cursor.word(r.textureLength) && cursor.take(r.textureLength, r.texture);
    if (!ok) {
      std::ostringstream text;
      text << "mesh " << i << " of " << count << " runs past the end of " << length << " bytes";
      reason = text.str();
      records.clear();
      return false;
    }
    records.push_back(r);
  }
  // Bytes after the last record are ignored, and a count of 0 succeeds with no records.
  return true;
}

} // namespace lodmesh
