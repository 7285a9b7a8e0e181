/*
 * Mirrors one group member for the page: membership flags, display switches, colour, last position
 * and its age. Membership is pushed in through updateStatus, while colour and position are polled
 * from the track service by a one-second timer. The track service is reached only while the
 * live-tracking object reports itself available; otherwise the last known values stay. Signals go
 * out only when a value really changes, so the steady polling doesn't make bindings re-evaluate
 * each second.
 */
#include "bridge/community/MultiLiveTrackingUser.h"

#include "bridge/community/MemberAge.h"
#include "bridge/community/MultiLiveTracking.h"
#include "bridge/core/BridgeViewer.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/server/LiveTracking.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <stdexcept>

namespace qmlbridge {

namespace {

// The service's answer for a member it does not know is (-1, -1, -1, -1).
bool unknownColour(const Vector4<float>& c) {
  // Compares the squared distance to that answer with a tolerance relative to the colour's size,
  // so rounding doesn't matter. The exact answer gives distance 0; opaque black (0, 0, 0, 1) gives
  // 1 + 1 + 1 + 4 = 7 against a limit of 0.00002 and so counts as known.
  double distance = 0.0, size = 0.0;
  for (int i = 0; i < 4; ++i) {
    distance += (double(c[i]) + 1.0) * (double(c[i]) + 1.0);
    size += double(c[i]) * double(c[i]);
  }
  return distance == 0.0 || distance <= 1e-5 * (1.0 + size);
}

// Clamps to the range QColor::fromRgbF expects: 1.2 becomes 1 and -0.1 becomes 0. The argument
// order of max also turns a NaN into 0.
qreal unit(float value) { return std::min(1.0, std::max(0.0, double(value))); }

QDateTime fromPtime(const boost::posix_time::ptime& time) {
  // Not-a-date and the infinities have no millisecond count, so they become an invalid QDateTime.
  if (time.is_special())
    return QDateTime();
  // The ptime carries no zone and is read as UTC: midnight on 2 January 1970 gives 86400000 ms,
  // which is then shown in local time.
  const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  return QDateTime::fromMSecsSinceEpoch((time - epoch).total_milliseconds(), Qt::UTC).toLocalTime();
}

} // namespace

// The name is looked up once, here, and stays empty when there is no client. Colour and last
// sample are fetched at once so that the member needn't wait for the first timer tick.
MultiLiveTrackingUser::MultiLiveTrackingUser(MultiLiveTracking* tracking, std::uint32_t uid, QObject* parent)
    : QObject(parent), m_tracking(tracking), m_uid(uid) {
  if (auto client = m_tracking->liveTracking())
    m_userName = QString::fromStdString(client->getUsername(uid));
  if (m_tracking->available()) {
    updateColor();
    updateLastSample();
  }
  if (TrackManagerAPI* tracks = m_tracking->available() ? m_tracking->trackManager() : nullptr)
    tracks->enableMultiLiveTrackingUser(m_uid, true);
  m_timer.setInterval(1000);
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, &MultiLiveTrackingUser::updateState);
  m_timer.start();
}

void MultiLiveTrackingUser::updateStatus(const server_communication::GroupMembership& membership) {
  // Only the three flags decide: a membership that differs just in its time of change is not taken
  // over.
  if (membership.accepted == m_accepted && membership.owner == m_owner && membership.active == m_active)
    return;
  m_accepted = membership.accepted;
  m_owner = membership.owner;
  m_active = membership.active;
  m_lastStateChange = fromPtime(membership.last_state_change);
  emit statusChanged();
}

void MultiLiveTrackingUser::setDisplayMarker(bool value) {
  if (value == m_displayMarker)
    return;
  // Stored before the service is asked, so the switch keeps its value and is announced even while
  // the service can't be reached.
  m_displayMarker = value;
  if (TrackManagerAPI* tracks = m_tracking->available() ? m_tracking->trackManager() : nullptr)
    tracks->enableMultiLiveTrackingUserMarker(m_uid, value);
  emit displayMarkerChanged();
  // Reads the colour again right away instead of at the next tick.
  updateColor();
}

void MultiLiveTrackingUser::setDisplayTrack(bool value) {
  if (value == m_displayTrack)
    return;
  m_displayTrack = value;
  if (TrackManagerAPI* tracks = m_tracking->available() ? m_tracking->trackManager() : nullptr)
    tracks->enableMultiLiveTrackingUserTrack(m_uid, value);
  emit displayTrackChanged();
  updateColor();
}

void MultiLiveTrackingUser::updateState() {
  if (!m_tracking->available())
    return;
  updateColor();
  updateLastSample();
}

void MultiLiveTrackingUser::updateColor() {
  TrackManagerAPI* tracks = m_tracking->available() ? m_tracking->trackManager() : nullptr;
  if (!tracks)
    return;
  const Vector4<float> c = tracks->getMultiLiveTrackingTrackColor(m_uid, false);
  // The service's fourth component is dropped: a known colour is always opaque, an unknown one
  // fully transparent. So (0.5, 1.2, -0.1, 0.3) becomes (0.5, 1, 0) with alpha 1.
  const QColor colour = unknownColour(c) ? QColor(0, 0, 0, 0) : QColor::fromRgbF(unit(c[0]), unit(c[1]), unit(c[2]), 1.0);
  if (colour == m_color && colour.isValid() == m_color.isValid())
    return;
  m_color = colour;
  emit colorChanged();
}

void MultiLiveTrackingUser::updateLastSample() {
  TrackManagerAPI* tracks = m_tracking->available() ? m_tracking->trackManager() : nullptr;
  if (!tracks)
    return;
  GeodCoordT<float> position;
  const int64_t millis = tracks->getMultiLiveTrackingLastUpdate(m_uid, position);
  // A negative time means no sample; the earlier position and time then stay and only the age
  // moves on.
  if (millis >= 0) {
    m_hasPosition = true;
    m_latitude = position.lat;
    m_longitude = position.lon;
    // Whole seconds only: 12999 ms becomes 12 s, so a second sample within the same second moves
    // the position without signalling a new time.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(millis / 1000);
    if (time != m_updateTime) {
      m_updateTime = time;
      emit updateTimeChanged();
    }
  }
  // Every second, so the age keeps counting between positions.
  updateAge();
}

void MultiLiveTrackingUser::updateAge() {
  // Text and freshness are compared separately, since the text can change while the freshness
  // stays the same.
  const MemberAge age = memberAge(m_updateTime, m_tracking->now());
  if (age.text != m_updateTimeString) {
    m_updateTimeString = age.text;
    emit updateTimeStringChanged();
  }
  if (age.freshness != m_freshness) {
    m_freshness = age.freshness;
    emit freshnessChanged();
  }
}

void MultiLiveTrackingUser::flyToLastPosition() {
  // Without a sample there are no coordinates to fly to. Once one has arrived the flag is never
  // cleared here, so the target may be an old position.
  if (!m_hasPosition || !m_tracking->available())
    return;
  BridgeViewer* viewer = m_tracking->viewer();
  KorvaneApplication* application = viewer ? viewer->heldKorvaneApplication() : nullptr;
  if (!application)
    return;
  try {
    if (NavigationAPI* navigation = application->getNavigationAPI())
      navigation->flyTo(GeodCoordT<float>(m_latitude, m_longitude), 750.0f, 750.0f, nullptr);
  } catch (const std::runtime_error&) {
    // No navigation in this engine: nowhere to fly.
  }
}

} // namespace qmlbridge
