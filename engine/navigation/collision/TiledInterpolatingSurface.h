#pragma once
// A raster read from a tiled iso file: tiles are decoded on demand and at
// most a few of them stay in memory. The file stays open for the surface's
// whole life; one mutex serialises every sample read, since a read moves the
// cache, its recency list and the file position.

#include "engine/navigation/collision/InterpolatingSurface.h"

#include <atomic>
#include <fstream>
#include <list>
#include <map>
#include <mutex>

struct IsoHeader;
struct TiledIsoHeader;

class TiledInterpolatingSurface : public InterpolatingSurface {
public:
  explicit TiledInterpolatingSurface(uint32_t maximumCachedTiles = 4);
  ~TiledInterpolatingSurface() override;

  // The flag is ignored: tile data is always scrambled lossless JPEG.
  bool load(const char* path, bool encrypted) override;
  float get_height(int x, int y) const override;

  bool load_impl_v1(const IsoHeader& header, const TiledIsoHeader& tiledHeader);
  // With the mutex held: the tile's samples (cached or decoded now) or null.
  const uint16_t* decodeTile(unsigned tileColumn, unsigned tileRow, unsigned& width,
                             unsigned& height) const;

  uint32_t getTilesAcross() const { return m_tilesAcross; }
  uint32_t getTilesDown() const { return m_tilesDown; }
  // Tiles decoded from the file so far (cache misses that decoded).
  uint64_t decodeCount() const { return m_decodes.load(); }
  std::size_t cachedTiles() const;

private:
  struct cached_tile_t {
    std::unique_ptr<uint16_t[]> samples;
    uint32_t width = 0;
    uint32_t height = 0;
    std::list<uint32_t>::iterator recency;
  };

  uint32_t m_maximumCachedTiles;
  uint32_t m_tilesAcross = 0;
  uint32_t m_tilesDown = 0;
  uint32_t m_tileWidth = 0;
  uint32_t m_tileHeight = 0;
  mutable std::mutex m_mutex;
  mutable std::map<uint32_t, cached_tile_t> m_cache;
  mutable std::list<uint32_t> m_recency; // most recent first
  std::vector<uint32_t> m_tileOffsets;
  mutable std::ifstream m_file;
  uint64_t m_fileSize = 0;
  mutable std::atomic<uint64_t> m_decodes{0};
};
