/*
 * Decodes a compressed terrain patch from a bit stream into an indexed triangle mesh with a skirt.
 * The header gives field widths and counts, from which all sizes are derived and checked before
 * the mesh is allocated. Vertex data follows, border ring first, and then the connectivity bits,
 * from which cut_border rebuilds the surface triangles. These parts share one read position, so
 * they must be decoded in that order. The first error is kept and makes decoding return null.
 */
#include "engine/terrain/patch/PatchCodec.h"

#include <cmath>
#include <sstream>

namespace {

// Corner positions in units of the two extents.
const float kCornerX[4] = {0.0f, 1.0f, 1.0f, 0.0f};
// The corners run (0, 0), (1, 0), (1, -1), (0, -1); this order fixes the ring order and the
// meaning of each border count.
const float kCornerY[4] = {0.0f, 0.0f, -1.0f, -1.0f};

unsigned binaryDigits(unsigned v) {
  unsigned digits = 0;
  for (; v != 0; v >>= 1)
    ++digits;
  return digits;
}

} // namespace

// Must add up the same fields that decode_header reads, or the computed size no longer matches the
// layout.
std::uint64_t PatchHeader::headerBits() const {
  std::uint64_t bits = OFFSET_BITS + 3 * WIDTH_BITS;
  if (coordinateBits > 0)
    bits += 2 * coordinateBits;
  bits += 1 + 31 + 3 * EXPONENT_BITS + TRIANGLE_COUNT_BITS;
  if (countBits > 0)
    bits += 4 * countBits;
  return bits;
}

void PatchCodec::decode_header(BitStream& s) {
  PatchHeader& h = m_header;
  s.seek(0);
  h.vertexDataOffset = s.readBits(PatchHeader::OFFSET_BITS);
  h.coordinateBits = s.readBits(PatchHeader::WIDTH_BITS);
  h.heightBits = s.readBits(PatchHeader::WIDTH_BITS);
  h.countBits = s.readBits(PatchHeader::WIDTH_BITS);
  // Widths above 32 bits are refused by the decoder before any use; reading
  // them here as 0-bit fields keeps the reader within its contract.
  const auto width = [](unsigned bits) { return bits > PatchHeader::MAX_VALUE_BITS ? 0 : bits; };
  h.gridSizeX = s.readBits(width(h.coordinateBits));
  h.gridSizeY = s.readBits(width(h.coordinateBits));
  const bool negative = s.readBits(1) != 0;
  const std::int32_t magnitude = static_cast<std::int32_t>(s.readBits(31));
  // The offset is stored as sign and magnitude, not two's complement: sign bit 1 with magnitude 5
  // gives -5.
  h.heightOffset = negative ? -magnitude : magnitude;
  h.exponentP = s.readBits(PatchHeader::EXPONENT_BITS);
  h.exponentQ = s.readBits(PatchHeader::EXPONENT_BITS);
  h.exponentR = s.readBits(PatchHeader::EXPONENT_BITS);
  h.triangleCount = s.readBits(PatchHeader::TRIANGLE_COUNT_BITS);
  // The counts are stored from side 3 down to side 0.
  for (int side = 3; side >= 0; --side)
    h.borderCounts[side] = s.readBits(width(h.countBits));
  s.seek(h.vertexDataOffset);
}

PatchDecode::PatchDecode() = default;

bool PatchDecode::fail(const std::string& why) {
  // Later failures are often consequences, so only the first reason is kept.
  if (m_error.empty())
    m_error = why;
  return false;
}

TerrainPatch* PatchDecode::decode() {
  auto mesh = std::make_unique<MeshType>();
  if (!decompress_mesh(*mesh))
    return nullptr;
  return new TerrainPatch(mesh.release());
}

bool PatchDecode::readHeaderOnce() {
  if (m_headerRead) {
    // decompress_mesh needs the sizes before read_vertices runs, so this is reached twice in one
    // decode; later calls only return to the vertex data and repeat the first outcome.
    seek(m_vertexDataPosition);
    return m_error.empty();
  }
  m_headerRead = true;
  decode_header(*this);
  m_vertexDataPosition = position();
  const PatchHeader& h = m_header;

  if (h.coordinateBits > PatchHeader::MAX_VALUE_BITS || h.heightBits > PatchHeader::MAX_VALUE_BITS ||
      h.countBits > PatchHeader::MAX_VALUE_BITS)
    return fail("a field is wider than 32 bits");
  // All sizes come from the blob: check them before anything is allocated.
  std::uint64_t border = 4;
  for (std::uint32_t count : h.borderCounts)
    border += count;
  // A triangulated polygon with B ring and V total vertices has 2V - B - 2 triangles, solved here
  // for V. With one extra vertex per side B is 8, and 10 triangles give V = 10, so two are
  // interior.
  const std::uint64_t vertices = (std::uint64_t(h.triangleCount) + border + 2) / 2;
  if (vertices < border) {
    std::ostringstream why;
    why << h.triangleCount << " triangles cannot cover a ring of " << border << " vertices";
    return fail(why.str());
  }
  // Each ring vertex has a twin in the skirt, so the border counts twice towards the index range.
  if (vertices + border > PatchHeader::MAX_VERTICES) {
    std::ostringstream why;
    why << vertices << " surface and " << border << " skirt vertices exceed 16-bit indices";
    return fail(why.str());
  }
  m_borderCount = static_cast<unsigned>(border);
  m_vertexCount = static_cast<unsigned>(vertices);

  const int a = static_cast<int>(h.coordinateBits);
  // With 8 coordinate bits the step is 128, and a grid size of 129 gives an extent of 1.
  m_gridStep = std::ldexp(1.0f, a - 1);
  m_xExtent = static_cast<float>(double(std::int64_t(h.gridSizeX) - 1)) / m_gridStep;
  m_yExtent = static_cast<float>(double(std::int64_t(h.gridSizeY) - 1)) / m_gridStep;
  m_heightScale = std::ldexp(1.0f, int(h.exponentQ) - int(h.exponentP) - int(h.exponentR) + 1 - a);
  // The whole skirt shares one height: 128 scaled units under the offset, less a further 1 /
  // (gridSizeX - 1).
  m_skirtHeight =
      static_cast<float>(double(std::int64_t(h.heightOffset) - 128)) * m_heightScale -
      1.0f / static_cast<float>(double(std::int64_t(h.gridSizeX) - 1));
  return true;
}

bool PatchDecode::read_vertices(MeshType& mesh) {
  if (!readHeaderOnce())
    return false;
  return decode_vertices(mesh);
}

bool PatchDecode::decode_vertices(MeshType& mesh) {
  const PatchHeader& h = m_header;
  const unsigned a = h.coordinateBits;
  const unsigned hb = h.heightBits;
  const unsigned v = m_vertexCount;
  // Layout of the vertices: ring from 0, interior from m_borderCount, skirt twins from v, in ring
  // order.
  mesh.initVertices(v + m_borderCount, false, false, false);

  unsigned index = 0;
  for (unsigned side = 0; side < 4; ++side) {
    const float cx = kCornerX[side] * m_xExtent;
    const float cy = kCornerY[side] * m_yExtent;
    // A corner stores only its height, since its place follows from the extents.
    const float cornerZ = surfaceHeight(readBits(hb));
    mesh.setPosition(index, {cx, cy, cornerZ});
    mesh.setPosition(v + index, {cx, cy, m_skirtHeight});
    ++index;
    const bool alongX = side % 2 == 0;
    for (std::uint32_t i = 0; i < h.borderCounts[side]; ++i) {
      // A border vertex stores just the coordinate along its side. Values for y are shifted by
      // one: 64 with step 128 is 0.5 along x but -0.5 along y.
      const float c = static_cast<float>(readBits(a)) / m_gridStep;
      const float z = surfaceHeight(readBits(hb));
      const float x = alongX ? c : cx;
      const float y = alongX ? cy : c - 1.0f;
      mesh.setPosition(index, {x, y, z});
      mesh.setPosition(v + index, {x, y, m_skirtHeight});
      ++index;
    }
  }
  // Interior vertices sit a quarter step off the grid.
  for (unsigned i = m_borderCount; i < v; ++i) {
    const float x = (static_cast<float>(readBits(a)) + 0.25f) / m_gridStep;
    const float y = (static_cast<float>(readBits(a)) + 0.25f) / m_gridStep - 1.0f;
    const float z = surfaceHeight(readBits(hb));
    mesh.setPosition(i, {x, y, z});
  }
  return true;
}

bool PatchDecode::decompress_mesh(MeshType& mesh) {
  if (!readHeaderOnce())
    return false;
  const unsigned b = m_borderCount;
  const std::uint64_t triangles = 2 * std::uint64_t(b) + m_header.triangleCount;
  mesh.initIndices(static_cast<unsigned>(3 * triangles));
  // Besides filling the positions, this leaves the stream at the first connectivity bit, where
  // cut_border starts.
  if (!read_vertices(mesh))
    return false;

  // The first 2 * b triangles are reserved for the skirt, which is filled in last.
  m_nextTriangle = 2 * b;
  m_nextVertex = b;
  m_ring.assign(m_vertexCount, 0);
  for (unsigned k = 0; k < b; ++k)
    m_ring[k] = k;
  const bool surface = cut_border(0, b, mesh);
  m_ring.clear();
  m_ring.shrink_to_fit();
  if (!surface)
    return false;

  const unsigned v = m_vertexCount;
  for (unsigned i = 0; i < b; ++i) {
    // The modulo closes the skirt by joining the last ring vertex to vertex 0. Each ring edge and
    // its twin edge form a quad of two triangles.
    const unsigned next = (i + 1) % b;
    const unsigned t = 2 * i;
    mesh.setIndex(3 * t, static_cast<unsigned short>(i));
    mesh.setIndex(3 * t + 1, static_cast<unsigned short>(v + i));
    mesh.setIndex(3 * t + 2, static_cast<unsigned short>(v + next));
    mesh.setIndex(3 * t + 3, static_cast<unsigned short>(next));
    mesh.setIndex(3 * t + 4, static_cast<unsigned short>(i));
    mesh.setIndex(3 * t + 5, static_cast<unsigned short>(v + next));
  }
  return true;
}

// Each half-open interval of m_ring is a polygon still to be filled, and its gate is the edge from
// the last entry to the first. Every step puts one triangle on the gate and picks its third vertex
// by a prefix code: 0 forward, 10 new, 110 backward, 111 split. A plain ring of 4 with bits 0, 0
// yields (3, 0, 1) and (3, 1, 2). Past the stream's end bits read as 0, so polygons keep shrinking
// and the loop ends.
bool PatchDecode::cut_border(unsigned first, unsigned last, MeshType& mesh) {
  const unsigned ringSize = m_vertexCount;
  const unsigned triangleEnd = 2 * m_borderCount + m_header.triangleCount;
  if (first > last || last > ringSize)
    return fail("cut-border interval outside the ring");
  m_stack.clear();
  m_stack.reserve(128);
  m_stack.emplace_back(first, last);

  while (!m_stack.empty()) {
    unsigned i = m_stack.back().first;
    unsigned j = m_stack.back().second;
    m_stack.pop_back();
    while (j - i >= 3) {
      const unsigned n = j - i;
      if (m_nextTriangle >= triangleEnd)
        return fail("more surface triangles than the header announces");
      const unsigned t = m_nextTriangle++;
      const std::uint32_t gateEnd = m_ring[j - 1];
      const std::uint32_t gateStart = m_ring[i];
      std::uint32_t third;
      if (readBits(1) == 0) { // connect forward
        third = m_ring[i + 1];
        ++i;
      } else if (readBits(1) == 0) { // new vertex
        if (m_nextVertex >= ringSize || j >= ringSize)
          return fail("more new vertices than the header announces");
        third = m_nextVertex++;
        // The new vertex becomes the last entry, so the next gate runs from it to the same start.
        m_ring[j++] = third;
      } else if (readBits(1) == 0) { // connect backward
        third = m_ring[j - 2];
        --j;
      } else { // split
        // The field is just wide enough for n - 5: a polygon of 6 reads one bit, while one of 5 or
        // fewer reads none.
        const unsigned k = n >= 6 ? readBits(binaryDigits(n - 5)) : 0;
        const unsigned s = i + 2 + k;
        if (s + 2 > j)
          return fail("split outside its polygon");
        third = m_ring[s];
        // The left part waits while the right part, which shares vertex s, is finished first. New
        // vertices are written at j, beyond the waiting intervals, so the reverse order would
        // overwrite the right part. With i = 0, j = 6 and k = 1, s is 3: [0, 4) waits and [3, 6)
        // continues.
        m_stack.emplace_back(i, s + 1);
        i = s;
      }
      mesh.setIndex(3 * t, static_cast<unsigned short>(gateEnd));
      mesh.setIndex(3 * t + 1, static_cast<unsigned short>(gateStart));
      mesh.setIndex(3 * t + 2, static_cast<unsigned short>(third));
    }
  }
  return true;
}
