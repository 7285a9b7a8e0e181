#pragma once
// The UTC clock of the track code. Tests replace it to make time stamps,
// span trimming and the store policy repeatable.

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>

namespace trackClock {
// Current UTC time at microsecond resolution.
boost::posix_time::ptime now();
// Current UTC time in whole seconds.
boost::posix_time::ptime nowSeconds();
// An empty function restores the system clock.
void setSource(std::function<boost::posix_time::ptime()> source);

// The time an imported point without a readable time is given.
inline boost::posix_time::ptime epoch() { return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)); }
// A sample time that tells nothing: none (not-a-date-time), or the epoch an
// imported point without a readable time is read as. Such a sample keeps
// the place it was added at in its segment, and adds no time to a track's
// figures: its way joins the next step between samples that have times.
inline bool isUntimed(const boost::posix_time::ptime& time) {
  static const boost::posix_time::ptime kEpoch = epoch();
  return time.is_not_a_date_time() || time == kEpoch;
}
} // namespace trackClock
