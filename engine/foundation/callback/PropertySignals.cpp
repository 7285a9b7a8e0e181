#include "engine/foundation/callback/PropertySignals.h"

namespace props {

// Never destroyed: providers may still announce while statics are torn
// down at exit.
PropertySignal& propertyAddSignal() {
  static PropertySignal* const signal = new PropertySignal();
  return *signal;
}

PropertySignal& propertyRemoveSignal() {
  static PropertySignal* const signal = new PropertySignal();
  return *signal;
}

} // namespace props
