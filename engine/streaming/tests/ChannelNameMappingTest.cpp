/*
 * Checks the fixed table between channel names and numbers, and the parsing of a channel list from
 * a raw payload. Payloads are written through NetworkTranslator as a count followed by a name and
 * two 32-bit level numbers per entry, then handed to deserialize. The count is written
 * independently of the entries, which lets the tests claim more entries than the payload holds.
 */
#include "engine/streaming/ChannelNameMapping.h"
#include "engine/streaming/NetworkTranslator.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace korvaneNet;

namespace {

// A payload of `count` in the count field followed by the given entries.
utils::ByteBuffer channelPayload(std::uint32_t count,
                                 const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
  utils::ByteBuffer buffer;
  NetworkTranslator out(buffer);
  out.append(count);
  for (const auto& entry : entries) {
    out.append(entry.first);
    out.append(entry.second);
    // The second level number is the first plus 10, so swapped fields would show: an entry of 9
    // must come back as the pair (9, 19).
    out.append(entry.second + 10);
  }
  return buffer;
}

} // namespace

TEST(ChannelNameMapping, TableBothWays) {
  const struct {
    const char* name;
    unsigned long long number;
  } cases[] = {{"geometry", 1}, {"texturemap", 2}, {"texturemap2", 3}, {"lod_meshes", 4}};
  const ChannelNameMapping& mapping = ChannelNameMapping::instance();
  for (const auto& c : cases) {
    EXPECT_EQ(mapping.nameToIndex(c.name), c.number) << c.name;
    EXPECT_EQ(mapping.indexToName(c.number), c.name) << c.number;
  }
}

TEST(ChannelNameMapping, UnknownKeysRaiseTheBimapError) {
  const ChannelNameMapping& mapping = ChannelNameMapping::instance();
  // The valid numbers are 1 to 4, so 0 and 5 are the nearest misses on either side; the last value
  // has all 64 bits set.
  for (unsigned long long number : {0ull, 5ull, 63ull, ~0ull}) {
    try {
      mapping.indexToName(number);
      ADD_FAILURE() << number;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "bimap<>: invalid key");
    }
  }
  // Near misses in case, length and a trailing space show that names are matched exactly.
  for (const char* name : {"", "Geometry", "texture", "lod_meshes "}) {
    try {
      mapping.nameToIndex(name);
      ADD_FAILURE() << name;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "bimap<>: invalid key");
    }
  }
}

TEST(ChannelList, TypeId) { EXPECT_EQ(network_type_id<ChannelList>(), "channel_list"); }

TEST(ChannelList, ParsesEntriesInOrder) {
  utils::ByteBuffer payload = channelPayload(2, {{"geometry", 9}, {"texturemap", 7}});
  ChannelList list;
  ASSERT_TRUE(deserialize(payload, list));
  EXPECT_EQ(list.names, (std::vector<std::string>{"geometry", "texturemap"}));
  ASSERT_EQ(list.levels.size(), 2u);
  EXPECT_EQ(list.levels[0], std::make_pair(9u, 19u));
  EXPECT_EQ(list.levels[1], std::make_pair(7u, 17u));
}

// 64 is the largest count accepted; 65 is refused in the next test.
TEST(ChannelList, AcceptsUpTo64Entries) {
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  for (std::uint32_t i = 0; i < 64; ++i)
    entries.emplace_back("c" + std::to_string(i), i);
  utils::ByteBuffer payload = channelPayload(64, entries);
  ChannelList list;
  ASSERT_TRUE(deserialize(payload, list));
  EXPECT_EQ(list.names.size(), 64u);
  EXPECT_EQ(list.levels.size(), 64u);
}

TEST(ChannelList, CountLimitsAndBrokenPayloads) {
  const std::vector<std::pair<std::string, std::uint32_t>> three = {
      {"geometry", 9}, {"texturemap", 7}, {"lod_meshes", 3}};
  utils::ByteBuffer full = channelPayload(3, three);
  // Ends inside the third entry's crown levels.
  utils::ByteBuffer cut = utils::ByteBuffer::copyOf(full.data(), full.size() - 2);
  const struct {
    const char* name;
    utils::ByteBuffer payload;
    bool ok;
    // The list size expected afterwards: 1 means the entry put in beforehand survived, 0 means the
    // list was emptied. A count of 0 succeeds and still leaves that entry in place.
    std::size_t entries;
  } cases[] = {
      {"count 0", channelPayload(0, {}), true, 1},
      {"count 65", channelPayload(65, three), false, 1},
      {"huge count", channelPayload(0xFFFFFFFF, three), false, 1},
      {"no count", utils::ByteBuffer(3), false, 1},
      {"cut in third entry", cut, false, 0},
      {"count above entries", channelPayload(4, three), false, 0},
  };
  for (const auto& c : cases) {
    ChannelList list;
    // An entry from before the call makes an untouched list distinguishable from a cleared one.
    list.names.push_back("kept");
    list.levels.emplace_back(1, 2);
    utils::ByteBuffer payload = c.payload;
    EXPECT_EQ(deserialize(payload, list), c.ok) << c.name;
    // A refused count leaves the list alone; a broken entry empties it.
    EXPECT_EQ(list.names.size(), c.entries) << c.name;
    EXPECT_EQ(list.levels.size(), c.entries) << c.name;
  }
}
