// A track file's list of content-file records: a 32-bit count, then records
// of any of the three versions. Every record read whole is written again
// and must read back the same.

#include "FuzzSupport.h"

#include "engine/server/XLContentFile.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

using server_communication::XLContentFile;

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i)
    count |= static_cast<std::uint32_t>(static_cast<unsigned char>(in.get())) << (8 * i);
  for (std::uint32_t i = 0; i < count && in; ++i) {
    XLContentFile record;
    record.fromBinary(in);
    if (!in)
      break;
    std::ostringstream out;
    record.toBinary(out);
    std::istringstream again(out.str());
    XLContentFile back;
    back.fromBinary(again);
    if (!again || back != record || back.removed != record.removed)
      std::abort();
  }
  return 0;
}
