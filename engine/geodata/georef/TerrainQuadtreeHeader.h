#pragma once
// The 16384-byte header block that every channel of a quadtree dataset
// carries: channel name, grid georeference, projection, patch quantisation
// and LOD mesh settings. Little-endian, fields back to back (the z-factor
// double at 5356 is only 4-byte aligned). The first 5904 bytes are
// interpreted; the rest is carried as read.

#include "engine/geodata/geo/Projection.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>

class QuadtreeIO;

#pragma pack(push, 4)

// Grid of a channel in projection units.
struct trGeoTransform {
  double unitScaleX = 0; // size of one sample along x
  double unitScaleY = 0; // negative when rows run southwards
  double originX = 0;
  double originY = 0;
  double extentX = 0;
  double extentY = 0;
  double extra[2] = {0, 0}; // carried, never interpreted
};

struct trLodMeshSettings {
  enum State : int32_t { FROM_CONFIGURATION = 0, OFF = 1, ON = 2 };

  int32_t vertexPoolState = FROM_CONFIGURATION;
  uint32_t vertexPoolBaseLevel = 0; // meaningful with state ON
  int32_t textureFlipV = FROM_CONFIGURATION;

  // Both throw std::runtime_error for a value outside 0 to 2.
  std::string getVertexPoolString() const;
  std::string getTextureFlipVString() const;
};

struct TerrainQuadtreeHeaderV1 {
  static constexpr std::size_t NAME_SIZE = 128;
  static constexpr std::size_t COMMENT_SIZE = 1024;
  static constexpr std::size_t INPUT_SIZE = 512;

  uint32_t version;
  char channelName[NAME_SIZE];
  char comment[COMMENT_SIZE];
  trGeoTransform geoTransform;
  trProjection projection; // its last 20 bytes are the datum
  uint32_t patchSize;
  uint32_t firstXYRoundedLevel;
  uint32_t firstZRoundedLevel;
  double zFactor;
  unsigned char reserved[16];
  char inputDataset[INPUT_SIZE];
  trLodMeshSettings lodMeshSettings;

  // The text fields up to their terminator or the end of their field, so
  // a block without terminators is never read past a field.
  std::string getChannelName() const;
  std::string getComment() const;
  std::string getInputDataset() const;
  void setChannelName(const std::string& name);
  void setComment(const std::string& text);
  void setInputDataset(const std::string& name);
};

#pragma pack(pop)

static_assert(sizeof(trGeoTransform) == 64, "trGeoTransform is 64 bytes");
static_assert(sizeof(trLodMeshSettings) == 12, "trLodMeshSettings is 12 bytes");
static_assert(offsetof(TerrainQuadtreeHeaderV1, channelName) == 4, "channel name at 4");
static_assert(offsetof(TerrainQuadtreeHeaderV1, comment) == 132, "comment at 132");
static_assert(offsetof(TerrainQuadtreeHeaderV1, geoTransform) == 1156, "geotransform at 1156");
static_assert(offsetof(TerrainQuadtreeHeaderV1, projection) == 1220, "projection at 1220");
static_assert(offsetof(TerrainQuadtreeHeaderV1, projection) + offsetof(trProjection, datum) == 5324,
              "datum at 5324");
static_assert(offsetof(TerrainQuadtreeHeaderV1, patchSize) == 5344, "patch size at 5344");
static_assert(offsetof(TerrainQuadtreeHeaderV1, zFactor) == 5356, "z-factor at 5356");
static_assert(offsetof(TerrainQuadtreeHeaderV1, reserved) == 5364, "reserved at 5364");
static_assert(offsetof(TerrainQuadtreeHeaderV1, inputDataset) == 5380, "input dataset at 5380");
static_assert(offsetof(TerrainQuadtreeHeaderV1, lodMeshSettings) == 5892, "LOD settings at 5892");
static_assert(sizeof(TerrainQuadtreeHeaderV1) == 5904, "TerrainQuadtreeHeaderV1 is 5904 bytes");

// The whole block as it is stored. A new block is all zeros but version 1.
struct TerrainQuadtreeHeader : TerrainQuadtreeHeaderV1 {
  static constexpr std::size_t BLOCK_SIZE = 16384;

  TerrainQuadtreeHeader();

  unsigned char tail[BLOCK_SIZE - sizeof(TerrainQuadtreeHeaderV1)];

  const void* data() const { return this; }
  void* data() { return this; }

  // Reads the channel's auxiliary header into this block. False, with an
  // error line, when the back end's block is not BLOCK_SIZE bytes or cannot
  // be read, or when it names a UTM zone outside 1 to 60. At information level 10 the block is dumped; the dump never
  // throws, so what opens does not depend on the log level.
  bool readFrom(QuadtreeIO& io);

  // The corrections every header gets after reading: the datum becomes the
  // sphere of the datum's radius, extent y takes the sign of unit scale y,
  // and extent x is rounded to whole patches.
  void applyCorrections();
};

static_assert(sizeof(TerrainQuadtreeHeader) == TerrainQuadtreeHeader::BLOCK_SIZE,
              "a header block is 16384 bytes");
static_assert(std::is_trivially_copyable<TerrainQuadtreeHeader>::value,
              "header blocks are copied as bytes");

std::ostream& operator<<(std::ostream& os, const trGeoTransform& transform);
// A value outside 0 to 2 prints as "<invalid value N>" instead of throwing.
std::ostream& operator<<(std::ostream& os, const trLodMeshSettings& settings);
std::ostream& operator<<(std::ostream& os, const TerrainQuadtreeHeaderV1& header);
