#pragma once
// Makes the recording types known to QML under the given module registration.

class QmlRegistration;

namespace qmlbridge {

void registerRecordingTypes(const QmlRegistration& registration);

} // namespace qmlbridge
