/*
 * Carries out three steps of the program's start for the QML interface: putting the stored proxy
 * to use, switching on developer options, and registering types. The proxy step hands its object
 * to the caller, while the other two act through static calls and leave nothing to keep.
 * Registration goes from the application's own types through the bridge's groups to the partner
 * module.
 */
#include "app/InterfaceHooks.h"
#include "app/FilePaths.h"
#include "app/KorvaneInputDispatcher.h"
#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"

#include "app/MainWindow.h"
#include "app/TaskRunner.h"
#include "app/UpdateStatus.h"
#include "app/common/QmlRegistration.h"
#include "bridge/community/CommunityTypes.h"
#include "bridge/core/ProxySettings.h"
#include "bridge/core/QmlBridge.h"
#include "bridge/core/Registration.h"
#include "bridge/geo/GeoRegistration.h"
#include "bridge/recording/RecordingRegistration.h"
#include "bridge/tools/ToolsTypes.h"
#include "bridge/tracks/TrackRegistration.h"
#include "bridge/regions/RegionTypes.h"
#include "bridge/shapes/ShapeTypes.h"
#include "partner/PistoraModule.h"

// The viewer's meta-types and its input types join here as their libraries
// land; the partner module registers right after the bridge.

std::unique_ptr<QObject> applyStoredProxy() {
  auto proxy = std::make_unique<qmlbridge::ProxySettings>();
  // Loaded first, so that the stored values are the ones applied.
  proxy->load();
  proxy->apply();
  return proxy;
}

// Options are only turned on here: one that is false makes no call and leaves the bridge as it
// was.
void enableInterfaceOptions(const StartupOptions::State& options) {
  if (options.devUtils)
    qmlbridge::QmlBridge::enableDevUtils();
  if (options.dataset.showDbIds)
    qmlbridge::QmlBridge::enableShowDbIds();
}

void registerInterfaceTypes(const QmlRegistration& registration) {
  // Queued calls copy their arguments through Qt's meta-type system, which must know a type before
  // the first such call.
  TaskRunner::registerMetaType();
  KorvaneViewer::registerMetaTypes();
  registration.registerType<KorvaneInputDispatcher>("KorvaneInputDispatcher");
  registration.registerType<KorvaneViewer>("TerrainViewer");
  registration.registerType<StoredEvent>("StoredEvent");
  registration.registerType<TaskRunner>("TaskRunner");
  registration.registerType<MainWindow>("MainWindow");
  // The QML engine runs the factory when the singleton is first needed and owns the object it
  // returns.
  qmlRegisterSingletonType<FilePaths>(registration.getUri().c_str(), registration.getMajorVersion(),
                                      registration.getMinorVersion(), "FilePaths",
                                      [](QQmlEngine*, QJSEngine*) -> QObject* { return new FilePaths; });
  // Every other type of the module before the core's, whose registration
  // ends with "Version"; the partner's sub-module after it.
  qmlbridge::registerUncreatableType<qmlbridge::UpdateStatus>(registration, "UpdateStatus");
  qmlbridge::registerUncreatableType<qmlbridge::UpdateUrl>(registration, "UpdateUrl");
  qmlbridge::registerShapeTypes(registration);
  qmlbridge::registerRegionTypes(registration);
  qmlbridge::registerGeoTypes(registration);
  qmlbridge::registerToolsTypes(registration);
  qmlbridge::registerTrackTypes(registration);
  qmlbridge::registerRecordingTypes(registration);
  qmlbridge::registerCommunityTypes(registration);
  qmlbridge::QmlBridge::registerTypes(registration);
  pistora::registerTypes(registration);
}
