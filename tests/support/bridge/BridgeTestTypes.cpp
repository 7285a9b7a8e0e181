/*
 * Hands the standard QmlRegistration to the bridge's own registerTypes, keeping no separate list.
 */
#include "tests/support/bridge/BridgeTestTypes.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/QmlBridge.h"

namespace bridgetest {

void registerTypes() { qmlbridge::QmlBridge::registerTypes(QmlRegistration::standard()); }

} // namespace bridgetest
