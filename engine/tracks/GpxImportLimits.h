#pragma once
// The bounds of a GPX import: a text past kMaxGpxImportBytes or with more
// than kMaxGpxImportPoints track points is refused with an error line before
// it is parsed (a parsed document costs several times its text).

#include <cstddef>

namespace gpx_import {

constexpr std::size_t kMaxGpxImportBytes = 64u << 20;
constexpr std::size_t kMaxGpxImportPoints = 1000000;

} // namespace gpx_import
