/*
 * Checks a relative name one slash-separated part at a time, so that a joined path stays inside
 * its folder.
 */
#include "engine/streaming/cache/DiskCacheHost.h"

namespace korvaneNet {

bool DiskCacheHost::isSafeRelativeName(const std::string& name) {
  if (name.empty() || name.size() > 4096 || name[0] == '/')
    return false;
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The empty part also rules out doubled and trailing slashes: "a//b" and "a/" both fail here.
    if (part.empty() || part == "." || part == "..")
      return false;
    if (end == std::string::npos)
      return true;
    start = end + 1;
  }
}

} // namespace korvaneNet
