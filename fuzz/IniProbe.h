#pragma once
// Reads back what an INI load stored, the way the engine's settings do:
// resolved strings, numbers and groups, so that reference resolution and
// the group rules run on every key a fuzzed file made.

#include "engine/foundation/ini/INIFile.h"

#include <cstddef>
#include <string>

namespace fuzzsupport {

inline void probeIni(const INIFile& ini) {
  // Resolution is bounded per read; the key count bounds the reads.
  constexpr std::size_t kMaxKeys = 64;
  std::size_t n = 0;
  for (const std::string& key : ini.getKeys()) {
    if (++n > kMaxKeys)
      break;
    ini.getString(key);
    ini.getInt(key, 0, -100, 100);
    ini.getDouble(key);
    ini.getBool(key, false);
    ini.get<unsigned>(key, 7u);
    const std::size_t bar = key.rfind('_');
    if (bar != std::string::npos) {
      const std::string group = key.substr(0, bar);
      ini.hasGroup(group);
      ini.getGroup<std::string>(group);
      ini.getGroup<int>(group);
    }
  }
  ini.getUserSettings();
}

} // namespace fuzzsupport
