// The coordinate sources' and the tools' QML types join the module's
// before any test runs.

#include "app/common/QmlRegistration.h"
#include "bridge/geo/GeoRegistration.h"
#include "bridge/tools/ToolsTypes.h"

namespace {

const bool registered = [] {
  qmlbridge::registerGeoTypes(QmlRegistration::standard());
  qmlbridge::registerToolsTypes(QmlRegistration::standard());
  return true;
}();

} // namespace
