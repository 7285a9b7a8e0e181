/*
 * Gives the current UTC time from a replaceable source, or from the system clock when none is set,
 * with one mutex guarding the source.
 */
#include "engine/tracks/model/TrackClock.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <mutex>
#include <stdexcept>

namespace {
std::mutex s_clockMutex;
std::function<boost::posix_time::ptime()> s_source;
} // namespace

namespace trackClock {

boost::posix_time::ptime now() {
  {
    std::lock_guard<std::mutex> lock(s_clockMutex);
    // The source runs while the lock is held, so it must not call now() or setSource() itself.
    if (s_source) return s_source();
  }
  try {
    return boost::posix_time::microsec_clock::universal_time();
  } catch (const std::exception&) {
    throw std::runtime_error("could not convert calendar time to UTC time");
  }
}

boost::posix_time::ptime nowSeconds() {
  boost::posix_time::ptime t = now();
  // A special time has no date or time of day to take apart.
  if (t.is_special()) return t;
  boost::posix_time::time_duration d = t.time_of_day();
  return boost::posix_time::ptime(
      t.date(), boost::posix_time::time_duration(d.hours(), d.minutes(), d.seconds()));
}

void setSource(std::function<boost::posix_time::ptime()> source) {
  std::lock_guard<std::mutex> lock(s_clockMutex);
  s_source = std::move(source);
}

} // namespace trackClock
