/*
 * Loads the vertex pools of a quadtree's base level from one file per cell and finds the pool that
 * serves a given cell. Loading fills a table with one slot per base-level cell, and a null slot
 * marks a pool that is missing or could not be read. Lookups shift a deeper cell's coordinates
 * down to its base-level ancestor and return that slot.
 */
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"

#include "engine/foundation/util/Log.h"

#include <cstdio>
#include <cstring>

namespace {

bool readWord(std::FILE* file, std::uint32_t& value) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, file) != 4)
    return false;
  value = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
          (std::uint32_t(b[3]) << 24);
  return true;
}

// Bytes left behind the current position.
long bytesLeft(std::FILE* file) {
  const long position = std::ftell(file);
  // Yields -1 when the size cannot be determined, which the caller treats like a file that is too
  // short.
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
    return -1;
  const long end = std::ftell(file);
  // The caller goes on reading vertices from here, so the position is restored.
  std::fseek(file, position, SEEK_SET);
  return end < position ? -1 : end - position;
}

} // namespace

std::string QuadtreeVertexPool::fileName(const std::string& prefix, unsigned index) {
  return prefix + std::to_string(index) + ".vp";
}

bool QuadtreeVertexPool::loadVertexPool(const std::string& prefix, unsigned baseLevel) {
  // Clearing before the level check leaves no pools after a refused level, and lookups then find
  // nothing.
  m_pools.clear();
  m_baseLevel = baseLevel;
  if (baseLevel > MAX_BASE_LEVEL) {
    LOG_ERROR("Vertex pool base level " << baseLevel << " is above the limit of "
                                        << MAX_BASE_LEVEL);
    return false;
  }
  // Four cells per level of subdivision: base level 2 gives 16 slots.
  const std::size_t count = std::size_t(1) << (2 * baseLevel);
  m_pools.resize(count);
  bool loaded = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = fileName(prefix, static_cast<unsigned>(i));
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
      continue;
    std::uint32_t n = 0;
    if (!readWord(file, n)) {
      LOG_ERROR("Failed to read vertex pool " << name);
      std::fclose(file);
      continue;
    }
    loaded = true;
    // The count is checked against the file before anything is allocated:
    // a file that cannot hold its vertices is a short read.
    const long left = bytesLeft(file);
    std::unique_ptr<Pool> pool;
    // The 64-bit product cannot wrap, whatever count the file claims.
    if (left >= 0 && std::uint64_t(n) * 12 <= std::uint64_t(left)) {
      pool.reset(new Pool(n));
      if (n != 0 && std::fread(pool->data(), 12, n, file) != n)
        pool.reset();
    }
    if (pool) {
      m_pools[i] = std::move(pool);
    } else {
      LOG_WARNING(10, "Failed to read vertex pool " << name);
    }
    std::fclose(file);
  }
  return loaded;
}

bool QuadtreeVertexPool::poolIndex(unsigned x, unsigned y, unsigned level,
                                   std::size_t& index) const {
  if (level < m_baseLevel || m_pools.empty())
    return false;
  // With base level 3, cell (13, 6) of level 5 shifts by 2 to (3, 1), which is index 3 + 1 * 8 =
  // 11. Shifting a 32-bit value by 32 or more is undefined, hence the explicit 0.
  const unsigned shift = level - m_baseLevel;
  const std::size_t px = shift < 32 ? x >> shift : 0;
  const std::size_t py = shift < 32 ? y >> shift : 0;
  const std::size_t side = std::size_t(1) << m_baseLevel;
  if (px >= side || py >= side)
    return false;
  index = px + (py << m_baseLevel);
  return true;
}

bool QuadtreeVertexPool::hasVertexPool(unsigned x, unsigned y, unsigned level) const {
  return getVertexPool(x, y, level) != nullptr;
}

const QuadtreeVertexPool::Pool* QuadtreeVertexPool::getVertexPool(unsigned x, unsigned y,
                                                                   unsigned level) const {
  std::size_t index = 0;
  // The table keeps ownership, so the pointer is valid only until the next loadVertexPool.
  return poolIndex(x, y, level, index) ? m_pools[index].get() : nullptr;
}

bool QuadtreeVertexPool::writePoolFile(const std::string& path, const Pool& vertices) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    LOG_ERROR("Could not create vertex pool " << path);
    return false;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(vertices.size());
  const unsigned char count[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16),
                                  static_cast<unsigned char>(n >> 24)};
  bool ok = std::fwrite(count, 1, 4, file) == 4;
  ok = ok && (n == 0 || std::fwrite(vertices.data(), 12, n, file) == n);
  // fclose stands first so that the file is closed even after a failed write, and an error while
  // flushing counts as a failure too.
  ok = std::fclose(file) == 0 && ok;
  if (!ok)
    LOG_ERROR("Could not write vertex pool " << path);
  return ok;
}
