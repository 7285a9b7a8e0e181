#pragma once
// The fixed table between channel names and the small numbers that stand
// for them inside resource identifiers and version stores, and the
// collection's list of channels with their level counts.

#include "engine/foundation/util/ByteBuffer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvaneNet {

class ChannelNameMapping {
public:
  static const ChannelNameMapping& instance();

  // Both raise std::out_of_range "bimap<>: invalid key" for anything
  // outside the table.
  std::string indexToName(unsigned long long number) const;
  unsigned long long nameToIndex(const std::string& name) const;

  ChannelNameMapping(const ChannelNameMapping&) = delete;
  ChannelNameMapping& operator=(const ChannelNameMapping&) = delete;

private:
  ChannelNameMapping();
  ~ChannelNameMapping();
  struct Table;
  Table* m_table;
};

struct ChannelList {
  // Server order; the network datasets number their channels by it.
  std::vector<std::string> names;
  // Per channel: trunk levels, then crown levels.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;

  static constexpr std::uint32_t MAX_CHANNELS = 64;
};

// Appends the entries of a channel-list payload. A count above 64 is refused
// before anything is read; a payload that breaks off empties the list.
bool deserialize(utils::ByteBuffer& buffer, ChannelList& list);

// The resource type under which a value type is requested.
template <typename T> std::string network_type_id();
template <> std::string network_type_id<ChannelList>();

} // namespace korvaneNet
