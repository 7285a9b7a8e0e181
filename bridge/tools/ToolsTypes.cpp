/*
 * Makes the geo tools known to QML by handing each class, with the name QML uses for it, to the
 * registration the caller passes in.
 */
#include "bridge/tools/ToolsTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/Registration.h"
#include "bridge/tools/AnimatedModel.h"
#include "bridge/tools/CustomGeoData.h"
#include "bridge/tools/HeightProfile.h"
#include "bridge/tools/LineOfSightCheck.h"
#include "bridge/tools/PointSampler.h"
#include "bridge/tools/RouteProfile.h"
#include "bridge/tools/WindTurbines.h"

namespace qmlbridge {

void registerToolsTypes(const QmlRegistration& registration) {
  registration.registerType<CustomGeoData>("CustomGeoData");
  registration.registerType<HeightProfile>("HeightProfile");
  registration.registerType<LineOfSightCheck>("LineOfSightCheck");
  registration.registerType<PointSampler>("PointSampler");
  registration.registerType<RouteProfile>("RouteProfile");
  registration.registerType<AnimatedModel>("AnimatedModel");
  registration.registerType<WindTurbineLibrary>("WindTurbineLibrary");
  registration.registerType<WindTurbineModel>("WindTurbineModel");
  // A turbine needs its library and type when it is constructed, so QML cannot create one itself;
  // it gets its turbines from WindTurbineLibrary::createInstance().
  registerUncreatableType<WindTurbineInstance>(registration, "WindTurbineInstance");
}

} // namespace qmlbridge
