// The lift and slope open-status feed as the polling thread reads it, and
// the overlay names of the states it yields.

#include "FuzzSupport.h"

#include "engine/shapes/database/OpenStatusFeed.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// The feed's cap in the polling thread; scripts/fuzz gives campaigns the same
// -max_len.
constexpr std::size_t kMaxInput = 4 * 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::size_t applied = 0;
  openstatus::applyFeed(body, [&applied](std::int32_t, unsigned char state) {
    if (openstatus::overlayName("icon", state).empty())
      std::abort();
    ++applied;
  });
  return 0;
}
