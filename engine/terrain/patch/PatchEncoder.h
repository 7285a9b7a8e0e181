#pragma once
// Writes patch blobs that PatchDecode reads back: the dataset builder's and
// the fixtures' side of the patch codec.
//
// A patch is described by its quantised codes: heights as codes of
// `heightBits` bits, planar positions as codes of `coordinateBits` bits on a
// grid of g = 2^(coordinateBits - 1) steps per full patch. Border vertices
// on sides 0 and 2 carry their x code (x = code / g), on sides 1 and 3 a y
// code measured from the bottom of a full patch (y = code / g - 1).
// Interior vertices carry x and y codes; the decoder places them a quarter
// step off the grid.
//
// The surface triangulation must be a triangulated disk whose boundary is
// the border ring: T = 2V - B - 2 for V surface and B border vertices.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PatchBorderVertex {
  std::uint32_t coordinate = 0;
  std::uint32_t height = 0;
};

struct PatchInteriorVertex {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t height = 0;
};

struct PatchDescription {
  // Quantisation.
  unsigned coordinateBits = 0; // A, at most 32
  unsigned heightBits = 0;     // H, at most 32
  std::uint32_t gridSizeX = 0; // grid positions along x; 0 unless A > 0
  std::uint32_t gridSizeY = 0;
  std::int32_t heightOffset = 0; // |offset| < 2^31
  // Height scale 2^(q - p - r + 1 - A); each below 64.
  unsigned exponentP = 0;
  unsigned exponentQ = 0;
  unsigned exponentR = 0;

  // Geometry: corner k's height code, the vertices strictly between corner
  // k and corner k + 1 in ring order, and the interior vertices.
  std::uint32_t cornerHeights[4] = {};
  std::vector<PatchBorderVertex> sides[4];
  std::vector<PatchInteriorVertex> interior;
  // Surface triangles in the description's numbering: 0 to B - 1 the ring
  // (corner 0, side 0, corner 1, side 1, corner 2, side 2, corner 3, side
  // 3), then the interior vertices in the order above. Any orientation.
  std::vector<std::array<std::uint32_t, 3>> triangles;

  // Zero bits left between the header and the vertex data.
  unsigned gapBits = 0;

  unsigned borderVertexCount() const;
  unsigned surfaceVertexCount() const { return borderVertexCount() + unsigned(interior.size()); }
};

class PatchEncoder {
public:
  // The blob in whole 32-bit words; false with *error set when the
  // description cannot be written or does not read back as given.
  // interiorOrder, when given, receives for each decoded interior vertex
  // (decoder index B + k) its index in the description's interior list.
  static bool encode(const PatchDescription& patch, std::vector<unsigned char>& blob,
                     std::string* error = nullptr,
                     std::vector<std::uint32_t>* interiorOrder = nullptr);

  // Fills the geometry of `patch` from a regular grid of height codes:
  // `columns` x `rows` positions, row 0 at the top (y = 0), neighbours
  // `stride` grid steps apart, every cell cut into two triangles. The
  // quantisation fields must be set; the grid must fit a full patch
  // ((rows - 1) * stride <= g).
  static bool describeGrid(PatchDescription& patch, const std::vector<std::uint32_t>& heights,
                           unsigned columns, unsigned rows, unsigned stride,
                           std::string* error = nullptr);
};
