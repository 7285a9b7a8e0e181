#pragma once
// The engine's iso height files: the 4172-byte header shared by the
// single-image ("iso" + format letter) and tiled ("isoT") forms, the tiled
// header and tile record, and the 16-bit word scramble of their payloads.
// Little-endian throughout. The writers exist for the dataset builder, the
// tests and the fuzz seeds; the engine itself only reads these files.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct IsoHeader {
  char magic[4];
  int32_t width;
  int32_t height;
  double geotransform[6]; // GDAL order
  double scale;           // metres per sample unit
  double offset;          // metres
  char wkt[4096];         // NUL-terminated
};

struct TiledIsoHeader {
  uint32_t version;
  uint32_t tileWidth;
  uint32_t tileHeight;
};

struct TiledIsoTileRecord {
  uint32_t length;
  uint32_t reserved;
  uint32_t width;
  uint32_t height;
};
#pragma pack(pop)

static_assert(sizeof(IsoHeader) == 4172, "iso header is 4172 bytes");
static_assert(sizeof(TiledIsoHeader) == 12, "tiled iso header is 12 bytes");
static_assert(sizeof(TiledIsoTileRecord) == 16, "tile record is 16 bytes");

namespace isofile {

constexpr std::size_t kHeaderSize = sizeof(IsoHeader);
constexpr std::size_t kTileTableOffset = sizeof(IsoHeader) + sizeof(TiledIsoHeader);

// Upper bounds a reader checks every header against before it allocates:
// a raster of 2^28 samples (512 MiB) and 2^20 tiles are far beyond any
// region's height field.
constexpr uint64_t kMaxSamples = uint64_t(1) << 28;
constexpr uint64_t kMaxTiles = uint64_t(1) << 20;

// Size, scale, offset and georeference usable: positive size within the
// sample bound, finite numbers.
bool headerValuesUsable(const IsoHeader& header);
// The packed header's geotransform, copied out to aligned doubles.
void geotransformOf(const IsoHeader& header, double gt[6]);

// Stored word of index i to the codec's word, and back.
inline uint16_t descrambleWord(uint16_t stored, uint32_t index) {
  const uint32_t w = uint32_t(stored) ^ (index & 0xFFFFu);
  return static_cast<uint16_t>(((w >> 14) & 3) | ((w & 3) << 2) | (w & 0x30) | ((w >> 2) & 0xC0) |
                               ((w >> 4) & 0x300) | (w & 0xC00) | ((w << 6) & 0x3000) |
                               ((w << 12) & 0xC000));
}
uint16_t scrambleWord(uint16_t word, uint32_t index);

// In place over the first `words` little-endian 16-bit words of `bytes`.
void descrambleWords(unsigned char* bytes, std::size_t words);
void scrambleWords(unsigned char* bytes, std::size_t words);

// A header with the magic, size, georeference, scale, offset and WKT.
IsoHeader makeHeader(const char magic[4], int32_t width, int32_t height, const double gt[6],
                     double scale, double offset, const std::string& wkt);

using Bytes = std::vector<unsigned char>;

// "isos": the header and width x height scrambled words.
Bytes writeSingleImageRaw(IsoHeader header, const std::vector<uint16_t>& samples);
// "isoJ": the header and a lossless JPEG stream, its leading words scrambled.
Bytes writeSingleImageLjpeg(IsoHeader header, const Bytes& ljpeg);
// "isoT": header, tiled header, offset table and one record per tile
// (row-major); tiles[i] is that tile's lossless JPEG stream of
// tileSizes[i] = (width, height) samples.
Bytes writeTiled(IsoHeader header, uint32_t tileWidth, uint32_t tileHeight,
                 const std::vector<Bytes>& tiles,
                 const std::vector<std::pair<uint32_t, uint32_t>>& tileSizes);

bool writeFile(const std::string& path, const Bytes& bytes);

} // namespace isofile
