// Plain INI text: configuration files, dataset descriptions and link files
// all go through this loader (sections, groups, references, includes).

#include "FuzzSupport.h"
#include "IniProbe.h"

#include "engine/foundation/ini/INIFile.h"

#include <cstdint>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  // Loaded from a file so that "#!include" lines stay inside the scratch
  // folder (they may name the file itself: a cycle).
  const std::string path = fuzzsupport::writeScratchFile("main.ini", data, size);
  INIFile ini;
  ini.loadINI(path, false, std::string());
  fuzzsupport::probeIni(ini);
  ini.appendINI(path);
  return 0;
}
