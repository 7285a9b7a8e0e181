/*
 * Turns the time of a member's last position into a German text and a freshness number.
 */
#include "bridge/community/MemberAge.h"

#include <QCoreApplication>

namespace qmlbridge {

MemberAge memberAge(const QDateTime& update, const QDateTime& now) {
  MemberAge age;
  if (!update.isValid()) {
    age.text = QCoreApplication::translate("qmlbridge::MultiLiveTrackingUser", "noch keine Meldungen");
    return age;
  }
  // Another day, like no position at all, leaves freshness at its default of 0.
  if (update.date() != now.date()) {
    age.text = QCoreApplication::translate("qmlbridge::MultiLiveTrackingUser", "heute noch keine");
    return age;
  }
  // Times of day only: the page asks about today's positions.
  const int seconds = update.time().secsTo(now.time());
  // Not clamped: 180 seconds give 0.5 and "3 Minuten", 540 seconds give -0.5.
  age.freshness = 1.0 - seconds / 360.0;
  if (seconds == 1)
    age.text = QCoreApplication::translate("qmlbridge::MultiLiveTrackingUser", "1 Sekunde");
  else if (seconds <= 59)
    age.text = QCoreApplication::translate("qmlbridge::MultiLiveTrackingUser", "%1 Sekunden").arg(seconds);
  else
    age.text = QCoreApplication::translate("qmlbridge::MultiLiveTrackingUser", "%1 Minuten").arg(seconds / 60);
  return age;
}

} // namespace qmlbridge
