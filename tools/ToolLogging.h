#pragma once
// The command-line tools show the engine's warnings and errors, and its
// information lines only with --verbose (-v).
//
// Some engine objects log while they are built during static start-up,
// before main has read the options. So the threshold is set ahead of every
// other initialiser from a plain look at the command line, and main settles
// it with showEngineInfo() once the options are parsed.

#include "engine/foundation/util/Log.h"

#include <fstream>
#include <iterator>
#include <string>

namespace toollog {

// True when --verbose or -v is one of the program's arguments. Read from
// /proc, as static initialisers are not given argv.
inline bool verboseOnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t begin = all.find('\0'); // skip the program name
  while (begin != std::string::npos && begin + 1 < all.size()) {
    const std::size_t end = all.find('\0', begin + 1);
    const std::string arg = all.substr(begin + 1, end - begin - 1);
    if (arg == "--verbose" || arg == "-v")
      return true;
    begin = end;
  }
  return false;
}

struct QuietStart {
  int engineInfoLevel = DEBUG_INFO_LEVEL;
  QuietStart() {
    if (!verboseOnCommandLine())
      DEBUG_INFO_LEVEL = 0;
  }
};

// The earliest priority GCC leaves to programs: this runs before every
// initialiser without one, in whichever library that lives.
inline QuietStart s_quietStart __attribute__((init_priority(101)));

// Without verbose no information line passes; with it, the engine's own
// threshold.
inline void showEngineInfo(bool verbose) {
  DEBUG_INFO_LEVEL = verbose ? s_quietStart.engineInfoLevel : 0;
}

} // namespace toollog
