// The LOD-mesh cell encoder: byte layout, texture records, box models and
// the vertex-pool form.

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/terrain/lodmesh/MeshCell.h"
#include "engine/terrain/lodmesh/MeshCellEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace lodmesh;

namespace {

// Each byte is widened to an unsigned word before it is shifted, since a byte of 0x80 or more
// moved up by 24 would overflow a signed int. The caller has to make sure that at + 3 lies inside
// the vector.
std::uint32_t wordAt(const std::vector<unsigned char>& b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed parse
// the call still returns, so callers assert the record count before they index the result.
std::vector<MeshCellRecord> parse(const std::vector<unsigned char>& blob, bool withPool) {
  std::vector<MeshCellRecord> records;
  std::string reason;
  EXPECT_TRUE(parseMeshCell(blob.data(), static_cast<std::uint32_t>(blob.size()), withPool,
                            records, reason))
      << reason;
  return records;
}

} // namespace

TEST(MeshEncoder, NoMeshesIsOneZeroWord) {
  MeshCellEncoder encoder;
  EXPECT_EQ(encoder.encode(false), std::vector<unsigned char>({0, 0, 0, 0}));
  EXPECT_EQ(encoder.encode(true), std::vector<unsigned char>({0, 0, 0, 0}));
}

// Has v = 2 and n = 3 so that the two counts cannot be swapped unnoticed. The texture is 3 bytes
// long, and the size of 75 shows that nothing is added to round it up to a whole word.
TEST(MeshEncoder, InlineLayoutByteByByte) {
  MeshCellMesh mesh;
  mesh.positions = {{1, 2, 3}, {4, 5, 6}};
  mesh.texCoords = {{0.25f, 0.25f}, {0.75f, 0.5f}};
  mesh.indices = {0, 1, 1};
  mesh.texture.encoding = 6;
  mesh.texture.bytes = {9, 8, 7};
  MeshCellEncoder encoder;
  encoder.add(mesh);
  const std::vector<unsigned char> blob = encoder.encode(false);
  ASSERT_EQ(blob.size(), 4u + 12 + 12 + 24 + 16 + 4 + 3);
  EXPECT_EQ(wordAt(blob, 0), 1u);
  EXPECT_EQ(wordAt(blob, 4), 2u);  // v
  EXPECT_EQ(wordAt(blob, 8), 3u);  // n
  EXPECT_EQ(wordAt(blob, 12), 6u); // encoding
  EXPECT_EQ(wordAt(blob, 16), 0u);
  EXPECT_EQ(wordAt(blob, 20), 1u);
  EXPECT_EQ(wordAt(blob, 24), 1u);
  float f;
  // The positions start at 4 + 12 + 12 = 28, after the mesh count, the three header words and the
  // three indices. Three floats further on lies the x of the second one.
  std::memcpy(&f, &blob[28 + 3 * 4], 4); // second position's x
  EXPECT_EQ(f, 4.0f);
  // The texture coordinates follow the 24 bytes of positions at 52. The fourth float, at 64, is
  // the second t, and the length word comes at 68.
  std::memcpy(&f, &blob[28 + 24 + 3 * 4], 4); // second texture coordinate's t
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(wordAt(blob, 28 + 24 + 16), 3u); // L
  EXPECT_EQ(blob.back(), 7);
}

TEST(MeshEncoder, PoolFormLeavesPositionsOut) {
  // The pool already holds one unrelated vertex, so the box's indices have to be shifted by 1.
  // With an empty pool a missing offset would go unnoticed.
  std::vector<Vector3<float>> pool = {{9, 9, 9}};
  const MeshCellMesh box = makeBox({0, 0, 0}, {1, 1, 1}, MeshCellTexture());
  const MeshCellMesh pooled = toPoolForm(box, pool);
  ASSERT_EQ(pool.size(), 1u + box.positions.size());
  ASSERT_EQ(pooled.indices.size(), box.indices.size());
  ASSERT_EQ(pooled.texCoords.size(), box.indices.size());
  // The pool form changes the indexing but not the mesh: corner k must still lead to the same
  // position. Its texture coordinate now sits at k itself, so the box's 20 pairs become 30.
  for (std::size_t k = 0; k < box.indices.size(); ++k) {
    EXPECT_EQ(pool[pooled.indices[k]], box.positions[box.indices[k]]);
    EXPECT_EQ(pooled.texCoords[k], box.texCoords[box.indices[k]]);
  }
  MeshCellEncoder encoder;
  encoder.add(pooled);
  const std::vector<unsigned char> blob = encoder.encode(true);
  // 30 indices of 4 bytes and 30 texture coordinates of 8, with no positions: 380 bytes in all.
  EXPECT_EQ(blob.size(), 4u + 12 + 30 * 4 + 30 * 8 + 4);
  const std::vector<MeshCellRecord> records = parse(blob, true);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].index(0), pooled.indices[0]);
  EXPECT_TRUE(records[0].indicesBelow(pool.size()));
}

// The leading 8 bytes are the width and height words checked at the end of the loop. 5 x 3 takes 2
// * 1 blocks and thus 24 bytes, 16 x 8 takes 4 * 2 blocks and 72, and 1 x 1 still fills a whole
// block and takes 16.
TEST(MeshEncoder, Dxt1RecordLengthFollowsTheSize) {
  // L = 8 + 8 * ceil(w / 4) * ceil(h / 4)
  struct Case {
    std::uint32_t width, height;
  } cases[] = {{4, 4}, {5, 3}, {16, 8}, {1, 1}};
  for (const Case& c : cases) {
    ImageBuffer image;
    const unsigned char red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    makeBoxTextureImage(image, c.width, c.height, red, blue);
    const MeshCellTexture texture = MeshCellTexture::encode(image, ImageCodec::IMAGE_DXT1);
    EXPECT_EQ(texture.encoding, 7u);
    const std::uint64_t expected = 8 + 8 * ((c.width + 3) / 4) * ((c.height + 3) / 4);
    EXPECT_EQ(texture.bytes.size(), expected) << c.width << "x" << c.height;
    MeshCellEncoder encoder;
    encoder.add(makeBox({0, 0, 0}, {1, 1, 1}, texture));
    const std::vector<MeshCellRecord> records = parse(encoder.encode(false), false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].textureLength, expected);
    EXPECT_EQ(wordAt(texture.bytes, 0), c.width);
    EXPECT_EQ(wordAt(texture.bytes, 4), c.height);
  }
}

TEST(MeshEncoder, TexturesDecodeBackToTheirImage) {
  ImageBuffer image;
  const unsigned char roof[3] = {200, 40, 30}, wall[3] = {20, 60, 220};
  makeBoxTextureImage(image, 8, 4, roof, wall);
  EXPECT_EQ(image.pixels()[0], 200);
  // Byte 23 is the blue of pixel 7, the last in the first row, which lies in the wall half. Pixel
  // 0 lies in the roof half.
  EXPECT_EQ(image.pixels()[3 * 7 + 2], 220);
  // Both encodings are lossless, so the decoded pixels can be compared byte for byte.
  for (ImageCodec::ImageEncoding encoding : {ImageCodec::IMAGE_RAW, ImageCodec::IMAGE_PNG}) {
    MeshCellTexture texture = MeshCellTexture::encode(image, encoding);
    ASSERT_FALSE(texture.bytes.empty()) << encoding;
    ImageBuffer decoded;
    ImageCodec codec;
    codec.setStreamFormat(encoding);
    codec.setStreamBuffer(texture.bytes.data(), static_cast<unsigned>(texture.bytes.size()));
    codec.setImageBuffer(&decoded);
    ASSERT_TRUE(codec.decode()) << encoding;
    ASSERT_EQ(decoded.width(), 8u);
    // Equal sizes have to be certain before memcmp, which would otherwise read past the shorter
    // buffer.
    ASSERT_EQ(decoded.byteSize(), image.byteSize());
    EXPECT_EQ(std::memcmp(decoded.pixels(), image.pixels(), image.byteSize()), 0) << encoding;
  }
  // An encoding that cell textures do not support yields an empty texture with encoding 0, the
  // same as no texture, and no error.
  const MeshCellTexture refused = MeshCellTexture::encode(image, ImageCodec::IMAGE_GIF);
  EXPECT_EQ(refused.encoding, 0u);
  EXPECT_TRUE(refused.bytes.empty());
}

// Five faces with 4 vertices of their own give 20 vertices, and two triangles per face give 30
// indices. The edges 4, 6 and 3 all differ, so swapped axes would show in the areas.
TEST(MeshEncoder, BoxIsClosedAboveTheFloorAndWindsOutwards) {
  const Vector3<float> lo(10, 100, 20), hi(14, 106, 23);
  const MeshCellMesh box = makeBox(lo, hi, MeshCellTexture());
  ASSERT_EQ(box.positions.size(), 20u);
  ASSERT_EQ(box.texCoords.size(), 20u);
  ASSERT_EQ(box.indices.size(), 30u);
  const Vector3<float> centre = (lo + hi) * 0.5f;
  float roofArea = 0, wallArea = 0;
  std::set<int> outwardAxes;
  for (std::size_t t = 0; t < 30; t += 3) {
    const Vector3<float> a = box.positions[box.indices[t]];
    const Vector3<float> b = box.positions[box.indices[t + 1]];
    const Vector3<float> c = box.positions[box.indices[t + 2]];
    const Vector3<float> normal = (b - a).cross(c - a);
    const Vector3<float> mid = (a + b + c) * (1.0f / 3);
    // For a convex box the vector from the centre to a face's triangle points outwards, so a
    // positive dot product means that the winding does too.
    EXPECT_GT(normal.dot(mid - centre), 0) << "triangle " << t / 3 << " winds inwards";
    EXPECT_GT(mid.y, lo.y - 1e-4f); // nothing below the foot: no floor face
    // The corners are small whole numbers, so the cross products are exact and a wall's normal has
    // a y of exactly 0.
    if (normal.y > 0) {
      roofArea += normal.length() / 2;
      EXPECT_LT(box.texCoords[box.indices[t]].x, 0.5f); // roof: left half of the texture
    } else {
      wallArea += normal.length() / 2;
      EXPECT_GT(box.texCoords[box.indices[t]].x, 0.5f);
    }
    for (float tc : {box.texCoords[box.indices[t]].x, box.texCoords[box.indices[t]].y}) {
      EXPECT_GT(tc, 0.0f);
      EXPECT_LT(tc, 1.0f);
    }
  }
  EXPECT_FLOAT_EQ(roofArea, 4 * 3);
  // Two walls of 4 * 6 and two of 3 * 6 make 84. A floor face pointing down would land in this sum
  // and add another 12.
  EXPECT_FLOAT_EQ(wallArea, 2 * (4 * 6 + 3 * 6));
  for (const Vector3<float>& p : box.positions) {
    EXPECT_TRUE(p.x == lo.x || p.x == hi.x);
    EXPECT_TRUE(p.y == lo.y || p.y == hi.y);
    EXPECT_TRUE(p.z == lo.z || p.z == hi.z);
  }
}
