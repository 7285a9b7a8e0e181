// The stored start position: a read either fails and leaves the position
// alone or gives five numbers that write and read back to themselves.
//
// Input: the file's bytes.

#include "FuzzSupport.h"

#include "app/common/StartPositionFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  StartPosition position{1, 2, 3, 4, 5};
  if (!startposition::parse(text, position)) {
    if (position.latitude != 1 || position.longitude != 2 || position.height != 3 || position.heading != 4 ||
        position.pitch != 5)
      std::abort();
    return 0;
  }
  const std::string written = startposition::format(position);
  StartPosition again;
  if (!startposition::parse(written, again))
    std::abort();
  // Six significant digits are kept: written again, the text is the same.
  if (startposition::format(again) != written)
    std::abort();
  return 0;
}
