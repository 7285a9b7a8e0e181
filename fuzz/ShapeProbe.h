#pragma once
// What the shape fuzz targets do with a table of contents that read: walk
// every group, look every entry up again, answer checksums and make the
// layer fields of every template. The walk's trace lines, which are written
// whatever the thresholds say, are swallowed.

#include "engine/shapes/shptoc/TocFile.h"

#include <ogr_feature.h>

#include <cstdint>
#include <iostream>
#include <vector>

namespace fuzzsupport {

inline std::vector<std::uint32_t> probeToc(const shptoc::TocFile& source) {
  shptoc::TocFile toc = source; // the copy walks the same tree
  std::vector<std::uint32_t> ids;
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  for (const auto& group : toc.getGroups()) {
    group.second.enumShapes([&ids](const shptoc::GroupEntry::Path& path, const shptoc::ShapeEntry& e) {
      if (ids.size() < 256)
        ids.push_back(e.id + static_cast<std::uint32_t>(path.size()));
    });
  }
  std::cout.rdbuf(saved);
  std::cout.clear();
  std::uint32_t sum = 0;
  for (std::uint32_t id : ids) {
    try {
      sum += toc.getChecksumForShape(id);
    } catch (const std::exception&) {
    }
    for (const auto& group : toc.getGroups()) {
      shptoc::ShapeEntry e;
      if (group.second.findShapeById(id, e))
        sum += e.templateIndex;
    }
  }
  for (const auto& t : toc.getShapeTemplates())
    sum += static_cast<std::uint32_t>(t.second.getFieldDefs().size());
  volatile std::uint32_t sink = sum;
  (void)sink;
  return ids;
}

} // namespace fuzzsupport
