// The operations centre's KML position file. Reading never throws; a file
// it accepts always carries a position.

#include "bridge/core/MtOperationsCenterReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  qmlbridge::OperationsCenterReport report;
  const bool read = qmlbridge::parseOperationsCenterKml(std::string(reinterpret_cast<const char*>(data), size), report);
  if (read != report.hasPosition)
    std::abort();
  return 0;
}
