#pragma once
// The ski performance service's reply, read: the rides of each day and the
// lifts that occur, and a day turned into the parts of a route that
// alternates lift rides and descents.
//
// The reply's lift "time" is read as seconds: the clock between rides
// advances by it, and a lift part's duration is it in minutes, like every
// other duration of a route.
//
// Threads: any; plain data. The shapes are only carried, never read.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <map>
#include <vector>

namespace qmlbridge {

class ShapeObject;

// One lift of the reply, under its code.
struct LiftEntry {
  // The shape whose lift code is this lift's, or null.
  ShapeObject* shape = nullptr;
  QString type;
  double hstart = 0;
  double hend = 0;
  double len = 0;
  // Seconds.
  double time = 0;
  QString text;
};

// One ride: when it started and the code of its lift.
struct DayPart {
  QTime time;
  QString liftId;
};

struct SkiPerformanceReply {
  // Rides by date, in reply order within a date.
  std::map<QDate, std::vector<DayPart>> days;
  // By lift code; a later element replaces an earlier one.
  std::map<QString, LiftEntry> lifts;
};

// The shapes by the lift code they carry.
using LiftCodes = std::map<QString, ShapeObject*>;

// False, and nothing read, when the content is not well-formed XML or its
// document element is not the reply's "root". Each
// lift takes the shape of its code in `liftCodes`.
bool parseSkiPerformanceReply(const QByteArray& content, const LiftCodes& liftCodes, SkiPerformanceReply& reply);

// One part of a day's route: a lift ride or a descent in the time between
// two rides.
struct SkiPerformancePart {
  bool lift = false;
  // A lift part's shape, or null; always null for a descent.
  ShapeObject* shape = nullptr;
  double length = 0;
  // Minutes.
  double duration = 0;
  double startHeight = 0;
  double endHeight = 0;
};

// The parts of a day's rides (not empty); rides of lifts that `lifts` does
// not list are left out.
std::vector<SkiPerformancePart> planSkiPerformanceDay(const std::vector<DayPart>& rides,
                                                      const std::map<QString, LiftEntry>& lifts);

} // namespace qmlbridge
