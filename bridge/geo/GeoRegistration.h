#pragma once
// Makes the coordinate, camera and animation types of this library known to
// QML under the registration's module; once per process, before a page
// names them.

class QmlRegistration;

namespace qmlbridge {

void registerGeoTypes(const QmlRegistration& registration);

} // namespace qmlbridge
