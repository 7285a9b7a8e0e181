/*
 * Gives each new name the next value of a counter and finds it again through an ordered map. The
 * reverse lookup scans that same map.
 */
#include "engine/geodata/georef/ChannelMapping.h"

#include <limits>
#include <stdexcept>

ChannelMapping::ChannelMapping(std::uint64_t maxChannels)
    : m_maxChannels(maxChannels == 0 ? std::numeric_limits<std::uint64_t>::max() : maxChannels) {}

unsigned ChannelMapping::getChannelHandle(const std::string& name, bool allowRegister) {
  const auto found = m_handles.find(name);
  if (found != m_handles.end())
    return found->second;
  if (!allowRegister)
    throw std::runtime_error("channel '" + name + "' not registered and not allowed to register");
  // The counter equals the number of names registered, so a limit of 2 gives out handles 0 and 1
  // and the third new name throws. Names already known return above and are unaffected.
  if (m_nextHandle == m_maxChannels)
    throw std::runtime_error("cannot register channel '" + name +
                             "': maximum number of channels reached");
  const unsigned handle = static_cast<unsigned>(m_nextHandle++);
  m_handles.emplace(name, handle);
  return handle;
}

std::string ChannelMapping::getChannelName(unsigned handle) const {
  for (const auto& entry : m_handles)
    if (entry.second == handle)
      return entry.first;
  throw std::runtime_error("invalid channelHandle in ChannelMapping::getChannelName");
}
