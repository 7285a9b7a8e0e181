#pragma once
// OGR geometry types without the 2.5D flag: a point with heights is a point.

#include <ogr_core.h>

namespace shp {

inline OGRwkbGeometryType flatGeometryType(unsigned type) {
  return static_cast<OGRwkbGeometryType>(type & ~0x80000000u);
}

} // namespace shp
