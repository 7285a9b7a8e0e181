#pragma once
// Dense handles for channel names, as the terrain resources address their
// channels: the n-th name registered gets handle n - 1. Not locked; filled
// while a resource is set up.

#include <cstdint>
#include <map>
#include <string>

class ChannelMapping {
public:
  // 0 means no limit.
  explicit ChannelMapping(std::uint64_t maxChannels);

  // The name's handle, registering it when allowed. Throws
  // std::runtime_error when the name is unknown and registering is not
  // allowed, or when the limit is reached.
  unsigned getChannelHandle(const std::string& name, bool allowRegister);
  // Throws std::runtime_error for a handle no name has.
  std::string getChannelName(unsigned handle) const;

  std::uint64_t maxChannels() const { return m_maxChannels; }
  std::size_t size() const { return m_handles.size(); }

private:
  std::uint64_t m_nextHandle = 0;
  std::uint64_t m_maxChannels;
  std::map<std::string, unsigned> m_handles;
};
