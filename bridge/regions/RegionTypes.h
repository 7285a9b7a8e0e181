#pragma once
// Registers the QML types of the regions library in the module.

class QmlRegistration;

namespace qmlbridge {

// Once per process, with the module's other types.
void registerRegionTypes(const QmlRegistration& registration);

} // namespace qmlbridge
