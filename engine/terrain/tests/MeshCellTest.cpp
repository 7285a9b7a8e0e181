// Splitting LOD-mesh node blobs into records: the layout, both vertex forms,
// and blobs that are cut short or announce more than they hold.

#include "engine/terrain/lodmesh/MeshCell.h"
#include "engine/terrain/lodmesh/MeshCellEncoder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lodmesh;

namespace {

// Writes the low byte first by shifting, so the bytes do not depend on the host: 0x01020304
// becomes 04 03 02 01.
void putWord(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Copies the bits with memcpy, as reading a float through an integer pointer is undefined
// behaviour, and stores them in the same byte order as other words.
void putFloat(std::vector<unsigned char>& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  putWord(out, bits);
}

// The record of the degenerate triangle: v = 2, n = 3, indices 0, 1, 1,
// written byte by byte from the layout rather than by our encoder.
std::vector<unsigned char> degenerateTriangleBlob() {
  // Index 1 is used twice so that v = 2 and n = 3 differ. A parser that mixed up the two counts
  // would then read the wrong number of indices or positions.
  std::vector<unsigned char> blob;
  putWord(blob, 1); // N
  putWord(blob, 2); // v
  putWord(blob, 3); // n
  putWord(blob, 0); // no texture encoding
  for (std::uint32_t i : {0u, 1u, 1u})
    putWord(blob, i);
  for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f})
    putFloat(blob, f);
  // Without a pool there is one texture coordinate per stored vertex, here 2 pairs, and not one
  // per index.
  for (float f : {0.25f, 0.25f, 0.75f, 0.5f})
    putFloat(blob, f);
  putWord(blob, 0); // L
  return blob;
}

} // namespace

TEST(MeshCell, EmptyBlobHasNoRecords) {
  const std::vector<unsigned char> blob = {0, 0, 0, 0};
  // Starts with three stale records to show that a successful parse replaces the contents and does
  // not append to them.
  std::vector<MeshCellRecord> records(3);
  std::string reason;
  ASSERT_TRUE(parseMeshCell(blob.data(), 4, false, records, reason));
  EXPECT_TRUE(records.empty());
}

TEST(MeshCell, InlineRecordFields) {
  const std::vector<unsigned char> blob = degenerateTriangleBlob();
  // Mesh count 4, then v, n and encoding 12, three indices 12, two positions 24, two texture
  // coordinates 16 and the texture length 4, which makes 72 bytes.
  ASSERT_EQ(blob.size(), 4u + 12 + 12 + 24 + 16 + 4);
  std::vector<MeshCellRecord> records;
  std::string reason;
  ASSERT_TRUE(parseMeshCell(blob.data(), static_cast<std::uint32_t>(blob.size()), false, records,
                            reason))
      << reason;
  ASSERT_EQ(records.size(), 1u);
  const MeshCellRecord& r = records[0];
  EXPECT_EQ(r.storedVertices, 2u);
  EXPECT_EQ(r.meshVertices, 3u);
  EXPECT_EQ(r.index(0), 0u);
  EXPECT_EQ(r.index(2), 1u);
  EXPECT_EQ(r.position(1), Vector3<float>(4, 5, 6));
  EXPECT_EQ(r.texCoord(0), Vector2<float>(0.25f, 0.25f));
  EXPECT_EQ(r.texCoordCount(), 2u);
  EXPECT_EQ(r.textureLength, 0u);
  // The bound is exclusive: the largest index is 1, so 2 vertices are enough and 1 is not.
  EXPECT_TRUE(r.indicesBelow(2));
  EXPECT_FALSE(r.indicesBelow(1));
}

// With a pool the indices point into shared positions, so the record holds none and v has no
// meaning. Texture coordinates then follow n, one for each corner of a triangle.
TEST(MeshCell, PoolRecordCarriesOneTexCoordPerMeshVertex) {
  std::vector<unsigned char> blob;
  putWord(blob, 1);
  putWord(blob, 99); // v: ignored with a pool
  putWord(blob, 3);
  putWord(blob, 6);
  for (std::uint32_t i : {7u, 8u, 9u})
    putWord(blob, i);
  for (float f : {0.f, 0.f, 1.f, 0.f, 1.f, 1.f})
    putFloat(blob, f);
  putWord(blob, 2);
  blob.push_back(0xAB);
  blob.push_back(0xCD);

  std::vector<MeshCellRecord> records;
  std::string reason;
  ASSERT_TRUE(parseMeshCell(blob.data(), static_cast<std::uint32_t>(blob.size()), true, records,
                            reason))
      << reason;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].positions, nullptr);
  EXPECT_EQ(records[0].texCoordCount(), 3u);
  EXPECT_EQ(records[0].texCoord(2), Vector2<float>(1, 1));
  EXPECT_EQ(records[0].encoding, 6u);
  ASSERT_EQ(records[0].textureLength, 2u);
  EXPECT_EQ(records[0].texture[1], 0xCD);
  // The same bytes read without a pool want 99 positions that are not there.
  EXPECT_FALSE(parseMeshCell(blob.data(), static_cast<std::uint32_t>(blob.size()), false,
                             records, reason));
}

// Tries each length from 0 to one byte short of the whole. The second box has no texture, so its
// record ends in a zero length word, and the cuts inside that word must be refused too.
TEST(MeshCell, EveryCutOfAValidBlobIsRefused) {
  MeshCellEncoder encoder;
  MeshCellTexture texture;
  texture.encoding = 1;
  texture.bytes.assign(20, 7);
  encoder.add(makeBox({0, 0, 0}, {1, 2, 3}, texture));
  encoder.add(makeBox({5, 0, 5}, {6, 1, 6}, MeshCellTexture()));
  const std::vector<unsigned char> blob = encoder.encode(false);
  std::vector<MeshCellRecord> records;
  std::string reason;
  ASSERT_TRUE(parseMeshCell(blob.data(), static_cast<std::uint32_t>(blob.size()), false, records,
                            reason));
  ASSERT_EQ(records.size(), 2u);
  for (std::size_t cut = 0; cut < blob.size(); ++cut) {
    // A copy of exactly `cut` bytes, so a tool like ASan sees any over-read.
    std::vector<unsigned char> shortBlob(blob.begin(), blob.begin() + cut);
    EXPECT_FALSE(parseMeshCell(shortBlob.data(), static_cast<std::uint32_t>(cut), false,
                               records, reason))
        << "cut at " << cut;
    // The records of the successful parse above are still in the vector at the first cut, so this
    // also shows that a refusal empties it.
    EXPECT_TRUE(records.empty());
  }
}

TEST(MeshCell, CountsThatCannotFitAreRefused) {
  struct Case {
    const char* name;
    std::uint32_t count, v, n, length;
  };
  // The sizes are chosen to wrap in 32 bits. 0x40000000 stored vertices at 12 bytes come to
  // 0x300000000, whose low 32 bits are 0, and 20 + 0xFFFFFFF0 wraps to 4, so a check in 32-bit
  // arithmetic would take either for a fit.
  const Case cases[] = {
      {"mesh count", 0xFFFFFFFFu, 0, 0, 0},
      {"mesh vertices", 1, 0, 0xFFFFFFFFu, 0},
      {"stored vertices", 1, 0x40000000u, 0, 0},
      {"texture length", 1, 0, 0, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> blob;
    putWord(blob, c.count);
    putWord(blob, c.v);
    putWord(blob, c.n);
    putWord(blob, 0);
    putWord(blob, c.length);
    std::vector<MeshCellRecord> records;
    std::string reason;
    EXPECT_FALSE(parseMeshCell(blob.data(), static_cast<std::uint32_t>(blob.size()), false,
                               records, reason))
        << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
  }
  std::vector<MeshCellRecord> records;
  std::string reason;
  // Zero bytes are not an empty cell. An empty cell still carries its count word, as in
  // EmptyBlobHasNoRecords.
  EXPECT_FALSE(parseMeshCell(nullptr, 0, false, records, reason));
}

// Sizes count whole 4 x 4 blocks, rounded up per side. For encoding 7, 5 x 5 pixels need 2 * 2
// blocks of 8 bytes; for encoding 9, 5 x 3 pixels need 2 * 1 blocks of 16. An uncompressed
// encoding yields 0.
TEST(MeshCell, CompressedSizes) {
  EXPECT_TRUE(isCompressedEncoding(5));
  EXPECT_TRUE(isCompressedEncoding(9));
  EXPECT_FALSE(isCompressedEncoding(6));
  EXPECT_EQ(compressedDataBytes(7, 5, 5), 4u * 8);
  EXPECT_EQ(compressedDataBytes(9, 5, 3), 2u * 16);
  EXPECT_EQ(compressedDataBytes(5, 256, 256), 32768u);
  EXPECT_EQ(compressedDataBytes(2, 256, 256), 0u);
  // Adding 3 to 0xFFFFFFFF for rounding up would wrap in 32 bits. Done in 64 bits, each side has
  // 2^30 blocks and the product 2^63 still fits.
  EXPECT_EQ(compressedDataBytes(7, 0xFFFFFFFFu, 0xFFFFFFFFu),
            std::uint64_t(0x40000000u) * 0x40000000u * 8);
}
