// The LOD-mesh companion files: the "LODMeshBB" bounding-box store and the
// ".vp" vertex pools.

#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/QuadtreeVertexPool.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

// Checks two on-disk formats through real files in a temporary directory: a store of per-cell
// bounding boxes, and vertex pools kept one per numbered file. Sound files come from the code's
// own writers, damaged ones from raw bytes put down with the helpers here, and both are then
// loaded or queried by x, y and level. The cases also pin down what a failed lookup leaves in its
// outputs, and which broken pool files make a whole load fail.
std::string str(const boost::filesystem::path& p) { return p.string(); }

// The stream is a temporary, so it is flushed and closed before the function returns and the file
// can be opened straight away. An existing file is truncated, which lets a test reuse one name.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lowest byte first whatever the host's byte order: word(3) gives the bytes 3, 0, 0, 0.
std::string word(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

} // namespace

TEST(LodMeshBBStore, WrittenStoreReadsBack) {
  TempDir dir;
  const std::string path = str(dir / "city.bb");
  {
    // The writing store dies with this block, so what is read below can come only from the file.
    LODMeshBBStore store;
    store.init(6, 8, 0);
    store.setData(0, 0, 0, lod_mesh_bb_t{-10, -20, 100, 500, 600, 180});
    // The box order is low x, low y, low height, high x, high y, high height; six different values
    // expose any swap.
    store.setData(5, 3, 7, lod_mesh_bb_t{1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(store.write(path));
  }
  std::ifstream in(path, std::ios::binary);
  char magic[10] = {};
  in.read(magic, 9);
  EXPECT_STREQ(magic, "LODMeshBB");
  // Overwrites only the first eight bytes and leaves the old ninth in place, hence the explicit
  // length in the next check.
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic, 8), "sprs_QDT");

  LODMeshBBStore store;
  ASSERT_TRUE(store.open(path));
  EXPECT_EQ(store.trunkLevels(), 8u);
  Vector2<float> lo, hi;
  float minHeight = -1, maxHeight = -1;
  ASSERT_TRUE(store.getMinMax(5, 3, 7, lo, minHeight, hi, maxHeight));
  EXPECT_EQ(lo, Vector2<float>(1, 2));
  EXPECT_EQ(hi, Vector2<float>(4, 5));
  EXPECT_EQ(minHeight, 3);
  EXPECT_EQ(maxHeight, 6);
  ASSERT_TRUE(store.getMinMax(0, 0, 0, lo, minHeight, hi, maxHeight));
  EXPECT_EQ(lo, Vector2<float>(-10, -20));
  EXPECT_EQ(maxHeight, 180);
}

TEST(LodMeshBBStore, MissingCellGivesZeroHeightsAndKeepsTheVectors) {
  LODMeshBBStore store;
  store.init(6, 4, 0);
  store.setData(1, 1, 1, lod_mesh_bb_t{1, 2, 3, 4, 5, 6});
  const float nan = std::nanf("");
  // A box with a NaN height can be set, but a lookup treats it as missing.
  store.setData(0, 1, 1, lod_mesh_bb_t{1, 2, nan, 4, 5, 6});
  // In order: an unset cell beside a set one, a level with no cells set, a level beyond the four,
  // the NaN box, and an x outside the two columns of level 1.
  const struct {
    unsigned x, y, level;
  } cells[] = {{0, 0, 1}, {3, 3, 2}, {0, 0, 9}, {0, 1, 1}, {100, 0, 1}};
  for (const auto& c : cells) {
    Vector2<float> lo(7, 8), hi(9, 10);
    float minHeight = 5, maxHeight = 5;
    EXPECT_FALSE(store.getMinMax(c.x, c.y, c.level, lo, minHeight, hi, maxHeight));
    EXPECT_EQ(minHeight, 0);
    EXPECT_EQ(maxHeight, 0);
    EXPECT_EQ(lo, Vector2<float>(7, 8));
    EXPECT_EQ(hi, Vector2<float>(9, 10));
  }
  LODMeshBBStore never;
  Vector2<float> lo, hi;
  float minHeight = 1, maxHeight = 1;
  EXPECT_FALSE(never.getMinMax(0, 0, 0, lo, minHeight, hi, maxHeight));
  EXPECT_EQ(maxHeight, 0);
}

TEST(LodMeshBBStore, BadFilesAreRefused) {
  TempDir dir;
  LODMeshBBStore good;
  good.init(6, 3, 0);
  good.setData(0, 0, 0, lod_mesh_bb_t{0, 0, 0, 1, 1, 1});
  ASSERT_TRUE(good.write(str(dir / "good.bb")));
  const std::string bytes = testsupport::readFile(dir / "good.bb");

  writeBytes(str(dir / "magic.bb"), "LODMeshBX" + bytes.substr(9));
  // This tag is one byte shorter than the right one, so everything after it is shifted too.
  writeBytes(str(dir / "terrain.bb"), "sparseBB" + bytes.substr(9));
  writeBytes(str(dir / "short.bb"), "LODMesh");
  // The right tag, but zeros where the tree's own marker should follow.
  writeBytes(str(dir / "notree.bb"), "LODMeshBB" + std::string(40, '\0'));
  writeBytes(str(dir / "cut.bb"), bytes.substr(0, bytes.size() - 5));
  for (const char* name : {"magic.bb", "terrain.bb", "short.bb", "notree.bb", "cut.bb",
                           "missing.bb"}) {
    LODMeshBBStore store;
    EXPECT_FALSE(store.open(str(dir / name))) << name;
  }
}

TEST(QuadtreeVertexPool, LoadsPoolsAndMapsCellsToThem) {
  TempDir dir;
  const std::string prefix = str(dir / "city-");
  // Base level 1: pools 0..3 for the cells (0,0), (1,0), (0,1), (1,1).
  ASSERT_TRUE(QuadtreeVertexPool::writePoolFile(prefix + "1.vp", {{1, 2, 3}, {4, 5, 6}}));
  ASSERT_TRUE(QuadtreeVertexPool::writePoolFile(prefix + "2.vp", {{7, 8, 9}}));
  EXPECT_EQ(testsupport::readFile(prefix + "2.vp").size(), 4u + 12);

  QuadtreeVertexPool pool;
  // Pools 0 and 3 have no file; the load still succeeds because others were read.
  ASSERT_TRUE(pool.loadVertexPool(prefix, 1));
  EXPECT_EQ(pool.baseLevel(), 1u);
  EXPECT_FALSE(pool.hasVertexPool(0, 0, 0)); // above the base level
  EXPECT_EQ(pool.getVertexPool(0, 0, 0), nullptr);
  EXPECT_FALSE(pool.hasVertexPool(0, 0, 1)); // pool 0 has no file
  ASSERT_TRUE(pool.hasVertexPool(1, 0, 1));
  EXPECT_EQ(pool.getVertexPool(1, 0, 1)->at(1), Vector3<float>(4, 5, 6));
  // Level 3, cell (1, 6): (1 >> 2) + ((6 >> 2) << 1) = 2
  ASSERT_TRUE(pool.hasVertexPool(1, 6, 3));
  EXPECT_EQ(pool.getVertexPool(1, 6, 3)->size(), 1u);
  // Level 2 has four columns, and 9 >> 1 = 4 lies outside the two columns of the base level.
  EXPECT_FALSE(pool.hasVertexPool(9, 0, 2)); // off the grid
  EXPECT_EQ(QuadtreeVertexPool::fileName("/data/set/city-", 255), "/data/set/city-255.vp");
}

TEST(QuadtreeVertexPool, ShortPoolIsDroppedButTheLoadSucceeds) {
  TempDir dir;
  const std::string prefix = str(dir / "p");
  writeBytes(prefix + "0.vp", word(3) + std::string(12, '\0')); // 3 announced, 1 present
  LogCapture log;
  QuadtreeVertexPool pool;
  // The count itself was readable, so the load reports success with a warning, unlike a file too
  // short for its count, which is logged as an error.
  EXPECT_TRUE(pool.loadVertexPool(prefix, 0));
  EXPECT_FALSE(pool.hasVertexPool(0, 0, 0));
  EXPECT_EQ(log.count("[w 10] Failed to read vertex pool " + prefix + "0.vp"), 1u);

  // A count far beyond the file is refused the same way, without allocating it.
  writeBytes(prefix + "0.vp", word(0xFFFFFFFFu));
  EXPECT_TRUE(pool.loadVertexPool(prefix, 0));
  EXPECT_FALSE(pool.hasVertexPool(0, 0, 0));

  // An empty pool is a pool.
  writeBytes(prefix + "0.vp", word(0));
  EXPECT_TRUE(pool.loadVertexPool(prefix, 0));
  EXPECT_TRUE(pool.hasVertexPool(0, 0, 0));
}

TEST(QuadtreeVertexPool, NothingLoadedIsAFailure) {
  TempDir dir;
  const std::string prefix = str(dir / "p");
  writeBytes(prefix + "1.vp", "ab"); // no whole count
  LogCapture log;
  QuadtreeVertexPool pool;
  EXPECT_FALSE(pool.loadVertexPool(prefix, 1));
  EXPECT_EQ(log.count("[e] Failed to read vertex pool " + prefix + "1.vp"), 1u);
  EXPECT_FALSE(pool.loadVertexPool(str(dir / "none-"), 2));
  EXPECT_FALSE(pool.loadVertexPool(prefix, QuadtreeVertexPool::MAX_BASE_LEVEL + 1));
  // After failed loads a query at any depth, even level 20, must simply answer false.
  EXPECT_FALSE(pool.hasVertexPool(0, 0, 20));
}
