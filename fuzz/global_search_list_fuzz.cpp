// The global search list of a dataset ("search.xml"). Reading never throws,
// and a document it refuses leaves no entries.

#include "bridge/regions/GlobalSearch.h"

#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  std::vector<qmlbridge::GlobalSearch::Entry> entries;
  const bool read =
      qmlbridge::GlobalSearch::parseSearchList(QByteArray(reinterpret_cast<const char*>(data), int(size)), entries);
  if (!read && !entries.empty())
    std::abort();
  return 0;
}
