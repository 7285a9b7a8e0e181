// The tree's rows by identifier: added pass by pass in any order, found
// between passes, the last of a repeated identifier winning.

#include "bridge/shapes/ShapeIdIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

using qmlbridge::ShapeIdIndex;

namespace {

using IndexRow = ShapeIdIndex::Row;

IndexRow fake(std::uint32_t n) { return n * 16; }

TEST(ShapeIdIndexTest, FindsEveryShapeAddedInPassesAndTheLastOfARepeatedId) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint64_t> ids(0, 3000); // repeats, 0 included
  ShapeIdIndex index;
  std::map<std::uint64_t, IndexRow> expected;
  std::uint32_t made = 0;
  for (int pass = 0; pass < 20; ++pass) {
    for (int i = 0; i < 250; ++i) {
      const std::uint64_t id = pass == 7 ? 5000 + std::uint64_t(i) : ids(random); // one pass in order
      index.add(id, fake(++made));
      expected[id] = fake(made);
    }
    // Looked up between passes, as a record arriving meanwhile does, and
    // after the last.
    if (pass % 3 == 0 || pass == 19) {
      ASSERT_EQ(index.size(), expected.size()) << "pass " << pass;
      for (const auto& entry : expected)
        ASSERT_EQ(index.find(entry.first), entry.second) << "id " << entry.first << ", pass " << pass;
    }
  }
  for (std::uint64_t absent : {std::uint64_t(4999), std::uint64_t(5250), std::uint64_t(1) << 40})
    EXPECT_EQ(index.find(absent), ShapeIdIndex::kNone);

  index.clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find(5000), ShapeIdIndex::kNone);
  index.add(5000, fake(1));
  EXPECT_EQ(index.find(5000), fake(1));
}

TEST(ShapeIdIndexTest, ARepeatedIdWithinOnePassKeepsTheLast) {
  ShapeIdIndex index;
  index.add(9, fake(1));
  index.add(3, fake(2));
  index.add(9, fake(3));
  index.add(9, fake(4));
  EXPECT_EQ(index.find(9), fake(4));
  EXPECT_EQ(index.find(3), fake(2));
  EXPECT_EQ(index.size(), 2u);
  index.add(3, fake(5)); // a later pass repeats an id already sorted in
  EXPECT_EQ(index.find(3), fake(5));
  EXPECT_EQ(index.size(), 2u);
}

} // namespace
