/*
 * Holds the values of a camera driven from outside and funnels their changes, including those of
 * the owned position object, into the one updated() signal; setting an equal value emits nothing.
 */
#include "bridge/geo/CameraSource.h"

#include "bridge/core/GeoCoordinate.h"

namespace qmlbridge {

CameraSource::CameraSource(QObject* parent) : QObject(parent), m_position(new GeoCoordinate(this)) {
  connect(m_position, &GeoCoordinate::changed, this, &CameraSource::updated);
}

void CameraSource::setHeading(double heading) {
  if (!(heading != m_heading))
    return;
  m_heading = heading;
  emit updated();
}

void CameraSource::setPitch(double pitch) {
  if (!(pitch != m_pitch))
    return;
  m_pitch = pitch;
  emit updated();
}

void CameraSource::setFov(double fov) {
  if (!(fov != m_fov))
    return;
  m_fov = fov;
  emit updated();
}

void CameraSource::setSupplyFlags(SupplyFlags flags) {
  if (flags == m_supplyFlags)
    return;
  m_supplyFlags = flags;
  // Listeners to the flags hear of the new selection before updated() goes out.
  emit supplyFlagsChanged();
  emit updated();
}

} // namespace qmlbridge
