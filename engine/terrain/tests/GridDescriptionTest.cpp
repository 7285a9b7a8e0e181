// The grid description's own checks, at the edges of what a terrain
// dataset accepts; the writers' refusals build on them.

#include "engine/terrain/dataset/GridDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// A grid that check() accepts, so the table test can spoil one property per refused case and know
// that this alone caused the refusal. patchSize and zFactor keep their defaults, 64 and 0.125.
GridDescription goodGrid() {
  GridDescription grid;
  grid.projection = trProjection::utm(32, false);
  grid.originX = 500000;
  grid.originY = 5300000;
  grid.unitScaleX = 10;
  grid.unitScaleY = -10;
  grid.tilesX = 3;
  grid.tilesY = 2;
  return grid;
}

TEST(GridDescription, DefaultsAndSampleCounts) {
  GridDescription grid;
  EXPECT_EQ(grid.patchSize, 64u);
  EXPECT_EQ(grid.zFactor, 0.125);
  grid.tilesX = 3;
  grid.tilesY = 2;
  grid.patchSize = 32;
  // Samples are tiles times patch size, without an extra edge sample: 3 * 32 = 96 across and 2 *
  // 32 = 64 down.
  EXPECT_EQ(grid.samplesX(), 96u);
  EXPECT_EQ(grid.samplesY(), 64u);
}

TEST(GridDescription, PatchSizesArePowersOfTwoFrom2To1024) {
  for (unsigned size : {2u, 4u, 64u, 1024u})
    EXPECT_TRUE(GridDescription::isValidPatchSize(size)) << size;
  // 0 has no bit set and would pass a bare "size & (size - 1)" test; 1 and 2048 are powers of two
  // just outside the range.
  for (unsigned size : {0u, 1u, 3u, 48u, 1023u, 2048u})
    EXPECT_FALSE(GridDescription::isValidPatchSize(size)) << size;
}

TEST(GridDescription, CheckNamesWhatIsWrong) {
  struct Case {
    const char* what;
    // Only a part of the expected error, looked up with find(), so the rest of the wording can
    // change freely.
    std::function<void(GridDescription&)> change;
    const char* message; // empty: accepted
  };
  const Case cases[] = {
      {"good", [](GridDescription&) {}, ""},
      {"largest", [](GridDescription& g) { g.tilesX = g.tilesY = 4096; g.patchSize = 1024; }, ""},
      {"patch size", [](GridDescription& g) { g.patchSize = 48; }, "patch size"},
      {"no tiles", [](GridDescription& g) { g.tilesY = 0; }, "patches along each side"},
      {"too many tiles", [](GridDescription& g) { g.tilesX = 4097; }, "patches along each side"},
      {"zero x scale", [](GridDescription& g) { g.unitScaleX = 0; }, "positive x scale"},
      {"y scale not negative", [](GridDescription& g) { g.unitScaleY = 10; }, "negative y scale"},
      {"origin not finite", [](GridDescription& g) { g.originY = std::nan(""); }, "finite origin"},
      {"zero z-factor", [](GridDescription& g) { g.zFactor = 0; }, "z-factor"},
  };
  for (const Case& c : cases) {
    // A fresh copy each round keeps one case's change out of the next.
    GridDescription grid = goodGrid();
    c.change(grid);
    std::string error;
    const bool accepted = grid.check(error);
    // Accepted cases end here; the checks below apply only to refusals.
    if (!*c.message) {
      EXPECT_TRUE(accepted) << c.what << ": " << error;
      continue;
    }
    EXPECT_FALSE(accepted) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

} // namespace
