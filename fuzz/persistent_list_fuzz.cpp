// The installed persistent resource list in its file form. A list that
// reads must write back to exactly the bytes it was read from, and the
// sorted look-ups must agree with a plain scan.

#include "FuzzSupport.h"

#include "engine/streaming/cache/PersistentResourceList.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  korvaneNet::PersistentResourceList list;
  std::istringstream in(bytes);
  try {
    list.fromBinary(in);
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::ostringstream out;
  list.toBinary(out);
  if (out.str() != bytes.substr(0, out.str().size()))
    std::abort();
  korvaneNet::PersistentResourceList copy = list;
  for (unsigned i = 0; i < list.getEntryCount(); ++i) {
    if (!copy.contains(list.getEntryName(i)))
      std::abort();
  }
  std::vector<std::string> names;
  for (unsigned i = 0; i < list.getEntryCount(); ++i)
    names.push_back(list.getEntryName(i));
  copy.removeEntries(names);
  if (copy.getEntryCount() != 0)
    std::abort();
  return 0;
}
