/*
 * Keeps one two-way table of channel names and numbers, and reads channel lists from the network.
 * The table is filled in the constructor and only looked up afterwards, which is what lets threads
 * share it without a lock. The channel list does not consult it: its names are stored as they
 * arrive.
 */
#include "engine/streaming/ChannelNameMapping.h"

#include "engine/streaming/NetworkTranslator.h"

#include <boost/bimap.hpp>

namespace korvaneNet {

struct ChannelNameMapping::Table {
  boost::bimap<std::string, unsigned long long> map;
};

namespace {
// Built before main so that every thread reads it without locking.
const ChannelNameMapping& s_mapping = ChannelNameMapping::instance();
} // namespace

ChannelNameMapping::ChannelNameMapping() : m_table(new Table) {
  using value = boost::bimap<std::string, unsigned long long>::value_type;
  // A bimap refuses a pair whose name or number is already present, so an added channel needs both
  // to be new.
  m_table->map.insert(value("geometry", 1));
  m_table->map.insert(value("texturemap", 2));
  m_table->map.insert(value("texturemap2", 3));
  m_table->map.insert(value("lod_meshes", 4));
}

ChannelNameMapping::~ChannelNameMapping() { delete m_table; }

const ChannelNameMapping& ChannelNameMapping::instance() {
  static const ChannelNameMapping mapping;
  return mapping;
}

std::string ChannelNameMapping::indexToName(unsigned long long number) const {
  return m_table->map.right.at(number);
}

unsigned long long ChannelNameMapping::nameToIndex(const std::string& name) const {
  return m_table->map.left.at(name);
}

bool deserialize(utils::ByteBuffer& buffer, ChannelList& list) {
  NetworkTranslator in(buffer);
  std::uint32_t count = 0;
  if (!in.read(count) || count > ChannelList::MAX_CHANNELS)
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    std::uint32_t trunk = 0, crown = 0;
    // Clearing also drops entries the list held before this call, and keeps names and levels the
    // same length.
    if (!in.read(name) || !in.read(trunk) || !in.read(crown)) {
      list.names.clear();
      list.levels.clear();
      return false;
    }
    if (list.names.size() > ChannelList::MAX_CHANNELS)
      continue;
    list.names.push_back(name);
    list.levels.emplace_back(trunk, crown);
  }
  return true;
}

template <> std::string network_type_id<ChannelList>() { return "channel_list"; }

} // namespace korvaneNet
