/*
 * Turns the service's XML into plain data and a day's rides into route parts. The parser fills the
 * caller's reply with rides grouped by date and lifts keyed by code, and the planner looks each
 * ride's lift up in that lift map. The two meet only through those lift codes, so a ride may name
 * a lift that has no entry.
 */
#include "bridge/regions/SkiPerformanceReply.h"

#include <pugixml.hpp>

namespace qmlbridge {

namespace {

QString text(const pugi::xml_attribute& attribute) { return QString::fromUtf8(attribute.value()); }

} // namespace

bool parseSkiPerformanceReply(const QByteArray& content, const LiftCodes& liftCodes, SkiPerformanceReply& reply) {
  pugi::xml_document document;
  if (!document.load_buffer(content.constData(), std::size_t(content.size())))
    return false;
  // Another document (an HTML error page, say) is no reply at all.
  const pugi::xml_node root = document.child("root");
  if (!root)
    return false;
  for (const pugi::xml_node& day : root.child("days").children("day")) {
    const QDate date = QDate::fromString(text(day.attribute("g")), QStringLiteral("yyyyMMdd"));
    // Creates the date's entry even when the day holds no lift, so a day can come out with an
    // empty ride list. Two day elements with the same date share one list.
    std::vector<DayPart>& rides = reply.days[date];
    for (const pugi::xml_node& lift : day.children("lift"))
      rides.push_back({QTime::fromString(text(lift.attribute("t")), QStringLiteral("hh:mm")), text(lift.attribute("id"))});
  }
  for (const pugi::xml_node& lift : root.child("lifts").children("lift")) {
    const QString id = text(lift.attribute("idl"));
    LiftEntry entry;
    const auto shape = liftCodes.find(id);
    entry.shape = shape == liftCodes.end() ? nullptr : shape->second;
    entry.type = text(lift.attribute("type"));
    entry.hstart = lift.attribute("hstart").as_double();
    entry.hend = lift.attribute("hend").as_double();
    entry.len = lift.attribute("len").as_double();
    entry.time = lift.attribute("time").as_double();
    entry.text = QString::fromUtf8(lift.child_value());
    reply.lifts[id] = entry;
  }
  return true;
}

std::vector<SkiPerformancePart> planSkiPerformanceDay(const std::vector<DayPart>& rides,
                                                      const std::map<QString, LiftEntry>& lifts) {
  std::vector<SkiPerformancePart> parts;
  if (rides.empty())
    return parts;
  // Milliseconds since midnight; QTime would wrap at midnight.
  double clock = rides.front().time.msecsSinceStartOfDay();
  const auto first = lifts.find(rides.front().liftId);
  double lastHeight = first == lifts.end() ? 0.0 : first->second.hstart;
  for (const DayPart& ride : rides) {
    const auto found = lifts.find(ride.liftId);
    // Skipping leaves the clock and the last height untouched, so the next descent also covers the
    // skipped ride's time.
    if (found == lifts.end())
      continue;
    const LiftEntry& lift = found->second;
    // A ride at 09:00 with a lift time of 600 moves the clock to 09:10. A next ride at 09:30 gives
    // a 20 minute descent, while one at 09:05 gives -5 and no descent.
    const double gapMinutes = (ride.time.msecsSinceStartOfDay() - clock) / 60000.0;
    if (gapMinutes > 0)
      parts.push_back({false, nullptr, 0.0, gapMinutes, lastHeight, lift.hstart});
    parts.push_back({true, lift.shape, lift.len, lift.time / 60.0, lift.hstart, lift.hend});
    clock = ride.time.msecsSinceStartOfDay() + lift.time * 1000.0;
    lastHeight = lift.hend;
  }
  return parts;
}

} // namespace qmlbridge
