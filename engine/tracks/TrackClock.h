#pragma once
// The UTC clock of the track code. Tests replace it to make time stamps,
// span trimming and the store policy repeatable.

#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>

namespace trackClock {
// Current UTC time at microsecond resolution.
boost::posix_time::ptime now();
// Current UTC time in whole seconds.
boost::posix_time::ptime nowSeconds();
// An empty function restores the system clock.
void setSource(std::function<boost::posix_time::ptime()> source);
} // namespace trackClock
