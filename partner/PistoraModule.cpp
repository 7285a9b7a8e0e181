#include "partner/PistoraModule.h"

#include "bridge/core/Registration.h"
#include "partner/DeepsearchId.h"
#include "partner/DeepsearchManager.h"
#include "partner/RouteItems.h"
#include "partner/RoutingData.h"
#include "partner/TopicRoute.h"
#include "partner/TopicRouteList.h"
#include "partner/UserProfile.h"

namespace pistora {

void registerTypes(const QmlRegistration& parent) {
  const QmlRegistration registration(parent, "pistora", 1, 0);
  registration.registerType<DeepsearchId>("DeepsearchId");
  qmlbridge::registerUncreatableType<DeepsearchManager>(registration, "DeepsearchManager");
  qmlbridge::registerUncreatableType<RouteItems>(registration, "RouteItems");
  qmlbridge::registerUncreatableType<RoutingData>(registration, "RoutingData");
  qmlbridge::registerUncreatableType<TopicRoute>(registration, "TopicRoute");
  qmlbridge::registerUncreatableType<TopicRouteList>(registration, "TopicRouteList");
  registration.registerType<UserProfile>("UserProfile");
}

} // namespace pistora
