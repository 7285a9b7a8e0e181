/*
 * Registers four types with QML. The strings are the names QML code uses, so they must stay as
 * they are even if a C++ class is renamed, or pages naming them no longer load.
 */
#include "bridge/geo/GeoRegistration.h"

#include "app/common/QmlRegistration.h"
#include "bridge/geo/GeoCoordinateSessionData.h"
#include "bridge/geo/GeoCoordinateSource.h"
#include "bridge/geo/PathEditor.h"
#include "bridge/geo/SamplingGeoCoordinateSource.h"

namespace qmlbridge {

void registerGeoTypes(const QmlRegistration& registration) {
  registration.registerType<GeoCoordinateSource>("GeoCoordinateSource");
  registration.registerType<SamplingGeoCoordinateSource>("SamplingGeoCoordinateSource");
  registration.registerType<GeoCoordinateSessionData>("GeoCoordinateSessionData");
  registration.registerType<PathEditor>("PathEditor");
}

} // namespace qmlbridge
