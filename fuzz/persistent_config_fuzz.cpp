// The persistent configuration text of a collection, one of the files the
// server sends. Filtering a list through it keeps every name it includes
// and every name it does not mention.

#include "FuzzSupport.h"

#include "engine/streaming/cache/PersistentResourceList.h"

#include <cstdint>
#include <cstdlib>
#include <set>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  const std::string path = fuzzsupport::writeScratchFile("conf", data, size);
  korvaneNet::PersistentConfiguration configuration;
  if (!configuration.load(path))
    return 0;
  korvaneNet::PersistentResourceList list;
  for (const std::string& name : configuration.getIncluded())
    list.add(korvaneNet::PersistentResourceList::Entry(name, 0, 0));
  for (const std::string& name : configuration.getExcluded())
    list.add(korvaneNet::PersistentResourceList::Entry(name, 0, 0));
  list.add(korvaneNet::PersistentResourceList::Entry("\x01unmentioned", 0, 0));
  std::set<std::string> optional;
  configuration.process(list, optional);
  for (const std::string& name : configuration.getIncluded())
    if (!list.contains(name))
      std::abort();
  if (!list.contains("\x01unmentioned") && configuration.getExcluded().count("\x01unmentioned") == 0)
    std::abort();
  for (const std::string& name : optional)
    if (!configuration.getIncluded().count(name))
      std::abort();
  return 0;
}
