#pragma once
// Makes the track types known to QML under the given module registration.

class QmlRegistration;

namespace qmlbridge {

void registerTrackTypes(const QmlRegistration& registration);

} // namespace qmlbridge
