/*
 * Serves height samples from a tiled raster file while holding a limited number of decoded tiles.
 * load checks the headers, sets up the raster's geographic information and reads the table of tile
 * offsets. After that get_height turns a pixel into a tile and a place inside it, and decodeTile
 * finds the tile in the cache or reads, descrambles and decodes it. The cache map and the recency
 * list must hold the same tile indices. load takes no lock, so it has to finish before other
 * threads start reading.
 */
#include "engine/navigation/collision/TiledInterpolatingSurface.h"

#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/image/LosslessJpegDecoder.h"
#include "engine/navigation/collision/IsoFile.h"
#include "engine/foundation/util/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// At least one tile must be allowed: with a limit of 0 the eviction loop in decodeTile would drop
// the tile it is about to return.
TiledInterpolatingSurface::TiledInterpolatingSurface(uint32_t maximumCachedTiles)
    : m_maximumCachedTiles(std::max<uint32_t>(1, maximumCachedTiles)) {}

TiledInterpolatingSurface::~TiledInterpolatingSurface() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cache.clear();
  m_recency.clear();
}

std::size_t TiledInterpolatingSurface::cachedTiles() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cache.size();
}

// A second load is refused and leaves the loaded surface as it was. A file without the tiled magic
// is turned down without a log message, so that another reader can be tried.
bool TiledInterpolatingSurface::load(const char* path, bool) {
  if (m_loaded) {
    LOG_ERROR("Re-loading of interpolating surface not supported.");
    return false;
  }
  GDALDriverResource::RegisterAll();
  m_file.open(path, std::ios::binary);
  if (!m_file) {
    LOG_ERROR("Failed to open file " << path);
    return false;
  }
  m_file.seekg(0, std::ios::end);
  const std::streamoff size = m_file.tellg();
  m_file.seekg(0, std::ios::beg);
  // A failed tellg gives -1, which becomes size 0 and makes the later bounds checks fail.
  m_fileSize = size > 0 ? uint64_t(size) : 0;
  IsoHeader header;
  TiledIsoHeader tiled;
  std::memset(&header, 0, sizeof header);
  std::memset(&tiled, 0, sizeof tiled);
  m_file.read(reinterpret_cast<char*>(&header), sizeof header);
  m_file.read(reinterpret_cast<char*>(&tiled), sizeof tiled);
  if (!m_file) {
    // Too short for a tiled file; the single-image reader decides what it is.
    if (std::memcmp(header.magic, "isoT", 4) == 0)
      LOG_ERROR("Could not read tiled iso header.");
    m_file.close();
    return false;
  }
  if (std::memcmp(header.magic, "isoT", 4) != 0) {
    m_file.close();
    return false;
  }
  if (tiled.version != 1) {
    LOG_ERROR("Unsupported tiled iso version: " << tiled.version);
    m_file.close();
    return false;
  }
  m_loaded = load_impl_v1(header, tiled);
  if (!m_loaded) {
    // load_impl_v1 can fail after it has set the transform and the table, so both are dropped. The
    // file is closed because a stream that is still open cannot be opened again.
    m_transform.reset();
    m_tileOffsets.clear();
    m_file.close();
  }
  return m_loaded;
}

bool TiledInterpolatingSurface::load_impl_v1(const IsoHeader& headerIn,
                                             const TiledIsoHeader& tiled) {
  // A zero tile size would divide by zero in the tile counts below.
  if (tiled.tileWidth == 0 || tiled.tileHeight == 0)
    return false;
  IsoHeader header = headerIn;
  // The text in the file need not be terminated, so the copy gets a terminator before it is used
  // as a string.
  header.wkt[sizeof header.wkt - 1] = '\0';
  if (!isofile::headerValuesUsable(header) ||
      uint64_t(tiled.tileWidth) * tiled.tileHeight > isofile::kMaxSamples) {
    LOG_ERROR("Could not read tiled iso header.");
    return false;
  }
  // Rounds up, in 64 bits so that the sum cannot wrap: a width of 1000 with tiles of 256 gives
  // 1255 / 256 = 4 tiles, the last one covering 232 pixels.
  const uint64_t across = (uint64_t(header.width) + tiled.tileWidth - 1) / tiled.tileWidth;
  const uint64_t down = (uint64_t(header.height) + tiled.tileHeight - 1) / tiled.tileHeight;
  // The table must be in the file; checked before it is allocated.
  if (across * down > isofile::kMaxTiles ||
      isofile::kTileTableOffset + 4 * across * down > m_fileSize) {
    LOG_ERROR("Error reading tile offset.");
    return false;
  }
  double gt[6];
  isofile::geotransformOf(header, gt);
  if (!initializeRasterGeoInformation(unsigned(header.width), unsigned(header.height), gt,
                                      header.wkt, header.offset, header.scale, false, 0.0))
    return false;
  m_tilesAcross = uint32_t(across);
  m_tilesDown = uint32_t(down);
  m_tileWidth = tiled.tileWidth;
  m_tileHeight = tiled.tileHeight;
  m_tileOffsets.assign(across * down, 0);
  m_file.seekg(std::streamoff(isofile::kTileTableOffset), std::ios::beg);
  m_file.read(reinterpret_cast<char*>(m_tileOffsets.data()),
              std::streamsize(4 * m_tileOffsets.size()));
  if (!m_file) {
    LOG_ERROR("Error reading tile offset.");
    return false;
  }
  return true;
}

// The pointer returned holds until a later call evicts the tile, so the caller must be done with
// it before releasing the mutex.
const uint16_t* TiledInterpolatingSurface::decodeTile(unsigned column, unsigned row,
                                                      unsigned& width, unsigned& height) const {
  if (column >= m_tilesAcross || row >= m_tilesDown)
    return nullptr;
  const uint32_t index = row * m_tilesAcross + column;
  auto cached = m_cache.find(index);
  if (cached != m_cache.end()) {
    // Splicing moves the list node without invalidating its iterator, so the one stored in the
    // cache entry stays good.
    m_recency.splice(m_recency.begin(), m_recency, cached->second.recency);
    width = cached->second.width;
    height = cached->second.height;
    return cached->second.samples.get();
  }

  // The size this tile must cover at least: the nominal one, or what is left
  // of the raster in the last column and row.
  const uint32_t needW = std::min<uint32_t>(m_tileWidth, uint32_t(m_width) - column * m_tileWidth);
  const uint32_t needH = std::min<uint32_t>(m_tileHeight, uint32_t(m_height) - row * m_tileHeight);
  const uint64_t offset = m_tileOffsets[index];
  TiledIsoTileRecord record;
  // An earlier failed read leaves the stream in a failed state, in which seeking and reading do
  // nothing.
  m_file.clear();
  m_file.seekg(std::streamoff(offset), std::ios::beg);
  m_file.read(reinterpret_cast<char*>(&record), sizeof record);
  // The offset is compared with the file size first, so the subtraction after it cannot wrap. The
  // last test bounds the allocation to 8 samples per stored byte: 100 bytes allow at most 800
  // samples.
  const bool recordFits = m_file && offset + sizeof record <= m_fileSize &&
                          record.length <= m_fileSize - offset - sizeof record &&
                          record.length > 0 && record.width >= needW &&
                          record.width <= m_tileWidth && record.height >= needH &&
                          record.height <= m_tileHeight &&
                          uint64_t(record.width) * record.height <= 8 * uint64_t(record.length);
  if (!recordFits) {
    LOG_ERROR("Error reading tile " << column << "/" << row);
    return nullptr;
  }
  std::vector<char> data(record.length, 0);
  m_file.read(data.data(), std::streamsize(data.size()));
  if (!m_file) {
    LOG_ERROR("Error reading tile " << column << "/" << row);
    return nullptr;
  }
  if (record.length >= 2)
    isofile::descrambleWords(reinterpret_cast<unsigned char*>(data.data()), record.length / 2);
  // The tile enters the cache after it has decoded, so a failure leaves no entry behind and the
  // next request tries again.
  cached_tile_t tile;
  tile.samples.reset(new uint16_t[std::size_t(record.width) * record.height]);
  tile.width = record.width;
  tile.height = record.height;
  // The decoder refuses a stream whose frame is not exactly this tile.
  if (threadsafe_decode_ljpeg(data.data(), data.size(), tile.samples.get(), record.width,
                              record.height) != LJPEG_OK) {
    LOG_ERROR("Error reading tile " << column << "/" << row);
    return nullptr;
  }
  ++m_decodes;
  m_recency.push_front(index);
  tile.recency = m_recency.begin();
  auto inserted = m_cache.emplace(index, std::move(tile)).first;
  // The new tile is at the front and eviction takes from the back, so the new entry survives.
  while (m_recency.size() > m_maximumCachedTiles) {
    m_cache.erase(m_recency.back());
    m_recency.pop_back();
  }
  width = inserted->second.width;
  height = inserted->second.height;
  return inserted->second.samples.get();
}

// Coordinates outside the raster are clamped to its edge. An unloaded surface or a tile that
// cannot be read gives 0.
float TiledInterpolatingSurface::get_height(int x, int y) const {
  if (!m_loaded || m_width <= 0 || m_height <= 0)
    return 0.0f;
  x = std::clamp(x, 0, m_width - 1);
  y = std::clamp(y, 0, m_height - 1);
  std::lock_guard<std::mutex> lock(m_mutex);
  unsigned tileW = 0, tileH = 0;
  const uint16_t* tile = decodeTile(unsigned(x) / m_tileWidth, unsigned(y) / m_tileHeight, tileW, tileH);
  if (!tile)
    return 0.0f;
  // The row stride is the tile's stored width, which may be below the nominal one in the last
  // column. With tiles of 256 and a stored width of 232, pixel (900, 300) lies in tile 3/1 at 44 *
  // 232 + 132 = 10340.
  const std::size_t i = std::size_t(unsigned(y) % m_tileHeight) * tileW + unsigned(x) % m_tileWidth;
  return sampleHeight(tile[i]);
}
