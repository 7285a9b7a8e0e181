#pragma once
// What the geodata tests share (and the terrain tests above them): the
// dataset header of a plain UTM grid, reading cells back from a container,
// damaging a file on purpose, and a limit on the size of the files this
// process writes, so that a write fails as on a full disk.

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/Projection.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"
#include "engine/geodata/quadtree/QuadtreeShape.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/resource.h>

namespace geodatatest {

// The south-west corner of the test grids, in UTM zone 32 metres.
constexpr double kUtmOriginX = 500000;
constexpr double kUtmOriginY = 5300000;

// A channel over a UTM zone 32 grid (on a sphere, as headers are read) of
// tilesX x tilesY patches of patchSize samples, unitScale metres apart,
// rows running south.
inline TerrainQuadtreeHeader utmHeader(double unitScale = 10, unsigned patchSize = 64,
                                       unsigned tilesX = 16, unsigned tilesY = 16,
                                       const std::string& channel = "geometry") {
  TerrainQuadtreeHeader header;
  header.setChannelName(channel);
  header.projection = trProjection::utm(32, false, trDatum::sphere(6378137.0));
  header.geoTransform.unitScaleX = unitScale;
  header.geoTransform.unitScaleY = -unitScale;
  header.geoTransform.originX = kUtmOriginX;
  header.geoTransform.originY = kUtmOriginY;
  header.geoTransform.extentX = unitScale * patchSize * tilesX;
  header.geoTransform.extentY = -unitScale * patchSize * tilesY;
  header.patchSize = patchSize;
  header.zFactor = 0.125;
  return header;
}

// The cell's bytes, or "<none>" when the container has none.
inline std::string readCell(QuadtreeIO& io, unsigned x, unsigned y, unsigned level) {
  unsigned size = 0;
  char* data = io.readCellData(x, y, level, size);
  if (!data)
    return "<none>";
  std::string bytes(data, size);
  io.releaseCellData(x, y, level, data);
  return bytes;
}

// Writes bytes over a file from offset on.
inline void overwrite(const boost::filesystem::path& path, std::uint64_t offset,
                      const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  fseeko(file, static_cast<off_t>(offset), SEEK_SET);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

inline std::string le32(std::uint32_t value) {
  char bytes[4];
  quadtree::putLE(bytes, value);
  return std::string(bytes, 4);
}

inline std::string le64(std::uint64_t value) {
  char bytes[8];
  quadtree::putLE(bytes, value);
  return std::string(bytes, 8);
}

// Files of this process may not grow past `bytes` while the object lives;
// a write beyond fails (instead of raising SIGXFSZ). Everything this
// process writes meanwhile is limited, a log capture's file too.
class FileSizeLimit {
public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    const rlimit limit{static_cast<rlim_t>(bytes), m_saved.rlim_max};
    m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return m_set; }

private:
  rlimit m_saved{};
  bool m_set = false;
};

} // namespace geodatatest
