// The coverage index as downloaded from a coverage server. Every entry read
// must be safe to make folders and files of, with lists that fit; entries of
// plain text must read back the same from our writer's text.

#include "FuzzSupport.h"

#include "engine/regions/CoverageIndex.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// Text that survives a trip through INI text unchanged.
bool tame(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ')
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool tame(const coverage::IndexEntry& entry) {
  return tame(entry.id) && tame(entry.name) && tame(entry.associatedRegion) &&
         std::all_of(entry.files.begin(), entry.files.end(),
                     [](const std::string& f) { return tame(f); });
}

} // namespace

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const coverage::IndexContents contents =
      coverage::readCoverageIndex(std::string(reinterpret_cast<const char*>(data), size));

  std::vector<coverage::IndexEntry> tameEntries;
  std::string previous;
  bool first = true;
  for (const coverage::IndexEntry& entry : contents.entries) {
    if (!coverage::isPlainName(entry.id) || (!first && !(previous < entry.id)))
      std::abort();
    first = false;
    previous = entry.id;
    if (entry.sizes.size() != entry.files.size() || entry.crc32s.size() != entry.files.size())
      std::abort();
    std::set<std::string> names;
    for (const std::string& file : entry.files)
      if (!coverage::isPlainName(file) || !names.insert(file).second)
        std::abort();
    if (std::find(contents.refused.begin(), contents.refused.end(), entry.id) != contents.refused.end())
      std::abort();
    if (tame(entry))
      tameEntries.push_back(entry);
  }

  const coverage::IndexContents again = coverage::readCoverageIndex(coverage::writeCoverageIndex(tameEntries));
  if (!again.refused.empty() || again.entries != tameEntries)
    std::abort();
  return 0;
}
