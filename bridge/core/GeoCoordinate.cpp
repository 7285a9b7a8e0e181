#include "bridge/core/GeoCoordinate.h"

#include <cmath>

namespace qmlbridge {

GeoCoordinate::GeoCoordinate(QObject* parent) : QObject(parent) {}

bool GeoCoordinate::valid() const {
  return std::isfinite(m_latitude) && std::isfinite(m_longitude) && std::abs(m_latitude) <= 90.0 &&
         std::abs(m_longitude) <= 180.0;
}

void GeoCoordinate::setLatLonHeight(double latitude, double longitude, double height) {
  if (latitude == m_latitude && longitude == m_longitude && height == m_height)
    return;
  m_latitude = latitude;
  m_longitude = longitude;
  m_height = height;
  emit changed();
}

void GeoCoordinate::reset() { setLatLonHeight(InvalidLatitude, InvalidLongitude, 0.0); }

} // namespace qmlbridge
