#pragma once
// Registers the geo tools' QML types under the given module.

class QmlRegistration;

namespace qmlbridge {

void registerToolsTypes(const QmlRegistration& registration);

} // namespace qmlbridge
