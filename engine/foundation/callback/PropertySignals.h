#pragma once
// The two process-wide signals through which property providers announce
// added and removed properties, with (provider, property, text, text).
// props::PropertyProvider's static OnPropertyAdd() and OnPropertyRemove()
// return these. Each is made on first use (safe from any thread) and lives
// until the process ends; calling it and changing its handlers are not
// locked.

#include "engine/foundation/callback/Callback.h"

#include <string>

namespace props {

class PropertyProvider;
class IProperty;

using PropertySignal =
    Callback4<PropertyProvider*, IProperty*, const std::string&, const std::string&>::Signal;

PropertySignal& propertyAddSignal();
PropertySignal& propertyRemoveSignal();

} // namespace props
