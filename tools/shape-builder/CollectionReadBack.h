#pragma once
// Reads a written shape collection back the way the viewer does: the table
// of contents, the index and data files, and one shape object per entry
// made by the engine's TOC shapefile with its record decoded into it. A
// shape counts as readable when the engine makes an object for it and its
// record gives that object a non-empty geometry of the template's type.

#include <cstdint>
#include <string>
#include <vector>

namespace shapebuilder {

struct ReadBackResult {
  unsigned entries = 0;                  // shape entries over every group key
  unsigned readable = 0;
  std::vector<std::uint32_t> unreadable; // ids, in the order met
  std::vector<std::string> reasons;      // one per unreadable id
};

// Throws std::runtime_error when the files themselves cannot be read.
ReadBackResult readCollectionBack(const std::string& base);

} // namespace shapebuilder
