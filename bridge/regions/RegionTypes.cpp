#include "bridge/regions/RegionTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/Registration.h"
#include "bridge/regions/DynamicRegion.h"
#include "bridge/regions/DynamicRegions.h"
#include "bridge/regions/GlobalSearch.h"
#include "bridge/regions/Region.h"
#include "bridge/regions/Route.h"
#include "bridge/regions/RouteHeights.h"
#include "bridge/regions/Routing.h"
#include "bridge/regions/ShapeStatus.h"
#include "bridge/regions/SkiPerformanceCheck.h"
#include "bridge/regions/ValmoraShapeStatus.h"

namespace qmlbridge {

void registerRegionTypes(const QmlRegistration& registration) {
  registerUncreatableType<DynamicRegion>(registration, "DynamicRegion");
  registerUncreatableType<DynamicRegions>(registration, "DynamicRegions");
  registerUncreatableType<Region>(registration, "Region");
  registration.registerType<Routing>("Routing");
  registerUncreatableType<Route>(registration, "Route");
  registration.registerType<RouteHeights>("RouteHeights");
  registration.registerType<ShapeStatus>("ShapeStatus");
  registration.registerType<ValmoraShapeStatus>("ValmoraShapeStatus");
  registration.registerType<SkiPerformanceCheck>("SkiPerformanceCheck");
  registration.registerType<SkiPerformanceDay>("SkiPerformanceDay");
  registration.registerType<GlobalSearch>("GlobalSearch");
}

} // namespace qmlbridge
