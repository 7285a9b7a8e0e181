#include "bridge/geo/GeoRegistration.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/Registration.h"
#include "bridge/geo/CameraInterpolator.h"
#include "bridge/geo/CameraPath.h"
#include "bridge/geo/CameraSource.h"
#include "bridge/geo/FlyTo.h"
#include "bridge/geo/FollowPath.h"
#include "bridge/geo/GeoCoordinateSessionData.h"
#include "bridge/geo/GeoCoordinateSource.h"
#include "bridge/geo/KorvaneAnimation.h"
#include "bridge/geo/Navigation.h"
#include "bridge/geo/PathEditor.h"
#include "bridge/geo/SamplingGeoCoordinateSource.h"
#include "bridge/geo/ShapeAnimationSequence.h"
#include "bridge/geo/ShapeTraversalAnimation.h"

namespace qmlbridge {

void registerGeoTypes(const QmlRegistration& registration) {
  registration.registerType<GeoCoordinateSource>("GeoCoordinateSource");
  registration.registerType<SamplingGeoCoordinateSource>("SamplingGeoCoordinateSource");
  registration.registerType<GeoCoordinateSessionData>("GeoCoordinateSessionData");
  registration.registerType<PathEditor>("PathEditor");

  registerUncreatableType<Navigation>(registration, "Navigation");
  registration.registerType<CameraSource>("CameraSource");
  registration.registerType<CameraInterpolator>("CameraInterpolator");
  registration.registerType<CameraPath>("CameraPath");
  registration.registerType<FollowPath>("FollowPath");

  registration.registerType<KorvaneAnimation>("KorvaneAnimation");
  registration.registerType<KorvaneAnimationSequence>("KorvaneAnimationSequence");
  registration.registerType<FlyTo>("FlyTo");
  registration.registerType<ShapeTraversalAnimation>("ShapeTraversalAnimation");
  registration.registerType<ShapeAnimationSequence>("ShapeAnimationSequence");
}

} // namespace qmlbridge
