// Enciphered INI files as datasets ship them: scrambled, then inflated
// (which bounds the text by what zlib makes of the input), then parsed.

#include "FuzzSupport.h"
#include "IniProbe.h"

#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/NdCrypt.h"

#include <cstdint>
#include <stdexcept>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 16 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // zlib inflates at most about 1000 to 1: 16 KiB make at most 16 MiB.
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  // As in the viewer, which switches the scrambler on before it reads any.
  ndCrypt::enableEncryption();
  fuzzsupport::clearScratch();
  const std::string path = fuzzsupport::writeScratchFile("settings.ini", data, size);
  INIFile ini;
  if (ini.loadEncrypted(path, std::string(), true))
    fuzzsupport::probeIni(ini);
  try {
    enciphered_ini::decipher(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}
