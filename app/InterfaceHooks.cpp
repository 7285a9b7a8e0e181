#include "app/InterfaceHooks.h"

#include "app/MainWindow.h"
#include "app/TaskRunner.h"
#include "app/common/QmlRegistration.h"

// The QML bridge's proxy settings, developer switches and types, the viewer's
// meta-types and input types, and the partner module's types join here as
// their libraries land.

std::unique_ptr<QObject> applyStoredProxy() { return nullptr; }

void enableInterfaceOptions(const StartupOptions::State&) {}

void registerInterfaceTypes(const QmlRegistration& registration) {
  TaskRunner::registerMetaType();
  registration.registerType<TaskRunner>("TaskRunner");
  registration.registerType<MainWindow>("MainWindow");
}
