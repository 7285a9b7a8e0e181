/*
 * Makes the partner classes known to QML by deriving a "pistora" 1.0 registration from the
 * caller's and registering each class against it. DeepsearchId and UserProfile are registered as
 * types QML can declare, the others as names it can refer to but not create.
 */
#include "partner/PistoraModule.h"

#include "bridge/core/Registration.h"
#include "partner/DeepsearchId.h"
#include "partner/DeepsearchManager.h"
#include "partner/Diary.h"
#include "partner/DiaryEntry.h"
#include "partner/Favorite.h"
#include "partner/Favorites.h"
#include "partner/FavoritesFolder.h"
#include "partner/OverlayPointChooser.h"
#include "partner/RouteItems.h"
#include "partner/RoutingData.h"
#include "partner/TopicRoute.h"
#include "partner/TopicRouteList.h"
#include "partner/UserProfile.h"

namespace pistora {

void registerTypes(const QmlRegistration& parent) {
  // The version and the quoted names are what QML files import and write, so changing one breaks
  // those files without a compile error here.
  const QmlRegistration registration(parent, "pistora", 1, 0);
  registration.registerType<DeepsearchId>("DeepsearchId");
  qmlbridge::registerUncreatableType<DeepsearchManager>(registration, "DeepsearchManager");
  qmlbridge::registerUncreatableType<Diary>(registration, "Diary");
  qmlbridge::registerUncreatableType<DiaryEntry>(registration, "DiaryEntry");
  qmlbridge::registerUncreatableType<DiaryTrackItem>(registration, "DiaryTrackItem");
  qmlbridge::registerUncreatableType<Favorite>(registration, "Favorite");
  qmlbridge::registerUncreatableType<Favorites>(registration, "Favorites");
  qmlbridge::registerUncreatableType<FavoritesFolder>(registration, "FavoritesFolder");
  // The constructor needs a viewer and a manager, which a QML declaration cannot pass.
  qmlbridge::registerUncreatableType<OverlayPointChooser>(registration, "OverlayPointChooser");
  qmlbridge::registerUncreatableType<RouteItems>(registration, "RouteItems");
  qmlbridge::registerUncreatableType<RoutingData>(registration, "RoutingData");
  qmlbridge::registerUncreatableType<TopicRoute>(registration, "TopicRoute");
  qmlbridge::registerUncreatableType<TopicRouteList>(registration, "TopicRouteList");
  registration.registerType<UserProfile>("UserProfile");
}

} // namespace pistora
