/*
 * Rewrites path separators and cuts out extensions by plain text handling, without touching the
 * file system.
 */
#include "engine/foundation/util/PathUtils.h"

namespace PathUtils {

std::string normalizePath(const std::string& path, bool trailingSlash) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\')
      c = '/';
  if (trailingSlash && !out.empty() && out.back() != '/')
    out.push_back('/');
  return out;
}

std::string getFileExtension(const std::string& path, bool withoutDot) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos)
    return withoutDot ? "" : ".";
  // "a.tar.gz" gives ".gz" or "gz"; a name ending in a point gives "." or "".
  return path.substr(withoutDot ? dot + 1 : dot);
}

} // namespace PathUtils
