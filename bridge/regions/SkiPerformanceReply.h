#pragma once
// The ski performance service's reply, read: the rides of each day and the
// lifts that occur, and a day turned into the parts of a route that
// alternates lift rides and descents.
//
// The reply's lift "time" is read as seconds: the clock between rides
// advances by it, and a lift part's duration is it in minutes, like every
// other duration of a route.
//
// Threads: any; plain data.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <map>
#include <vector>

namespace qmlbridge {

struct SkiPerformanceLift {
  QString type;
  double hstart = 0;
  double hend = 0;
  double len = 0;
  // Seconds.
  double time = 0;
  QString text;
};

struct SkiPerformanceRide {
  QTime time;
  QString liftId;
};

struct SkiPerformanceReply {
  // Rides by date, in reply order within a date.
  std::map<QDate, std::vector<SkiPerformanceRide>> days;
  // By lift code; a later element replaces an earlier one.
  std::map<QString, SkiPerformanceLift> lifts;
};

// False, and nothing read, when the content is not well-formed XML.
bool parseSkiPerformanceReply(const QByteArray& content, SkiPerformanceReply& reply);

// One part of a day's route: a lift ride (liftId set) or a descent (empty
// liftId) in the time between two rides.
struct SkiPerformancePart {
  QString liftId;
  double length = 0;
  // Minutes.
  double duration = 0;
  double startHeight = 0;
  double endHeight = 0;
};

// The parts of a day's rides (not empty); rides of lifts that `lifts` does
// not list are left out.
std::vector<SkiPerformancePart> planSkiPerformanceDay(const std::vector<SkiPerformanceRide>& rides,
                                                      const std::map<QString, SkiPerformanceLift>& lifts);

} // namespace qmlbridge
