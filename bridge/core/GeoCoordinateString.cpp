#include "bridge/core/GeoCoordinateString.h"

namespace qmlbridge {

GeoCoordinateString::GeoCoordinateString(QObject* parent) : QObject(parent) {}

} // namespace qmlbridge
