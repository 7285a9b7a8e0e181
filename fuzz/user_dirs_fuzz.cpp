// The user's folders file (user-dirs.dirs), read for the pictures folder
// screenshots go to.

#include "FuzzSupport.h"

#include "app/common/ViewerText.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  fuzzsupport::clearScratch();
  fuzzsupport::writeScratchFile("user-dirs.dirs", data, size);
  const QString folder = QString::fromStdString(fuzzsupport::scratchFolder());
  const QString pictures = viewertext::picturesFolder(folder, folder);
  volatile int sink = pictures.size();
  (void)sink;
  return 0;
}
