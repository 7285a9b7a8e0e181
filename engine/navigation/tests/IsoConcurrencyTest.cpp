// Height queries from many threads while tiles are evicted and a region's
// rasters come and go; run under ThreadSanitizer in the sanitizer build.

#include "engine/navigation/collision/IsoField.h"
#include "engine/navigation/collision/TiledInterpolatingSurface.h"
#include "engine/navigation/tests/IsoFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace isotest;

namespace {

// 24 x 18 samples in 4 x 3 tiles: 6 x 6 tiles for a cache of four.
constexpr int kW = 24, kH = 18;

// Checks heights read by eight threads against values known in advance from pattern(), while a
// small cache or the main thread changes what is loaded. Each test writes its rasters to a
// temporary directory, starts seeded readers that count wrong results in an atomic, and joins them
// before it looks at the total. The readers borrow the surface or field by reference, so the join
// must come before those go out of scope.
std::string writeTiledPattern(const testsupport::TempDir& dir, const std::string& name) {
  std::vector<uint16_t> s;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      s.push_back(pattern(x, y));
  const std::string path = (dir / name).string();
  EXPECT_TRUE(isofile::writeFile(path, tiled(header(kW, kH, 1, 0), s, 4, 3)));
  return path;
}

} // namespace

TEST(IsoConcurrency, EightThreadsReadRandomSamplesWhileTilesAreEvicted) {
  testsupport::TempDir dir;
  TiledInterpolatingSurface surface;
  ASSERT_TRUE(surface.load(writeTiledPattern(dir, "t.fld").c_str(), true));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // t is captured by value because the loop changes it while threads start; it gives each thread
  // its own repeatable sequence.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 random(1234u + unsigned(t));
      std::uniform_int_distribution<int> xs(0, kW - 1), ys(0, kH - 1);
      for (int i = 0; i < 4000; ++i) {
        const int x = xs(random), y = ys(random);
        if (surface.get_height(x, y) != float(pattern(uint32_t(x), uint32_t(y))))
          ++wrong;
      }
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(surface.cachedTiles(), 4u);
  // The raster has 6 x 6 = 36 tiles, so more decodes than that mean evicted tiles were decoded
  // again.
  EXPECT_GT(surface.decodeCount(), 36u);
}

TEST(IsoConcurrency, QueriesGoOnWhileARegionsRastersAreAddedAndRemoved) {
  testsupport::TempDir dir;
  const std::string ground = writeTiledPattern(dir, "ground.fld");
  const std::string region = (dir / "region.fld").string();
  ASSERT_TRUE(isofile::writeFile(
      region, isofile::writeSingleImageRaw(header(6, 6, 1, 0, kStep / 2), constant(6, 6, 4000))));
  IsoField field(trDatum::defaultDatum());
  ASSERT_TRUE(field.addSurface(ground.c_str(), 0, true, -1));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      std::mt19937 random(99u + unsigned(t));
      std::uniform_int_distribution<int> xs(0, kW - 1), ys(0, kH - 1);
      // Runs at least 1500 times, and on until the last round is over, so the readers do not
      // finish ahead of the changes.
      for (int i = 0; i < 1500 || !done.load(); ++i) {
        const int x = xs(random), y = ys(random);
        const float h = field.getHeightAt(pixelCentre(x, y), 0, ISO_BILINEAR, true);
        // Either the ground sample or, inside the region, the region's height.
        if (std::fabs(h - float(pattern(uint32_t(x), uint32_t(y)))) > 0.05f &&
            std::fabs(h - 4000.0f) > 0.05f)
          ++wrong;
        (void)field.getNormal(GeodCoordT<double>(pixelCentre(x, y)));
      }
    });
  for (int round = 0; round < 40; ++round) {
    // EXPECT and not ASSERT: an early return here would destroy joinable threads, which terminates
    // the program.
    EXPECT_TRUE(field.addSurface(region.c_str(), 0, true, 5));
    EXPECT_TRUE(field.removeSurfaces(5));
  }
  // Without this the readers never leave their loop and the joins below hang.
  done = true;
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(field.rasterCount(), 1u);
}
