#include "app/InterfaceHooks.h"
#include "app/KorvaneInputDispatcher.h"
#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"

#include "app/MainWindow.h"
#include "app/TaskRunner.h"
#include "app/common/QmlRegistration.h"
#include "bridge/community/CommunityTypes.h"
#include "bridge/core/ProxySettings.h"
#include "bridge/core/QmlBridge.h"
#include "bridge/geo/GeoRegistration.h"
#include "bridge/tracks/TrackRegistration.h"
#include "bridge/regions/RegionTypes.h"

// The viewer's meta-types, its input types and the partner module's types
// join here as their libraries land.

std::unique_ptr<QObject> applyStoredProxy() {
  auto proxy = std::make_unique<qmlbridge::ProxySettings>();
  proxy->load();
  proxy->apply();
  return proxy;
}

void enableInterfaceOptions(const StartupOptions::State& options) {
  if (options.devUtils)
    qmlbridge::QmlBridge::enableDevUtils();
  if (options.dataset.showDbIds)
    qmlbridge::QmlBridge::enableShowDbIds();
}

void registerInterfaceTypes(const QmlRegistration& registration) {
  TaskRunner::registerMetaType();
  registration.registerType<TaskRunner>("TaskRunner");
  registration.registerType<MainWindow>("MainWindow");
  registration.registerType<KorvaneViewer>("TerrainViewer");
  registration.registerType<KorvaneInputDispatcher>("KorvaneInputDispatcher");
  registration.registerType<StoredEvent>("StoredEvent");
  qmlbridge::registerRegionTypes(registration);
  qmlbridge::QmlBridge::registerTypes(registration);
  qmlbridge::registerGeoTypes(registration);
  qmlbridge::registerTrackTypes(registration);
  qmlbridge::registerCommunityTypes(registration);
}
