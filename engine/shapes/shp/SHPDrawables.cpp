#include "engine/shapes/shp/SHPDrawables.h"

#include "engine/shapes/shp/SHPShapefile.h"

namespace shp {

SHPGeometryObject::SHPGeometryObject(SHPShapefile* shapefile, SHPObjectDataPort* port, std::uint32_t kindBit)
    : SHPObject(shapefile, port) {
  if (shapefile)
    shapefile->addGeometryKind(kindBit);
}

} // namespace shp
