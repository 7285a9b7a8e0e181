#include "tests/support/bridge/BridgeTestTypes.h"

namespace bridgetest {

void registerTypes() {}

} // namespace bridgetest
