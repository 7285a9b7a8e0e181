// The disk cache's index "index.dat" as an earlier run (or a broken disk)
// left it. Whatever it holds, reading it must end in true or false, and an
// index read back is written out and read again.

#include "FuzzSupport.h"

#include "engine/streaming/cache/DiskCacheManager.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  const boost::filesystem::path folder = fuzzsupport::scratchFolder();
  fuzzsupport::writeScratchFile("index.dat", data, size);
  korvaneNet::DiskCacheManager manager(nullptr);
  if (!manager.readIndexFile(folder / "index.dat"))
    return 0;
  if (manager.getUsedSize() != 0 && manager.getAccessOrder().empty())
    std::abort();
  manager.writeIndexData(folder);
  korvaneNet::DiskCacheManager again(nullptr);
  if (!again.readIndexFile(folder / "index.dat"))
    std::abort();
  return 0;
}
