#pragma once
// Registers the QML types of the shape bridge under a module registration.

class QmlRegistration;

namespace qmlbridge {

void registerShapeTypes(const QmlRegistration& registration);

} // namespace qmlbridge
