#pragma once
#include <string>

namespace PathUtils {

// Turns backslashes into slashes and, with `trailingSlash`, ends a non-empty
// path with one. Nothing else changes: '.', '..' and repeated separators stay.
std::string normalizePath(const std::string& path, bool trailingSlash);

// The text from the last point to the end ("." or "" when there is none).
// The search is over the whole text, not only the last component: callers
// pass file names.
std::string getFileExtension(const std::string& path, bool withoutDot);

} // namespace PathUtils
