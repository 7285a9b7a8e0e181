/*
 * Moves a camera along a track extrapolated from time-stamped points. append() copies a point with
 * the current clock time, and a timer calls calculatePosition(), which extends the motion of the
 * newest points to now and writes the position and heading of the base class. Nothing moves until
 * two points are stored and setAnimationTime() has been given a positive period.
 */
#include "bridge/geo/CameraInterpolator.h"

#include "bridge/core/GeoCoordinate.h"
#include "engine/foundation/math/Pi.h"

#include <algorithm>
#include <cmath>

namespace qmlbridge {
namespace {

using korvanemath::kPi;

double secondsBetween(const QTime& from, const QTime& to) { return from.msecsTo(to) / 1000.0; }

} // namespace

CameraInterpolator::CameraInterpolator(QObject* parent)
    : CameraSource(parent), m_clock([] { return QTime::currentTime(); }) {
  setSupplyFlags(Position | Height | Heading);
  connect(&m_timer, &QTimer::timeout, this, &CameraInterpolator::calculatePosition);
}

void CameraInterpolator::setAnimationTime(int milliseconds) {
  if (milliseconds == m_animationTime)
    return;
  m_animationTime = milliseconds;
  emit animationTimeChanged();
  if (milliseconds <= 0)
    m_timer.stop();
  else
    m_timer.start(milliseconds);
}

void CameraInterpolator::setDragTime(double seconds) {
  // Zero is accepted and turns the blending off.
  if (seconds < 0.0 || !(seconds != m_dragTime))
    return;
  m_dragTime = seconds;
  emit dragTimeChanged();
}

void CameraInterpolator::clear() { m_points.clear(); }

void CameraInterpolator::append(GeoCoordinate* point) {
  if (!point || !point->valid())
    return;
  m_points.push_back(ControlPoint{point->utmX(), point->utmY(), point->height(), m_clock()});
}

// Extends the line from a to b beyond b by age / dt. With eastings 100 and 120 stamped 2 s apart
// and now 1 s after b, scale is 0.5 and the easting 130.
CameraInterpolator::Estimate CameraInterpolator::estimate(size_t i, size_t j, const QTime& now) const {
  const ControlPoint& a = m_points[i];
  const ControlPoint& b = m_points[j];
  const double de = b.easting - a.easting;
  const double dn = b.northing - a.northing;
  const double dt = secondsBetween(a.time, b.time);
  const double age = secondsBetween(b.time, now);
  // Without an interval there is no velocity: stay at the newer point.
  const double scale = dt != 0.0 ? age / dt : 0.0;
  return Estimate{b.easting + de * scale, b.northing + dn * scale, b.height + (b.height - a.height) * scale,
                  90.0 + std::atan2(dn, de) * 180.0 / kPi};
}

void CameraInterpolator::calculatePosition() {
  const size_t n = m_points.size();
  if (n < 2)
    return;
  const QTime now = m_clock();
  Estimate result = estimate(n - 2, n - 1, now);
  if (m_dragTime != 0.0 && n >= 3) {
    const Estimate e0 = estimate(n - 3, n - 2, now);
    const Estimate& e1 = result;
    // The weight of the newest pair climbs from 0 at its arrival to 1 after the drag time: 1 s
    // into 2.5 s gives 0.4.
    const double f = std::min(1.0, secondsBetween(m_points[n - 1].time, now) / m_dragTime);
    double h0 = e0.heading, h1 = e1.heading;
    // Brings the headings within 180 degrees of each other so that the blend turns the short way:
    // -80 and 260 become -80 and -100, halfway -90 instead of 90.
    if (h0 - h1 < -180.0)
      h1 -= 360.0;
    else if (h0 - h1 > 180.0)
      h0 -= 360.0;
    result = Estimate{f * e1.easting + (1 - f) * e0.easting, f * e1.northing + (1 - f) * e0.northing,
                      f * e1.height + (1 - f) * e0.height, f * h1 + (1 - f) * h0};
  }
  position()->setUtmHeight(result.easting, result.northing, result.height, position()->utmZone(),
                           position()->utmSouth());
  setHeading(result.heading);
}

} // namespace qmlbridge
