#include "engine/shapes/shptoc/FlatIdTable.h"
#include "engine/shapes/shptoc/TocFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Item {
  std::uint32_t id = 0;
  std::uint32_t value = 0; // 0: free
  bool isFree() const { return value == 0; }
};

using Table = shptoc::FlatIdTable<Item>;

void put(Table& table, std::uint32_t id, std::uint32_t value) { table.insert(id).value = value; }

// Checks the table against a plain map: every id found with its value, no
// other id found, the size and a walk over every item agree.
void expectSame(const Table& table, const std::map<std::uint32_t, std::uint32_t>& model,
                const std::vector<std::uint32_t>& absent) {
  ASSERT_EQ(table.size(), model.size());
  for (const auto& kv : model) {
    const Item* found = table.find(kv.first);
    ASSERT_NE(found, nullptr) << kv.first;
    EXPECT_EQ(found->value, kv.second) << kv.first;
  }
  for (const std::uint32_t id : absent) {
    if (!model.count(id)) {
      EXPECT_EQ(table.find(id), nullptr) << id;
    }
  }
  std::map<std::uint32_t, std::uint32_t> walked;
  table.forEach([&walked](const Item& item) { walked[item.id] = item.value; });
  EXPECT_EQ(walked, model);
}

struct Pattern {
  const char* name;
  std::uint32_t (*id)(std::uint32_t i);
};

// Dense runs, ids sharing their low bits (each far apart), ids at the top
// of the range, and ids that share one run of the table's layout.
const Pattern kPatterns[] = {
    {"consecutive", [](std::uint32_t i) { return i + 1; }},
    {"one per key", [](std::uint32_t i) { return (i + 1) << 16 | 0xFFFFu; }},
    {"top of range", [](std::uint32_t i) { return 0xFFFFFFFFu - i; }},
    {"strided", [](std::uint32_t i) { return i * 8; }},
    {"zero first", [](std::uint32_t i) { return i; }},
    // Products with the golden ratio's multiplier consecutive.
    {"side by side", [](std::uint32_t i) { return ((i + 1) * 0x0E8B2F51u) << 3; }},
};

TEST(FlatIdTable, InsertFindAndEraseAgreeWithAMapForEveryPattern) {
  for (const Pattern& pattern : kPatterns) {
    SCOPED_TRACE(pattern.name);
    Table table;
    std::map<std::uint32_t, std::uint32_t> model;
    std::vector<std::uint32_t> probes;
    constexpr std::uint32_t kCount = 5000;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      put(table, pattern.id(i), i + 1);
      model[pattern.id(i)] = i + 1;
      probes.push_back(pattern.id(i));
      probes.push_back(pattern.id(i) + 1);
    }
    expectSame(table, model, probes);
    // Erasing every third item leaves every other findable: the items
    // after a hole move back over it.
    for (std::uint32_t i = 0; i < kCount; i += 3) {
      EXPECT_TRUE(table.erase(pattern.id(i)));
      EXPECT_FALSE(table.erase(pattern.id(i)));
      model.erase(pattern.id(i));
    }
    expectSame(table, model, probes);
    // Inserting an existing id gives its item back unchanged.
    Item& again = table.insert(pattern.id(1));
    EXPECT_EQ(again.value, 2u);
    EXPECT_EQ(table.size(), model.size());
  }
}

TEST(FlatIdTable, RandomInsertsAndErasesAgreeWithAMap) {
  std::mt19937 random(137);
  Table table;
  std::map<std::uint32_t, std::uint32_t> model;
  std::vector<std::uint32_t> probes;
  for (int step = 0; step < 40000; ++step) {
    // A small range, so that erases hit and runs wrap around the table.
    const std::uint32_t id = random() % 3000;
    probes.push_back(id);
    if (random() % 3 == 0) {
      EXPECT_EQ(table.erase(id), model.erase(id) == 1);
    } else {
      const std::uint32_t value = random() % 1000 + 1;
      put(table, id, value);
      model[id] = value;
    }
  }
  expectSame(table, model, probes);
}

TEST(FlatIdTable, ReserveAndClearKeepItEmptyAndUsable) {
  Table table;
  EXPECT_EQ(table.find(7), nullptr);
  EXPECT_FALSE(table.erase(7));
  table.reserve(1000);
  EXPECT_TRUE(table.empty());
  put(table, 7, 70);
  ASSERT_NE(table.find(7), nullptr);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(7), nullptr);
  put(table, 7, 71);
  EXPECT_EQ(table.find(7)->value, 71u);
}

// Told how many may come, the table's last growth makes room for them all
// at four fifths full, from no less than an eighth of that; a table that
// stays small (one id over and over) never takes that room.
TEST(FlatIdTable, GrowsOnceToTheExpectedCountAndOnlyWhenItFillsUp) {
  struct Case {
    const char* name;
    std::uint32_t expected, inserted, distinct;
    std::size_t capacity;
  };
  const Case cases[] = {
      {"distinct, as many as expected", 100000, 100000, 100000, 125008},
      {"fewer than expected", 100000, 40000, 40000, 125008},
      {"one id repeated", 100000, 100000, 1, 32},
      {"more than expected", 1000, 5000, 5000, 10048},
      {"none expected", 0, 5000, 5000, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    table.expect(c.expected);
    std::map<std::uint32_t, std::uint32_t> model;
    std::vector<std::size_t> capacities;
    for (std::uint32_t i = 0; i < c.inserted; ++i) {
      const std::uint32_t id = i % c.distinct + 1;
      put(table, id, i + 1);
      model[id] = i + 1;
      if (capacities.empty() || capacities.back() != table.capacity())
        capacities.push_back(table.capacity());
    }
    EXPECT_EQ(table.capacity(), c.capacity);
    // The jump to the expected room comes from an eighth of it or more,
    // and no room between is ever made.
    if (c.distinct > 32 && c.expected >= c.distinct) {
      ASSERT_GE(capacities.size(), 2u);
      EXPECT_GE(8 * 2 * capacities[capacities.size() - 2], c.capacity);
      for (std::size_t i = 1; i + 1 < capacities.size(); ++i)
        EXPECT_EQ(capacities[i], 2 * capacities[i - 1]);
    }
    std::vector<std::uint32_t> probes{0, c.distinct + 1, c.distinct + 2};
    expectSame(table, model, probes);
  }
  // The expectation holds for one growth only: a cleared table doubles.
  Table table;
  table.expect(100000);
  table.clear();
  for (std::uint32_t i = 1; i <= 100; ++i)
    put(table, i, i);
  EXPECT_EQ(table.capacity(), 128u);
}

// Whatever the seed, regular lists of ids spread like random places: the
// items lie a few places after their first choice on average. Multiplying
// the run's number by a random odd number instead crowded consecutive ids
// into a few stretches for some multipliers (0xfffe645b put 200,000 of them
// some 19,000 places off on average; the walk took seconds).
TEST(FlatIdTable, RegularIdsSpreadLikeRandomOnesWhateverTheSeed) {
  const std::uint64_t seeds[] = {0, 1, 0xfffe645bu, 0x89d8c1abu, 0x8a6f4d57u, 0xffffffffffffffffu,
                                 0x9E3779B97F4A7C15u};
  const Pattern patterns[] = {
      kPatterns[0],
      kPatterns[3],
      kPatterns[5],
      {"every thousandth", [](std::uint32_t i) { return (i + 1) * 1000; }},
  };
  constexpr std::uint32_t kCount = 200000;
  for (const std::uint64_t seed : seeds) {
    for (const Pattern& pattern : patterns) {
      SCOPED_TRACE(std::string(pattern.name) + ", seed " + std::to_string(seed));
      Table table(seed);
      for (std::uint32_t i = 0; i < kCount; ++i)
        put(table, pattern.id(i), 1);
      ASSERT_EQ(table.size(), kCount);
      // Random places at this load lie about fifteen places off.
      EXPECT_LT(table.displacement(), 40u * kCount);
      ASSERT_NE(table.find(pattern.id(kCount / 2)), nullptr);
    }
  }
}

// A group read into its parent is moved, not copied with its whole tree.
TEST(TocFileParts, MoveWithoutCopyingTheirTree) {
  static_assert(std::is_nothrow_move_constructible_v<shptoc::GroupEntry>);
  static_assert(std::is_nothrow_move_assignable_v<shptoc::GroupEntry>);
  static_assert(std::is_nothrow_move_constructible_v<shptoc::TocFile>);
  shptoc::GroupEntry group;
  group.entries().resize(3);
  group.subGroups()["a"].entries().resize(2);
  const shptoc::ShapeEntry* first = group.entries().data();
  const shptoc::GroupEntry* sub = &group.subGroups().begin()->second;
  shptoc::GroupEntry moved(std::move(group));
  EXPECT_EQ(moved.entries().data(), first);
  EXPECT_EQ(&moved.subGroups().begin()->second, sub);
}

} // namespace
