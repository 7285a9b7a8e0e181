/*
 * Registers the region classes for QML through registerUncreatableType, so QML can name the types
 * while C++ makes the objects, whose constructors need arguments such as the viewer.
 */
#include "bridge/regions/RegionTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/Registration.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/regions/Region.h"

namespace qmlbridge {

void registerRegionTypes(const QmlRegistration& registration) {
  registerUncreatableType<DynamicRegion>(registration, "DynamicRegion");
  registerUncreatableType<DynamicRegions>(registration, "DynamicRegions");
  registerUncreatableType<Region>(registration, "Region");
}

} // namespace qmlbridge
