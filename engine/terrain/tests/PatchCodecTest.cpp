// Patch blobs: the bit reader, the header, vertex positions, the cut-border
// connectivity and the skirt; our encoder's blobs read back as written, and
// malformed blobs are refused before anything is sized from them.

#include "engine/terrain/patch/BitStream.h"
#include "engine/terrain/patch/PatchCodec.h"
#include "engine/terrain/patch/PatchEncoder.h"
#include "engine/terrain/tests/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using terraintest::encoded;
using Tri = std::array<unsigned, 3>;

// Keeps what a test reads after the decoder is gone. The mesh stores the V surface vertices first
// and then B skirt vertices, one below each border vertex; the triangles run the other way, with 2
// * B skirt triangles before the surface.
struct Decoded {
  std::unique_ptr<TerrainPatch> patch;
  std::string error;
  unsigned border = 0, vertices = 0;
  float skirt = 0;

  // Dereferences the patch, so it and the accessors built on it may only be used once a test has
  // checked that decoding succeeded.
  const TerrainPatch::MeshType& mesh() const { return *patch->mesh(); }
  Vector3<float> position(unsigned i) const {
    const float* p = mesh().positions() + 3 * i;
    return {p[0], p[1], p[2]};
  }
  Tri triangle(unsigned t) const {
    const unsigned short* i = mesh().indices() + 3 * t;
    return {i[0], i[1], i[2]};
  }
  std::vector<Tri> surface() const {
    std::vector<Tri> out;
    // The skirt band has two triangles per border edge, and a closed ring has as many edges as
    // vertices, so the surface begins at triangle 2 * border.
    for (unsigned t = 2 * border; t < mesh().indexCount() / 3; ++t)
      out.push_back(triangle(t));
    return out;
  }
};

// decode() has to run before the error, counts and skirt height are read, as it is what sets them.
// The returned patch passes to the unique_ptr and is null when the blob was refused.
Decoded decode(const std::vector<unsigned char>& blob) {
  PatchDecode d;
  d.readFrom(blob.data(), static_cast<unsigned>(blob.size()));
  Decoded out;
  out.patch.reset(d.decode());
  out.error = d.error();
  out.border = d.borderVertexCount();
  out.vertices = d.surfaceVertexCount();
  out.skirt = d.skirtHeight();
  return out;
}

// A = 2 (g = 2, grid 3 x 3: a full patch), H = 8, offset 100, scale 2^-2.
PatchDescription square() {
  PatchDescription p = terraintest::squarePatch();
  p.heightOffset = 100;
  p.exponentP = 1;
  p.exponentQ = 2;
  p.exponentR = 3; // 2 - 1 - 3 + 1 - 2 = -3
  p.cornerHeights[0] = 10;
  p.cornerHeights[1] = 20;
  p.cornerHeights[2] = 30;
  p.cornerHeights[3] = 40;
  return p;
}

// Each pair is a value and its width in bits, written in list order. This lets a test state a blob
// field by field without going through PatchEncoder.
std::vector<unsigned char> bits(const std::vector<std::pair<std::uint32_t, unsigned>>& fields) {
  BitWriter w;
  for (const auto& f : fields)
    w.write(f.first, f.second);
  return w.bytes();
}

// Header of a patch without grid or border counts (A = C = 0), H = 4,
// followed directly by the vertex data.
std::vector<std::pair<std::uint32_t, unsigned>> plainHeader(std::uint32_t triangles,
                                                          std::uint32_t offset = 116) {
  // The widths add up to 16 + 18 + 32 + 18 + 32 = 116 bits, the default offset, so the vertex data
  // follows at once. The 1 and 31 bits are the sign and size of the height offset. Grid sizes and
  // border counts have no bits when A = C = 0.
  return {{offset, 16}, {0, 6}, {4, 6}, {0, 6}, {0, 1}, {0, 31},
          {0, 6},       {0, 6}, {0, 6}, {triangles, 32}};
}

} // namespace

TEST(PatchBits, ReadsMostSignificantBitFirstFromLittleEndianWords) {
  const std::vector<unsigned char> blob = {0xA5, 0xFC, 0x34, 0x12, 0x78, 0x56, 0xCD, 0xAB};
  BitStream s;
  // The first word is 0x1234FCA5, read from its top bit down. After 0x1234 and the six ones from
  // 0xFC, the last two bits of 0xFC (00) and the first two of 0xA5 (10) give 2, and the remaining
  // 100101 is 0x25.
  s.readFrom(blob.data(), 8);
  EXPECT_EQ(s.readBits(16), 0x1234u) << "bytes 2 and 3, little-endian";
  EXPECT_EQ(s.readBits(6), 0xFCu >> 2) << "top six bits of byte 1";
  EXPECT_EQ(s.readBits(4), 0x2u); // low 2 bits of byte 1, top 2 of byte 0
  EXPECT_EQ(s.readBits(6), 0x25u);
  EXPECT_EQ(s.position(), 32u);
  EXPECT_EQ(s.readBits(32), 0xABCD5678u);
  EXPECT_EQ(s.readBits(1), 0u) << "past the end";
  EXPECT_EQ(s.position(), 64u);
}

TEST(PatchBits, ReadsAcrossWordsAndStopsAtTheEnd) {
  const std::vector<unsigned char> blob = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  BitStream s;
  s.readFrom(blob.data(), static_cast<unsigned>(blob.size()));
  EXPECT_EQ(s.bitCount(), 72u);
  s.seek(31);
  EXPECT_EQ(s.readBits(3), 0x3u); // bit 0 of word 0, then bits 31, 30 of word 1
  s.seek(60);
  // 12 bits remain: 4 of word 1 and the 8 low-order bits... of the partial
  // word, which sit in its low byte, below the bits that are read first.
  EXPECT_EQ(s.readBits(13), 0u) << "a read past the end yields 0";
  EXPECT_EQ(s.position(), 60u) << "and does not advance";
  // The 4 bits left in word 1 are ones. The partial word is filled up to 0x00000001, and its first
  // 8 bits are zeros, hence 0xF00.
  EXPECT_EQ(s.readBits(12), 0xF00u);
  EXPECT_EQ(s.readBits(0), 0u);
}

TEST(PatchBits, WriterMatchesReader) {
  std::mt19937 random(7);
  BitWriter w;
  std::vector<std::pair<std::uint32_t, unsigned>> values;
  for (int i = 0; i < 500; ++i) {
    const unsigned n = random() % 33;
    // Keeps v within n bits. Width 0 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    const std::uint32_t v = n == 0 ? 0 : static_cast<std::uint32_t>(random()) >> (32 - n);
    values.emplace_back(v, n);
    w.write(v, n);
  }
  const auto bytes = w.bytes();
  // The writer fills its last word up, because the reader takes bits from the top of whole
  // little-endian words.
  EXPECT_EQ(bytes.size() % 4, 0u);
  BitStream s;
  s.readFrom(bytes.data(), static_cast<unsigned>(bytes.size()));
  for (const auto& v : values)
    ASSERT_EQ(s.readBits(v.second), v.first);
}

TEST(PatchBits, AppendAndPaddingMatchWritingEverythingInOne) {
  std::mt19937 random(11);
  // The leads put the seam at the start of a word, just after it, one bit before its end, exactly
  // on a boundary and inside the second word, so append() has to shift in some cases and not in
  // others.
  for (unsigned lead : {0u, 1u, 31u, 32u, 45u}) {
    BitWriter whole, head, tail;
    for (unsigned k = 0; k < lead; ++k) {
      const std::uint32_t bit = random() & 1u;
      whole.write(bit, 1);
      head.write(bit, 1);
    }
    for (int i = 0; i < 40; ++i) {
      const unsigned n = random() % 33;
      const std::uint32_t v = n == 0 ? 0 : static_cast<std::uint32_t>(random()) >> (32 - n);
      whole.write(v, n);
      tail.write(v, n);
    }
    head.append(tail);
    EXPECT_EQ(head.size(), whole.size()) << lead;
    EXPECT_EQ(head.bytes(), whole.bytes()) << lead;
    // 70 bits are more than two words, so the padding crosses word boundaries wherever it begins.
    const std::uint64_t end = whole.size() + 70;
    whole.padTo(end);
    EXPECT_EQ(whole.size(), end);
    // The single 1 shows that writing goes on directly behind the padding and not at the next
    // word.
    whole.write(1, 1);
    BitStream s;
    const auto bytes = whole.bytes();
    s.readFrom(bytes.data(), static_cast<unsigned>(bytes.size()));
    s.seek(end - 70);
    for (int k = 0; k < 70; ++k)
      ASSERT_EQ(s.readBits(1), 0u) << "padding is zero";
    EXPECT_EQ(s.readBits(1), 1u);
  }
}

TEST(PatchCodec, MinimalSquare) {
  const auto blob = encoded(square());
  // 120 header bits, four 8-bit corner heights and two 1-bit codes are 154 bits, rounded up to
  // five words.
  ASSERT_EQ(blob.size(), 20u);
  EXPECT_EQ(blob[2], 120) << "vertex data offset: header of 120 bits, bytes 2-3";
  EXPECT_EQ(blob[3], 0);

  const Decoded d = decode(blob);
  ASSERT_TRUE(d.patch) << d.error;
  EXPECT_EQ(d.border, 4u);
  EXPECT_EQ(d.vertices, 4u);
  EXPECT_EQ(d.mesh().positionCount(), 8u);
  // Two skirt triangles for each of 4 border edges plus 2 surface triangles make 10, with 3
  // indices each.
  EXPECT_EQ(d.mesh().indexCount(), 30u);
  EXPECT_EQ(d.patch->n_triangles(), 10u);

  // The scale is 2^(Q - P - R + 1 - A), here 2^-3. A height is (offset + code) * scale, so corner
  // 0 lies at (100 + 10) * 0.125 = 13.75.
  const float s = 0.125f;
  EXPECT_EQ(d.position(0), Vector3<float>(0, 0, 110 * s));
  EXPECT_EQ(d.position(1), Vector3<float>(1, 0, 120 * s));
  EXPECT_EQ(d.position(2), Vector3<float>(1, -1, 130 * s));
  EXPECT_EQ(d.position(3), Vector3<float>(0, -1, 140 * s));
  // Works out to -28 * 0.125 - 0.5 = -4, well below the lowest corner at 13.75. The four skirt
  // vertices share this one height.
  const float skirt = (100 - 128) * s - 1.0f / 2;
  EXPECT_EQ(d.skirt, skirt);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(d.position(4 + i).x, d.position(i).x);
    EXPECT_EQ(d.position(4 + i).y, d.position(i).y);
    EXPECT_EQ(d.position(4 + i).z, skirt);
  }
  // Skirt band, then the surface in decoding order: two forward steps.
  EXPECT_EQ(d.triangle(0), (Tri{0, 4, 5}));
  EXPECT_EQ(d.triangle(1), (Tri{1, 0, 5}));
  EXPECT_EQ(d.triangle(6), (Tri{3, 7, 4}));
  EXPECT_EQ(d.triangle(7), (Tri{0, 3, 4}));
  // The surface starts from the gate edge (3, 0). A forward step takes the next ring vertex, 1,
  // and moves the gate to (3, 1), where the second step takes 2.
  EXPECT_EQ(d.triangle(8), (Tri{3, 0, 1}));
  EXPECT_EQ(d.triangle(9), (Tri{3, 1, 2}));
}

// In general V = (T + B + 2) / 2, so two triangles on a ring of 4 give V = 4. The 20 bits of junk
// sit between bits 116 and 136, and a decoder that ignored the offset would take them for heights.
TEST(PatchCodec, HandWrittenHeaderWithoutGridOrCounts) {
  // C = 0: B = 4 and V = (T + 6) / 2; the offset skips a 20-bit gap.
  auto fields = plainHeader(2, 136);
  fields.push_back({0xABCDE, 20});
  for (std::uint32_t h : {1u, 2u, 3u, 4u})
    fields.push_back({h, 4});
  // Two forward codes of one bit each, as in the square above.
  fields.push_back({0, 1});
  fields.push_back({0, 1});
  const Decoded d = decode(bits(fields));
  ASSERT_TRUE(d.patch) << d.error;
  EXPECT_EQ(d.border, 4u);
  EXPECT_EQ(d.vertices, 4u);
  // A = 0: g = 1/2 and grid size 0, so the extents are -2.
  EXPECT_EQ(d.position(2), Vector3<float>(-2, 2, 3 * 2.0f));
  EXPECT_EQ(d.surface(), (std::vector<Tri>{{3, 0, 1}, {3, 1, 2}}));
}

TEST(PatchCodec, BorderAndInteriorVertices) {
  // A 4 x 3 grid at stride 1 in a patch of g = 4 (A = 3).
  PatchDescription p;
  p.coordinateBits = 3;
  p.heightBits = 5;
  p.exponentQ = 2; // scale 2^(2 + 1 - 3) = 1
  std::vector<std::uint32_t> heights(12);
  for (unsigned i = 0; i < 12; ++i)
    heights[i] = i + 1;
  ASSERT_TRUE(PatchEncoder::describeGrid(p, heights, 4, 3, 1));
  EXPECT_EQ(p.gridSizeX, 4u);
  EXPECT_EQ(p.gridSizeY, 3u);
  std::vector<std::uint32_t> order;
  std::vector<unsigned char> blob;
  std::string error;
  ASSERT_TRUE(PatchEncoder::encode(p, blob, &error, &order)) << error;
  const Decoded d = decode(blob);
  ASSERT_TRUE(d.patch) << d.error;
  ASSERT_EQ(d.border, 10u);
  ASSERT_EQ(d.vertices, 12u);
  // 10 of the 12 grid points lie on the border, so T = 2 * 12 - 10 - 2 = 12 surface triangles join
  // the 20 of the skirt.
  EXPECT_EQ(d.mesh().indexCount(), 3u * (20 + 12));

  // Ring: corner 0, (1,0), (2,0), corner 1, (3,1), corner 2, (2,2), (1,2),
  // corner 3, (0,1); x = column / 4, y = -row / 4.
  const unsigned ring[10][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1},
                                {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  for (unsigned k = 0; k < 10; ++k) {
    const unsigned c = ring[k][0], r = ring[k][1];
    // Heights are stored row by row with 4 columns, so (c, r) is entry r * 4 + c. The skirt vertex
    // of ring vertex k is 12 + k, behind the 12 surface vertices.
    EXPECT_EQ(d.position(k), Vector3<float>(c / 4.0f, -(r / 4.0f), heights[r * 4 + c]))
        << "ring " << k;
    EXPECT_EQ(d.position(12 + k).z, d.skirt);
  }
  // Interior vertices sit a quarter step off: x = (code + 0.25) / g.
  ASSERT_EQ(order.size(), 2u);
  for (unsigned k = 0; k < 2; ++k) {
    const unsigned c = 1 + order[k];
    EXPECT_EQ(d.position(10 + k), Vector3<float>((c + 0.25f) / 4, (0.25f - 1) / 4, heights[4 + c]));
  }
}

// The codes form a prefix code: 0 forward, 10 new vertex, 110 backward, 111 split. A split with
// offset o takes the ring vertex o + 2 places past the start of the gate edge, and the offset has
// just enough bits for the choices the polygon leaves.
TEST(PatchCodec, SplitOffsetWidthFollowsThePolygonSize) {
  // Hand-made blobs: A = 0, H = 4. A decoder that read offset bits in a
  // polygon of 4 or 5 would take the following backward code's first bit
  // as an offset and end with other triangles.
  struct Case {
    const char* name;
    std::uint32_t side0; // border vertices on side 0
    std::vector<std::pair<std::uint32_t, unsigned>> ops;
    std::vector<Tri> surface;
  };
  // In the pentagon the gate is (4, 0) and a split can only take 2, so no offset bits follow. The
  // part behind edge (4, 2) is finished before the part behind (2, 0). In the quad the first part
  // is a bare edge and produces nothing.
  const Case cases[] = {
      {"quad: split, backward", 0, {{7, 3}, {6, 3}}, {{3, 0, 2}, {2, 0, 1}}},
      {"pentagon: split, backward, backward",
       1,
       {{7, 3}, {6, 3}, {6, 3}},
       {{4, 0, 2}, {4, 2, 3}, {2, 0, 1}}},
  };
  for (const Case& c : cases) {
    const std::uint32_t border = 4 + c.side0;
    // C = 1 adds four 1-bit border counts, so the header grows from 116 to 120 bits. Border - 2
    // triangles are just enough for a ring without interior vertices.
    std::vector<std::pair<std::uint32_t, unsigned>> fields = {
        {120, 16}, {0, 6}, {4, 6}, {1, 6}, {0, 1}, {0, 31}, {0, 6}, {0, 6}, {0, 6},
        {border - 2, 32}, {0, 1}, {0, 1}, {0, 1}, {c.side0, 1}};
    for (std::uint32_t v = 0; v < border; ++v)
      fields.push_back({v, 4});
    fields.insert(fields.end(), c.ops.begin(), c.ops.end());
    const Decoded d = decode(bits(fields));
    ASSERT_TRUE(d.patch) << c.name << ": " << d.error;
    EXPECT_EQ(d.border, border);
    EXPECT_EQ(d.surface(), c.surface) << c.name;
  }

  // A hexagon needs one offset bit; our encoder writes exactly these codes.
  PatchDescription p = square();
  // One extra vertex on each of two opposite sides makes a ring of 6, in which a split from gate
  // (5, 0) can take 2 or 3.
  p.sides[0].assign(1, PatchBorderVertex{1, 5});
  p.sides[2].assign(1, PatchBorderVertex{1, 5});
  p.triangles = {{5, 0, 3}, {5, 3, 4}, {3, 0, 1}, {3, 1, 2}};
  const auto blob = encoded(p);
  const Decoded d = decode(blob);
  ASSERT_TRUE(d.patch) << d.error;
  EXPECT_EQ(d.surface(), (std::vector<Tri>{{5, 0, 3}, {5, 3, 4}, {3, 0, 1}, {3, 1, 2}}));
  BitStream s;
  s.readFrom(blob.data(), static_cast<unsigned>(blob.size()));
  PatchCodec header;
  header.decode_header(s);
  // Skips the vertex data: four corner heights of 8 bits and two border vertices with a 2-bit
  // coordinate and an 8-bit height each.
  s.seek(header.header().vertexDataOffset + 4 * 8 + 2 * (2 + 8));
  // split with offset 1, then three forward codes, then zero padding.
  const std::pair<std::uint32_t, unsigned> ops[] = {{7, 3}, {1, 1}, {0, 1}, {0, 1}, {0, 1}};
  for (const auto& op : ops)
    EXPECT_EQ(s.readBits(op.second), op.first);
  // The header is 116 + 4 grid bits + 4 count bits = 124, the vertex data 52 and the codes 7. That
  // ends at bit 183, which is 23 bits into the sixth word and leaves 9 bits of padding.
  EXPECT_EQ(s.position() % 32, 23u);
  EXPECT_EQ(s.readBits(9), 0u);
  EXPECT_EQ(s.position(), s.bitCount());
}

TEST(PatchCodec, GridRoundTripsAndAGapBeforeTheVertexData) {
  std::mt19937 random(3);
  PatchDescription p;
  p.coordinateBits = 7; // g = 64
  p.heightBits = 12;
  p.heightOffset = -2048;
  p.exponentQ = 6;
  std::vector<std::uint32_t> heights(65 * 65);
  for (auto& h : heights)
    h = random() % 4096;
  ASSERT_TRUE(PatchEncoder::describeGrid(p, heights, 65, 65, 1));
  const auto plain = encoded(p);
  // 77 is not a multiple of 32, so the vertex data and codes land at other places within their
  // words. The decoded mesh must not change.
  p.gapBits = 77;
  const auto gapped = encoded(p);
  EXPECT_GE(gapped.size(), plain.size());
  const Decoded a = decode(plain);
  const Decoded b = decode(gapped);
  ASSERT_TRUE(a.patch && b.patch) << a.error << b.error;
  EXPECT_EQ(a.vertices, 65u * 65u);
  // Four sides of 64 steps each. The position buffers compared below hold these 256 skirt vertices
  // behind the 65 * 65 surface vertices.
  EXPECT_EQ(a.border, 256u);
  ASSERT_EQ(a.mesh().indexCount(), b.mesh().indexCount());
  EXPECT_TRUE(std::equal(a.mesh().indices(), a.mesh().indices() + a.mesh().indexCount(),
                         b.mesh().indices()));
  EXPECT_TRUE(std::equal(a.mesh().positions(), a.mesh().positions() + 3 * (65 * 65 + 256),
                         b.mesh().positions()));
  // Every grid height arrives at its position.
  std::multiset<float> expected, decoded;
  for (auto h : heights)
    expected.insert((float(h) - 2048) * std::ldexp(1.0f, 6 + 1 - 7));
  for (unsigned i = 0; i < a.vertices; ++i)
    decoded.insert(a.position(i).z);
  EXPECT_EQ(decoded, expected);
}

TEST(PatchCodec, StridedGridInAFullPatch) {
  PatchDescription p;
  p.coordinateBits = 9; // g = 256
  p.heightBits = 16;
  std::vector<std::uint32_t> heights(129 * 129, 7);
  // 129 points at stride 2 span 128 * 2 = 256 steps, exactly the full patch.
  ASSERT_TRUE(PatchEncoder::describeGrid(p, heights, 129, 129, 2));
  const Decoded d = decode(encoded(p));
  ASSERT_TRUE(d.patch) << d.error;
  // The height is compared with itself, so only x and y are tested here.
  EXPECT_EQ(d.position(0), Vector3<float>(0, 0, d.position(0).z));
  // With 128 steps per side, corner 1 is ring vertex 128 and corner 2 is vertex 256.
  EXPECT_EQ(d.position(128).x, 1.0f);
  EXPECT_EQ(d.position(256).y, -1.0f);
  std::string error;
  // 130 columns at stride 2 would reach column 258, past the 256 steps that fit.
  EXPECT_FALSE(PatchEncoder::describeGrid(p, std::vector<std::uint32_t>(130 * 2), 130, 2, 2, &error));
  EXPECT_EQ(error, "the grid is larger than a full patch");
}

TEST(PatchCodec, IrregularTriangulationsRoundTrip) {
  // A fan around one interior vertex, a strip with a pinched middle and
  // random triangulated grids with flipped diagonals.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    PatchDescription p;
    p.coordinateBits = 5;
    p.heightBits = 6;
    // Sizes run from 2 to 10, so some rounds have no interior vertices and others have up to 64.
    const unsigned columns = 2 + random() % 9, rows = 2 + random() % 9;
    std::vector<std::uint32_t> heights(columns * rows);
    for (auto& h : heights)
      h = random() % 64;
    ASSERT_TRUE(PatchEncoder::describeGrid(p, heights, columns, rows, 1));
    // describeGrid() writes the two triangles of a cell next to each other, so the list has to be
    // walked in pairs, before the shuffle breaks them up.
    for (std::size_t t = 0; t + 1 < p.triangles.size(); t += 2)
      if (random() % 2) {
        // Flip the cell's diagonal: (v00, v10, v11), (v00, v11, v01) becomes
        // (v00, v10, v01), (v10, v11, v01).
        const auto v00 = p.triangles[t][0], v10 = p.triangles[t][1];
        const auto v11 = p.triangles[t][2], v01 = p.triangles[t + 1][2];
        p.triangles[t] = {v00, v10, v01};
        p.triangles[t + 1] = {v10, v11, v01};
      }
    // The encoder has to find neighbours by their shared edges, as the order of the list no longer
    // tells it anything.
    std::shuffle(p.triangles.begin(), p.triangles.end(), random);
    std::vector<unsigned char> blob;
    std::string error;
    ASSERT_TRUE(PatchEncoder::encode(p, blob, &error)) << columns << "x" << rows << ": " << error;
    ASSERT_TRUE(decode(blob).patch);
  }
}

TEST(PatchCodec, EncoderRefusesWhatCannotBeWritten) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because these lambdas capture nothing. Each one damages a
    // fresh copy of the valid square in one respect, so the expected message has a single cause.
    void (*change)(PatchDescription&);
    const char* error;
  };
  const Case cases[] = {
      {"height code", [](PatchDescription& p) { p.cornerHeights[2] = 256; },
       "a corner height does not fit the height codes"},
      {"triangle count", [](PatchDescription& p) { p.triangles.pop_back(); },
       "the triangle count does not make a disk of these vertices"},
      {"missing vertex", [](PatchDescription& p) { p.triangles[0] = {0, 1, 9}; },
       "a triangle names a missing vertex or one vertex twice"},
      {"not the border", [](PatchDescription& p) { p.triangles = {{0, 1, 2}, {2, 1, 0}}; },
       "no triangle behind the gate edge (3, 0)"},
      {"offset", [](PatchDescription& p) { p.heightOffset = INT32_MIN; },
       "the height offset does not fit 31 bits and a sign"},
      {"gap", [](PatchDescription& p) { p.gapBits = 65536; },
       "the vertex data offset does not fit 16 bits"},
  };
  for (const Case& c : cases) {
    PatchDescription p = square();
    c.change(p);
    // The output starts with old bytes to show that a refusal empties it, so a caller cannot
    // mistake them for a result.
    std::vector<unsigned char> blob{1, 2, 3};
    std::string error;
    EXPECT_FALSE(PatchEncoder::encode(p, blob, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_TRUE(blob.empty());
  }
}

TEST(PatchCodec, TruncatedBlobDecodesMissingCodesAsZero) {
  auto blob = encoded(square());
  // 16 bytes are 128 bits: the 120 of the header and the first corner height. Later reads yield 0,
  // which as a height means the bare offset, 100 * 0.125 = 12.5, and as a code means forward, so
  // the square still closes.
  blob.resize(16); // three corner heights and both op codes are gone
  const Decoded d = decode(blob);
  ASSERT_TRUE(d.patch) << d.error;
  EXPECT_EQ(d.position(0).z, 110 * 0.125f);
  for (unsigned i = 1; i < 4; ++i)
    EXPECT_EQ(d.position(i).z, 100 * 0.125f);
  EXPECT_EQ(d.surface(), (std::vector<Tri>{{3, 0, 1}, {3, 1, 2}}));
  // An empty blob reads as a header of zeros, and its T = 0 is what gets it refused.
  const Decoded empty = decode({});
  ASSERT_FALSE(empty.patch) << "zero triangles cannot cover the four corners";
}

TEST(PatchCodec, MalformedBlobsAreRefused) {
  struct Case {
    const char* name;
    std::vector<unsigned char> blob;
    const char* error;
  };
  // Four corner heights and, for T = 4, one interior height before the codes.
  auto withOps = [](std::uint32_t triangles,
                    std::vector<std::pair<std::uint32_t, unsigned>> tail) {
    auto f = plainHeader(triangles);
    // Writes V heights of 4 bits, with V = 4 + (T - 2) / 2, so that the tail starts exactly where
    // the decoder expects the codes.
    for (std::uint32_t i = 0; i < 4 + (triangles - 2) / 2; ++i)
      f.push_back({0, 4});
    f.insert(f.end(), tail.begin(), tail.end());
    return bits(f);
  };
  const Case cases[] = {
      {"huge triangle count", bits(plainHeader(0xFFFFFFFFu)),
       "2147483650 surface and 4 skirt vertices exceed 16-bit indices"},
      {"just above the index limit", bits(plainHeader(2 * 65532 - 4 - 2 + 2)),
       "65533 surface and 4 skirt vertices exceed 16-bit indices"},
      {"too few triangles", bits(plainHeader(1)), "1 triangles cannot cover a ring of 4 vertices"},
      {"wide field", bits({{116, 16}, {0, 6}, {33, 6}}), "a field is wider than 32 bits"},
      // T = 2 announces no interior vertex; a new-vertex code is one too many.
      {"extra vertex", withOps(2, {{2, 2}}), "more new vertices than the header announces"},
      // Quad, forward, then a split in the remaining triangle.
      {"split in a triangle", withOps(2, {{0, 1}, {7, 3}}), "split outside its polygon"},
      // T = 4 allows one interior vertex: a second new-vertex code would
      // grow the ring past its V = 5 entries.
      {"ring overrun", withOps(4, {{2, 2}, {2, 2}}), "more new vertices than the header announces"},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.blob);
    EXPECT_FALSE(d.patch) << c.name;
    EXPECT_EQ(d.error, c.error) << c.name;
  }
  // The limit itself still decodes: V + B = 65536.
  const Decoded limit = decode(bits(plainHeader(2 * 65532 - 4 - 2)));
  EXPECT_TRUE(limit.patch) << limit.error;
  EXPECT_EQ(limit.vertices + limit.border, 65536u);
}

// Decoding may succeed or be refused, as either is fine for random bytes. What must hold is that
// an accepted mesh never has an index outside its vertex buffer.
TEST(PatchCodec, RandomBlobsNeverMisbehave) {
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::vector<unsigned char> blob(random() % 200);
    for (auto& b : blob)
      b = static_cast<unsigned char>(random());
    // Only odd rounds are adjusted, so even rounds keep testing wild headers. The size check keeps
    // the three writes inside the blob.
    if (blob.size() >= 12 && round % 2) {
      // Plausible widths and a small triangle count, so decoding goes deep.
      blob[2] = static_cast<unsigned char>(random() % 200);
      blob[3] = 0;
      // Byte 1 holds stream bits 16 to 23: the six bits of A, here 0 to 8, and then the top two
      // bits of H. Clearing those two keeps H below 16.
      blob[1] = static_cast<unsigned char>((random() % 9) << 2);
    }
    const Decoded d = decode(blob);
    if (d.patch) {
      const auto& mesh = d.mesh();
      for (unsigned i = 0; i < mesh.indexCount(); ++i)
        ASSERT_LT(mesh.indices()[i], mesh.vertexCapacity());
    }
  }
}

TEST(PatchCodec, DamagedBlobsNeverMisbehave) {
  // Valid blobs with a few bits flipped reach deep into the decoder.
  std::mt19937 random(9);
  PatchDescription p;
  p.coordinateBits = 5;
  p.heightBits = 6;
  std::vector<std::uint32_t> heights(9 * 9, 3);
  // 9 points at stride 2 span 16 steps, which is a full patch for A = 5.
  ASSERT_TRUE(PatchEncoder::describeGrid(p, heights, 9, 9, 2));
  const auto valid = encoded(p);
  unsigned refused = 0;
  for (int round = 0; round < 2000; ++round) {
    auto blob = valid;
    for (unsigned flips = 1 + random() % 3; flips > 0; --flips) {
      // Picks from the whole blob, so a flip can hit the header, the heights or the codes.
      const std::size_t bit = random() % (blob.size() * 8);
      blob[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    }
    const Decoded d = decode(blob);
    if (!d.patch) {
      ++refused;
      continue;
    }
    const auto& mesh = d.mesh();
    for (unsigned i = 0; i < mesh.indexCount(); ++i)
      ASSERT_LT(mesh.indices()[i], mesh.vertexCapacity());
  }
  // Shows that some flips reach the decoder's checks. If nothing were refused, the loop would have
  // tested accepted meshes only.
  EXPECT_GT(refused, 0u);
}
