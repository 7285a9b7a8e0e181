// The flat address map the cell cache keeps its handed-out instances in,
// checked against std::unordered_map over long runs of inserts, replaces
// and removals, with addresses that crowd into few home slots.

#include "engine/geodata/pipeline/PointerMap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const void* address(std::uintptr_t value) { return reinterpret_cast<const void*>(value); }

struct Pattern {
  const char* name;
  std::uintptr_t base;
  std::uintptr_t stride;
  unsigned count;
};

class PointerMapAgainstReference : public ::testing::TestWithParam<Pattern> {};

TEST_P(PointerMapAgainstReference, AgreesAfterEveryOperation) {
  const Pattern pattern = GetParam();
  std::vector<int> values(pattern.count);
  std::vector<const void*> keys;
  for (unsigned i = 0; i < pattern.count; ++i)
    keys.push_back(address(pattern.base + pattern.stride * i));

  PointerMap<int> map;
  std::unordered_map<const void*, int*> reference;
  std::mt19937 random(7);
  for (unsigned step = 0; step < 20000; ++step) {
    const void* key = keys[random() % keys.size()];
    int* value = &values[random() % values.size()];
    switch (random() % 3) {
    case 0:
    case 1:
      map.set(key, value);
      reference[key] = value;
      break;
    default:
      EXPECT_EQ(map.erase(key), reference.erase(key) == 1) << pattern.name << " step " << step;
      break;
    }
    ASSERT_EQ(map.size(), reference.size()) << pattern.name << " step " << step;
  }
  // Every key, present or removed, answers as the reference does: a
  // removal that left a hole in a probe run would lose the records behind it.
  for (const void* key : keys) {
    auto found = reference.find(key);
    EXPECT_EQ(map.find(key), found == reference.end() ? nullptr : found->second) << pattern.name;
  }
  for (const void* key : keys)
    map.erase(key);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(keys.front()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PointerMapAgainstReference,
    ::testing::Values(Pattern{"allocations", 0x7f3a10002a0, 32, 3000},
                      Pattern{"page-aligned", 0x55d000000000, 4096, 3000},
                      Pattern{"wide stride", 0x10000, std::uintptr_t{1} << 36, 200},
                      Pattern{"null and neighbours", 0, 1, 64}),
    [](const ::testing::TestParamInfo<Pattern>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST(PointerMap, NullIsAKeyLikeAnyOther) {
  PointerMap<int> map;
  int a = 1, b = 2;
  EXPECT_EQ(map.find(nullptr), nullptr);
  EXPECT_FALSE(map.erase(nullptr));
  map.set(nullptr, &a);
  map.set(&b, &b);
  EXPECT_EQ(map.find(nullptr), &a);
  map.set(nullptr, &b);
  EXPECT_EQ(map.find(nullptr), &b);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.erase(nullptr));
  EXPECT_EQ(map.find(nullptr), nullptr);
  EXPECT_EQ(map.find(&b), &b);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(&b), nullptr);
  map.set(&a, &a);
  EXPECT_EQ(map.find(&a), &a);
}

} // namespace
