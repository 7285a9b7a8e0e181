#pragma once
// The terrain's compressed patch blobs: a bit-packed header, quantised
// vertex positions (four corners, the border vertices of the four sides,
// interior vertices) and a cut-border code of the surface triangulation.
// The decoder adds a skirt: a copy of the border ring at a lower height,
// joined to the border by a band of triangles.
//
// Patch coordinates: x from 0 to the x extent, y from 0 down to minus the y
// extent; a full patch spans 1 by 1. Corner k of the ring is (0, 0),
// (x extent, 0), (x extent, -y extent), (0, -y extent) for k = 0 to 3; side
// k runs from corner k to corner k + 1.

#include "engine/terrain/patch/BitStream.h"
#include "engine/terrain/patch/TerrainPatch.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PatchHeader {
  // Field widths in bits.
  static constexpr unsigned OFFSET_BITS = 16;
  static constexpr unsigned WIDTH_BITS = 6;
  static constexpr unsigned EXPONENT_BITS = 6;
  static constexpr unsigned TRIANGLE_COUNT_BITS = 32;
  // Values of more than 32 bits cannot be read.
  static constexpr unsigned MAX_VALUE_BITS = 32;
  // Surface and skirt vertices together, so that 16-bit indices reach all.
  static constexpr std::uint64_t MAX_VERTICES = 65536;

  std::uint32_t vertexDataOffset = 0; // bit offset of the vertex data
  unsigned coordinateBits = 0;        // A
  unsigned heightBits = 0;            // H
  unsigned countBits = 0;             // C
  std::uint32_t gridSizeX = 0;        // grid positions along x (A > 0)
  std::uint32_t gridSizeY = 0;
  std::int32_t heightOffset = 0;      // sign bit and 31-bit magnitude
  unsigned exponentP = 0;             // height scale 2^(q - p - r + 1 - A)
  unsigned exponentQ = 0;
  unsigned exponentR = 0;
  std::uint32_t triangleCount = 0;    // T, surface triangles
  std::uint32_t borderCounts[4] = {}; // per side, corners not counted

  // Bits of the header fields, without any gap before the vertex data.
  std::uint64_t headerBits() const;
};

class PatchCodec {
public:
  // Seeks to bit 0, reads the header, then seeks to the vertex data.
  void decode_header(BitStream& stream);
  const PatchHeader& header() const { return m_header; }

protected:
  PatchHeader m_header;
};

class PatchDecode : private BitStream, public PatchCodec {
public:
  using MeshType = TerrainPatch::MeshType;

  PatchDecode();

  void readFrom(const unsigned char* data, unsigned length) { BitStream::readFrom(data, length); }

  // A new patch owning the decoded mesh; null for a malformed blob (error()
  // says why). A blob cut short is not malformed: its missing codes read as
  // zeros.
  TerrainPatch* decode();
  bool decompress_mesh(MeshType& mesh);
  bool read_vertices(MeshType& mesh);
  bool decode_vertices(MeshType& mesh);
  // Surface triangles of the ring interval [first, last).
  bool cut_border(unsigned first, unsigned last, MeshType& mesh);

  const std::string& error() const { return m_error; }
  // Valid after the header has been read.
  unsigned borderVertexCount() const { return m_borderCount; }
  unsigned surfaceVertexCount() const { return m_vertexCount; }
  float xExtent() const { return m_xExtent; }
  float yExtent() const { return m_yExtent; }
  float heightScale() const { return m_heightScale; }
  float skirtHeight() const { return m_skirtHeight; }
  float surfaceHeight(std::uint32_t code) const {
    return static_cast<float>(double(std::int64_t(code) + m_header.heightOffset)) * m_heightScale;
  }

private:
  bool fail(const std::string& why);
  bool readHeaderOnce();

  bool m_headerRead = false;
  std::uint64_t m_vertexDataPosition = 0;
  unsigned m_borderCount = 0; // B
  unsigned m_vertexCount = 0; // V
  float m_xExtent = 1.0f;
  float m_yExtent = 1.0f;
  float m_gridStep = 1.0f; // g = 2^(A - 1)
  float m_heightScale = 1.0f;
  float m_skirtHeight = 0.0f;
  std::vector<std::uint32_t> m_ring;
  std::vector<std::pair<unsigned, unsigned>> m_stack;
  unsigned m_nextVertex = 0;
  unsigned m_nextTriangle = 0;
  std::string m_error;
};
