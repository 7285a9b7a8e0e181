// Which cells of a streamed channel exist and how many crown levels lie
// below them: from a version store (by level alone) or an index tree (by
// the cell's byte).

#include "engine/streaming/datasets/IndexTreeAdapter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace korvaneNet;

namespace {

IndexTreeAdapter versionAdapter(unsigned trunk, unsigned crown) {
  IndexTreeAdapter adapter;
  adapter.versionStore = std::make_shared<VersionStore>();
  if (trunk)
    adapter.versionStore->getQuadtree()->init(4, trunk, crown);
  return adapter;
}

IndexTreeAdapter indexAdapter() {
  IndexTreeAdapter adapter;
  adapter.indexTree = std::make_shared<IndexTree>();
  adapter.indexTree->init(3, 6, 0);
  return adapter;
}

} // namespace

TEST(IndexTreeAdapter, VersionStoreCrownLevelsGoByLevelAlone) {
  const IndexTreeAdapter adapter = versionAdapter(20, 3);
  struct Case {
    unsigned level;
    unsigned crown;
  };
  // Level 19 is the trunk's last: all three crown levels lie below it.
  const Case cases[] = {{0, 0}, {18, 0}, {19, 3}, {20, 2}, {21, 1}, {22, 0}, {23, 0}, {31, 0}};
  for (const Case& c : cases) {
    // Whatever the cell, stored or not.
    EXPECT_EQ(adapter.getCrownLevels(0, 0, c.level), c.crown) << c.level;
    EXPECT_EQ(adapter.getCrownLevels(12345, 678, c.level), c.crown) << c.level;
  }
}

TEST(IndexTreeAdapter, AnEmptyVersionStoreHasNoCrownLevelsAndNoCells) {
  const IndexTreeAdapter adapter = versionAdapter(0, 0);
  for (unsigned level : {0u, 1u, 19u, 22u}) {
    EXPECT_EQ(adapter.getCrownLevels(0, 0, level), 0u) << level;
    EXPECT_FALSE(adapter.hasData(0, 0, level)) << level;
  }
}

TEST(IndexTreeAdapter, VersionStoreHasTheCellsWithARevision) {
  IndexTreeAdapter adapter = versionAdapter(6, 2);
  auto tree = adapter.versionStore->getQuadtree();
  tree->setData(1, 1, 2, 5);
  tree->setData(2, 1, 2, 0);      // revision 0 is a revision
  tree->setData(3, 3, 2, 0xFFFF); // stored as "no revision"
  tree->setData(20, 30, 6, 9);    // a crown level
  EXPECT_TRUE(adapter.hasData(1, 1, 2));
  EXPECT_TRUE(adapter.hasData(2, 1, 2));
  EXPECT_FALSE(adapter.hasData(3, 3, 2));
  EXPECT_FALSE(adapter.hasData(0, 0, 2)); // level array stored, cell empty
  EXPECT_FALSE(adapter.hasData(0, 0, 1)); // level not stored
  EXPECT_TRUE(adapter.hasData(20, 30, 6));
  EXPECT_FALSE(adapter.hasData(21, 30, 6));
  EXPECT_FALSE(adapter.hasData(1, 1, 9));  // below the last level
  EXPECT_FALSE(adapter.hasData(32, 0, 6)); // off the grid
}

TEST(IndexTreeAdapter, IndexTreeBytes) {
  IndexTreeAdapter adapter = indexAdapter();
  struct Case {
    unsigned char byte;
    bool present;
    unsigned crown;
  };
  const Case cases[] = {
      {1, true, 0}, {2, true, 1}, {4, true, 3}, {254, true, 253}, {0xFF, false, 0}, {0, false, 0},
  };
  unsigned x = 0;
  for (const Case& c : cases) {
    adapter.indexTree->setData(x, 5, 4, c.byte);
    EXPECT_EQ(adapter.hasData(x, 5, 4), c.present) << int(c.byte);
    EXPECT_EQ(adapter.getCrownLevels(x, 5, 4), c.crown) << int(c.byte);
    ++x;
  }
  // Cells that are not stored: neither data nor crown levels.
  EXPECT_FALSE(adapter.hasData(15, 15, 4));
  EXPECT_EQ(adapter.getCrownLevels(15, 15, 4), 0u);
  EXPECT_FALSE(adapter.hasData(0, 0, 0));
  EXPECT_EQ(adapter.getCrownLevels(0, 0, 0), 0u);
  EXPECT_FALSE(adapter.hasData(0, 0, 6));
}

TEST(IndexTreeAdapter, AnEmptyAdapterHasNothing) {
  const IndexTreeAdapter adapter;
  EXPECT_FALSE(adapter.hasData(0, 0, 0));
  EXPECT_EQ(adapter.getCrownLevels(0, 0, 19), 0u);
}
