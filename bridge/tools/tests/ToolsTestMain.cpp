// The tools' QML types join the module's before any test runs.

#include "app/common/QmlRegistration.h"
#include "bridge/tools/ToolsTypes.h"

namespace {

const bool registered = [] {
  qmlbridge::registerToolsTypes(QmlRegistration::standard());
  return true;
}();

} // namespace
