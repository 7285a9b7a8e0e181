#pragma once
// Vertex positions shared by all LOD-mesh nodes below a base level b: one
// pool per cell of level b, stored in its own file "<prefix><i>.vp" (u32
// count, then count x three floats), i = x + y * 2^b. Node blobs at or
// below level b index into the pool of their base-level ancestor.
//
// Loaded once when the dataset opens, then only read (render thread and
// pipeline threads), so no lock.

#include "engine/foundation/math/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

static_assert(sizeof(Vector3<float>) == 12, "pool files hold packed float triples");

class QuadtreeVertexPool {
public:
  using Pool = std::vector<Vector3<float>>;

  // 4^b pools are tried; beyond this level that is more files than any
  // dataset has, and the table alone would exhaust memory.
  static constexpr unsigned MAX_BASE_LEVEL = 10;

  // Frees what is held, then reads every pool file that exists. True when
  // at least one file's count could be read, even if its vertices then
  // fell short and the pool was dropped.
  bool loadVertexPool(const std::string& prefix, unsigned baseLevel);
  bool hasVertexPool(unsigned x, unsigned y, unsigned level) const;
  // The cell's pool; null above the base level or when the file was missing.
  const Pool* getVertexPool(unsigned x, unsigned y, unsigned level) const;

  unsigned baseLevel() const { return m_baseLevel; }
  // "<prefix><i>.vp"
  static std::string fileName(const std::string& prefix, unsigned index);
  // Writes one pool file (builder and tests).
  static bool writePoolFile(const std::string& path, const Pool& vertices);

private:
  // Index of the cell's pool, or false above the base level.
  bool poolIndex(unsigned x, unsigned y, unsigned level, std::size_t& index) const;

  unsigned m_baseLevel = 0;
  std::vector<std::unique_ptr<Pool>> m_pools;
};
