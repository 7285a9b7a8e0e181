// Bounding-box store: both file formats, the nibble decoding, damaged and
// hostile files, the writer round trip and lazy loading through the loader
// thread.

#include "engine/geodata/bbox/BBStore.h"
#include "engine/geodata/bbox/BBStoreWriter.h"
#include "engine/geodata/bbox/DelayedLazyBBStoreIO.h"
#include "engine/geodata/quadtree/FileIO.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// One node of the code tree. The high nibble of code raises the parent's minimum, the low nibble
// lowers its maximum, and 0xFF means no data.
struct Code {
  unsigned x, y, level;
  unsigned char code;
};

// A "compV1BB" file made byte by byte: magic, min, max, step, code tree.
std::string writeCompressed(const TempDir& dir, const std::string& name, float min, float max,
                            float step, const std::vector<Code>& codes, unsigned subtreeLevels = 6,
                            unsigned trunkLevels = 4, unsigned crownLevels = 0) {
  const std::string path = (dir / name).string();
  BBStore::CompressedTree tree;
  tree.init(subtreeLevels, trunkLevels, crownLevels);
  for (const Code& c : codes)
    tree.setData(c.x, c.y, c.level, c.code);
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  EXPECT_NE(file, nullptr);
  file_io io(file);
  // Eight magic bytes and three floats make a 20-byte header in the machine's own byte order;
  // DamagedFilesAreRefused cuts at that offset. The fclose below flushes the file, so it has to
  // come before a reader opens the path.
  io.write(BBStore::COMPRESSED_MAGIC, 8);
  io.write(reinterpret_cast<const char*>(&min), 4);
  io.write(reinterpret_cast<const char*>(&max), 4);
  io.write(reinterpret_cast<const char*>(&step), 4);
  EXPECT_TRUE(tree.write(io));
  std::fclose(file);
  return path;
}

// min and max start at -1, so a comparison with {0, 0} also proves that a failed lookup writes
// zeros instead of leaving its outputs alone.
std::pair<float, float> range(const BBStore& store, unsigned x, unsigned y, unsigned level,
                              bool expectFound = true) {
  float min = -1, max = -1;
  EXPECT_EQ(store.getMinMax(x, y, level, min, max), expectFound)
      << x << "," << y << "@" << level;
  return {min, max};
}

TEST(BoundingBoxStore, CompressedNibblesScaleWithTheParentsWindow) {
  TempDir dir;
  const std::string path = writeCompressed(dir, "a.bb", 0, 1000, 1,
                                           {{0, 0, 0, 0x48}, {0, 0, 1, 0x11}, {1, 0, 1, 0xFF}});
  BBStore store;
  ASSERT_TRUE(store.open(path.c_str()));
  EXPECT_EQ(store.getCompressedTreeData().bins, 1001);
  // a = 4 * 1001 >> 4 = 250, b = 8 * 1001 >> 4 = 500.
  EXPECT_EQ(range(store, 0, 0, 0), std::make_pair(250.f, 500.f));
  // Parent window lo 250, hi 500, n 251: a = b = 251 >> 4 = 15.
  EXPECT_EQ(range(store, 0, 0, 1), std::make_pair(265.f, 485.f));
  // 0xFF is no data, for the cell and everything below it.
  EXPECT_EQ(range(store, 1, 0, 1, false), std::make_pair(0.f, 0.f));
  // (2, 0, 2) halves to (1, 0, 1), the cell marked as no data. (1, 1, 1) on the next line never
  // got a code, and the lookup reports both in the same way.
  EXPECT_EQ(range(store, 2, 0, 2, false), std::make_pair(0.f, 0.f));
  EXPECT_EQ(range(store, 1, 1, 1, false), std::make_pair(0.f, 0.f));
}

TEST(BoundingBoxStore, SmallWindowsCountWholeSteps) {
  TempDir dir;
  // 11 values: the nibbles are steps, not sixteenths.
  const std::string path = writeCompressed(dir, "a.bb", 0, 10, 1, {{0, 0, 0, 0x23}});
  BBStore store;
  ASSERT_TRUE(store.open(path.c_str()));
  // The low nibble counts down from the maximum: 0 + 2 = 2 and 10 - 3 = 7. As sixteenths the
  // nibbles would give 2 * 11 >> 4 = 1 and 3 * 11 >> 4 = 2, and so a range of 1..8.
  EXPECT_EQ(range(store, 0, 0, 0), std::make_pair(2.f, 7.f));
}

TEST(BoundingBoxStore, CompressedStoreHasNoCrownLevels) {
  TempDir dir;
  const std::string path = writeCompressed(dir, "a.bb", 0, 100, 1, {{0, 0, 0, 0x00}}, 6, 3, 2);
  BBStore store;
  ASSERT_TRUE(store.open(path.c_str()));
  EXPECT_EQ(store.trunkLevels(), 3u);
  // The tree in the file has 2 crown levels, but a store opened at once reports none. Opened
  // lazily, such a file reports 2, as LazyStoreReportsTheTreesCrownLevels shows.
  EXPECT_EQ(store.crownLevels(), 0u);
}

TEST(BoundingBoxStore, SparseFormatRoundTrip) {
  TempDir dir;
  BBStoreWriter writer(3, 1);
  ASSERT_TRUE(writer.set(0, 0, 0, -5.5f, 1200.25f));
  ASSERT_TRUE(writer.set(1, 1, 1, 100, 200));
  // The grid doubles over trunk levels 0 to 2, while crown level 3 keeps the 4 x 4 grid of level
  // 2, so x and y stay below 4 there too.
  ASSERT_TRUE(writer.set(3, 2, 3, 7, 8)); // a crown cell on level 2's grid
  EXPECT_FALSE(writer.set(4, 0, 2, 0, 1)); // off the grid
  EXPECT_FALSE(writer.set(0, 0, 1, 2, 1)); // min above max
  const std::string path = (dir / "s.bb").string();
  ASSERT_TRUE(writer.writeSparse(path));

  BBStore store;
  ASSERT_TRUE(store.open(path.c_str()));
  EXPECT_EQ(store.trunkLevels(), 3u);
  EXPECT_EQ(store.crownLevels(), 1u);
  EXPECT_EQ(range(store, 0, 0, 0), std::make_pair(-5.5f, 1200.25f));
  EXPECT_EQ(range(store, 1, 1, 1), std::make_pair(100.f, 200.f));
  EXPECT_EQ(range(store, 3, 2, 3), std::make_pair(7.f, 8.f));
  EXPECT_EQ(range(store, 0, 1, 1, false), std::make_pair(0.f, 0.f));
}

TEST(BoundingBoxStore, CompressedWriterRangesHoldTheTrueRanges) {
  // A random terrain: each finest cell a range, parents the union of their
  // children, as the dataset builder computes them.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> height(1500.f, 4400.f);
  const unsigned levels = 5;
  std::vector<std::vector<min_max_t>> ranges(levels);
  const unsigned n = 1u << (levels - 1);
  ranges[levels - 1].resize(n * n);
  for (auto& r : ranges[levels - 1]) {
    const float a = height(random), b = height(random);
    r = {std::min(a, b), std::max(a, b)};
  }
  // Counts down on an unsigned: the condition reads level before the decrement, so the body runs
  // for 3, 2, 1 and 0 and never sees the wrapped value.
  for (unsigned level = levels - 1; level-- > 0;) {
    const unsigned size = 1u << level;
    ranges[level].resize(size * size);
    for (unsigned y = 0; y < size; ++y)
      for (unsigned x = 0; x < size; ++x) {
        min_max_t r{1e9f, -1e9f};
        for (unsigned c = 0; c < 4; ++c) {
          // The child level is 2 * size cells wide. Bit 0 of c picks the column and bit 1 the row,
          // so c = 3 under cell (1, 0) reads child (3, 1).
          const min_max_t& child = ranges[level + 1][(2 * x + (c & 1)) + (2 * y + (c >> 1)) * 2 * size];
          r.min = std::min(r.min, child.min);
          r.max = std::max(r.max, child.max);
        }
        ranges[level][x + y * size] = r;
      }
  }
  BBStoreWriter writer(levels, 0, 2);
  for (unsigned level = 0; level < levels; ++level) {
    const unsigned size = 1u << level;
    for (unsigned y = 0; y < size; ++y)
      for (unsigned x = 0; x < size; ++x)
        ASSERT_TRUE(writer.set(x, y, level, ranges[level][x + y * size].min,
                               ranges[level][x + y * size].max));
  }
  TempDir dir;
  const std::string path = (dir / "c.bb").string();
  ASSERT_TRUE(writer.writeCompressed(path, 0.5f));

  BBStore store;
  ASSERT_TRUE(store.open(path.c_str()));
  float widest = 0;
  for (unsigned level = 0; level < levels; ++level) {
    const unsigned size = 1u << level;
    for (unsigned y = 0; y < size; ++y)
      for (unsigned x = 0; x < size; ++x) {
        const auto got = range(store, x, y, level);
        const min_max_t& truth = ranges[level][x + y * size];
        // Codes count coarse steps inside the parent's decoded window, so a range may come back
        // wider than the truth but must not come back narrower: a box smaller than its terrain
        // would cut some of it off.
        EXPECT_LE(got.first, truth.min) << x << "," << y << "@" << level;
        EXPECT_GE(got.second, truth.max) << x << "," << y << "@" << level;
        widest = std::max(widest, (truth.min - got.first) + (got.second - truth.max));
      }
  }
  // The codes are not all the widest window.
  EXPECT_LT(widest, 4400.f - 1500.f);
}

TEST(BoundingBoxStore, DamagedFilesAreRefused) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
  };
  auto compressedHeader = [](float min, float max, float step) {
    std::string s(BBStore::COMPRESSED_MAGIC, 8);
    s.append(reinterpret_cast<const char*>(&min), 4);
    s.append(reinterpret_cast<const char*>(&max), 4);
    s.append(reinterpret_cast<const char*>(&step), 4);
    return s;
  };
  // A valid tree behind a header with bad parameters.
  const std::string good = testsupport::readFile(
      writeCompressed(dir, "good.bb", 0, 100, 1, {{0, 0, 0, 0x00}}));
  const std::string tree = good.substr(20);
  // NaN makes every ordered comparison false, so a test such as step <= 0 alone would let it pass.
  // The huge range gives 2e30 / 1e-3 = 2e33 steps, more than a 32-bit bin count can hold.
  const std::vector<Case> cases = {
      {"short magic", "spars"},
      {"unknown magic", "notaBBfile and more"},
      {"sparse without tree", std::string(BBStore::SPARSE_MAGIC, 8)},
      {"compressed without parameters", std::string(BBStore::COMPRESSED_MAGIC, 8) + "abc"},
      {"zero step", compressedHeader(0, 100, 0) + tree},
      {"negative step", compressedHeader(0, 100, -1) + tree},
      {"nan step", compressedHeader(0, 100, std::nanf("")) + tree},
      {"max below min", compressedHeader(100, 0, 1) + tree},
      {"too many bins", compressedHeader(-1e30f, 1e30f, 1e-3f) + tree},
      {"truncated tree", good.substr(0, good.size() - 3)},
  };
  for (const Case& c : cases) {
    const auto path = dir.write(std::string(c.name) + ".bb", c.content);
    BBStore store;
    EXPECT_FALSE(store.open(path.string().c_str())) << c.name;
    // A refused file has to leave the store as if nothing had been opened: no levels, and no range
    // even for the root.
    EXPECT_EQ(store.trunkLevels(), 0u) << c.name;
    float min = -1, max = -1;
    EXPECT_FALSE(store.getMinMax(0, 0, 0, min, max)) << c.name;
  }
  BBStore missing;
  EXPECT_FALSE(missing.open((dir / "missing.bb").string().c_str()));
}

TEST(BoundingBoxStore, HostileLazyRootParametersDecodeNothing) {
  // A root block whose step and bin count would make the nibble arithmetic
  // run away: nothing is decoded from it.
  TempDir dir;
  const std::string path = writeCompressed(dir, "a.bb", 0, 1000, 1, {{0, 0, 0, 0x48}});
  BBStore source;
  ASSERT_TRUE(source.open(path.c_str()));
  for (float step : {0.f, -1.f}) {
    for (std::int32_t bins : {0, -7, 1001, 0x7FFFFFFF}) {
      // A root block is min, max, step and bins, 16 bytes, followed by the serialized subtree.
      // 1001 is the count that fits 0..1000 in steps of 1, so with it the step of 0 or -1 alone
      // has to stop the decoding.
      utils::ByteBuffer block;
      memory_io io(block);
      const float min = 0, max = 1000;
      io.write(reinterpret_cast<const char*>(&min), 4);
      io.write(reinterpret_cast<const char*>(&max), 4);
      io.write(reinterpret_cast<const char*>(&step), 4);
      io.write(reinterpret_cast<const char*>(&bins), 4);
      ASSERT_TRUE(source.getCompressedBBTree().serializeSubtree(0, 0, 0, io));
      BBStore store;
      store.receiveLazyData(0, 0, 0, block);
      float lo = -1, hi = -1;
      EXPECT_FALSE(store.getMinMax(0, 0, 0, lo, hi)) << step << " " << bins;
    }
  }
}

// Two subtree levels over four trunk levels: the root block holds levels 0
// and 1, each child block levels 2 and 3.
std::string writeTwoTierFile(const TempDir& dir) {
  BBStoreWriter writer(4, 0, 2);
  // Each range lies inside its parent's, because a nibble can only narrow the window. Both deeper
  // cells belong below (0, 0, 1): (1, 1, 3) halves to (0, 0, 2), and that to (0, 0, 1).
  writer.set(0, 0, 0, 100, 900);
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 2; ++x)
      writer.set(x, y, 1, 200, 800);
  writer.set(0, 0, 2, 300, 700);
  writer.set(1, 1, 3, 400, 600);
  const std::string path = (dir / "lazy.bb").string();
  EXPECT_TRUE(writer.writeCompressed(path, 1));
  return path;
}

TEST(BoundingBoxStore, LazyStoreDeliversSubtreesOnRequest) {
  TempDir dir;
  const std::string path = writeTwoTierFile(dir);
  BBStore complete;
  ASSERT_TRUE(complete.open(path.c_str()));

  BBStore store;
  EXPECT_TRUE(store.openLazy(path.c_str()));
  EXPECT_TRUE(store.isLazy());
  EXPECT_EQ(store.trunkLevels(), 4u);
  // The root block is there after openLazy.
  EXPECT_TRUE(store.metaDataCompleted(0, 0, 0));
  EXPECT_TRUE(store.metaDataCompleted(1, 1, 1));
  EXPECT_EQ(range(store, 0, 0, 1), range(complete, 0, 0, 1));
  // Level 2 lies in a child block that has not come yet.
  EXPECT_FALSE(store.metaDataCompleted(0, 0, 2));
  EXPECT_FALSE(store.metaDataCompleted(1, 1, 3));
  // Outside the tree there is nothing to wait for.
  EXPECT_TRUE(store.metaDataCompleted(9, 9, 2));

  // The test sends no separate request; it simply asks again until the loader thread has delivered
  // the child block.
  ASSERT_TRUE(testsupport::waitFor([&] { return store.metaDataCompleted(1, 1, 3); }));
  // (0, 0, 2) shares the block with its child (1, 1, 3), so it needs no wait of its own.
  EXPECT_TRUE(store.metaDataCompleted(0, 0, 2));
  EXPECT_EQ(range(store, 0, 0, 2), range(complete, 0, 0, 2));
  EXPECT_EQ(range(store, 1, 1, 3), range(complete, 1, 1, 3));
}

TEST(BoundingBoxStore, LazyStoreReportsTheTreesCrownLevels) {
  TempDir dir;
  const std::string path = writeCompressed(dir, "a.bb", 0, 100, 1, {{0, 0, 0, 0x00}}, 6, 3, 2);
  BBStore store;
  store.openLazy(path.c_str());
  EXPECT_EQ(store.trunkLevels(), 3u);
  EXPECT_EQ(store.crownLevels(), 2u);
}

TEST(BoundingBoxStore, LazyStoreOfAnUnreadableFileHasNoLevels) {
  TempDir dir;
  BBStore store;
  // Opening lazily succeeds even without a file. The level count of 0 is what tells a caller, and
  // the level check in AABBFactory refuses such a store because of it.
  EXPECT_TRUE(store.openLazy((dir / "missing.bb").string().c_str()));
  EXPECT_EQ(store.trunkLevels(), 0u);
  float min = -1, max = -1;
  EXPECT_FALSE(store.getMinMax(0, 0, 0, min, max));
}

TEST(BoundingBoxStore, LoaderServesEachSubtreeOnce) {
  TempDir dir;
  const std::string path = writeTwoTierFile(dir);
  // Target, counter and key list live outside the inner scope because the callback refers to them
  // until the loader is destroyed at the scope's end. keys is a plain vector without a lock, so it
  // is read only after that.
  BBStore::CompressedTree target;
  std::atomic<int> calls{0};
  std::vector<std::tuple<unsigned, unsigned, unsigned>> keys;
  {
    DelayedLazyBBStoreIO loader(&target, path, 10);
    loader.registerCallback(
        [&](unsigned x, unsigned y, unsigned level, const utils::ByteBuffer& data) {
          ++calls;
          keys.emplace_back(x, y, level);
          utils::ByteBuffer copy(data);
          memory_io io(copy);
          // Only the root block begins with the 16 bytes of min, max, step and bins, which have to
          // be skipped to reach the subtree.
          if (x == 0 && y == 0 && level == 0)
            io.seek(16);
          target.deserializeSubtree(x, y, level, io);
        });
    loader.requestBlock(0, 0, 0);
    loader.requestBlock(0, 0, 0);
    loader.waitForFinished();
    EXPECT_EQ(calls.load(), 1);
    // Both cells lie in the same child subtree (the one below (0, 0, 1)).
    loader.requestBlock(0, 0, 2);
    loader.requestBlock(0, 0, 2);
    // Three requests, one child block: together with the root that makes two calls in all.
    loader.requestBlock(1, 1, 3);
    loader.waitForFinished();
  }
  EXPECT_EQ(calls.load(), 2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], std::make_tuple(0u, 0u, 2u));
  EXPECT_TRUE(target.hasData(1, 1, 3));
}

TEST(BoundingBoxStore, DestroyingAWaitingLoaderReturns) {
  TempDir dir;
  const std::string path = writeTwoTierFile(dir);
  BBStore::CompressedTree target;
  // A long delay: destruction must not wait for it to run out.
  auto loader = std::make_unique<DelayedLazyBBStoreIO>(&target, path, 60000);
  loader->requestBlock(0, 0, 0);
  const auto start = std::chrono::steady_clock::now();
  loader.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

} // namespace
