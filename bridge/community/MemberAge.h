#pragma once
// How old a live-tracking member's last position is, as the text the page
// shows and as a freshness that falls from 1 by 1 every six minutes.

#include <QDateTime>
#include <QString>

namespace qmlbridge {

struct MemberAge {
  QString text;
  double freshness = 0.0;
};

// update: local time of the last position (invalid: none yet); now: the
// current local time.
MemberAge memberAge(const QDateTime& update, const QDateTime& now);

} // namespace qmlbridge
