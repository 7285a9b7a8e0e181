#pragma once
// Where the next request for the other members' positions starts: the
// newest "added at" time seen so far, moved back to the epoch whenever the
// logged-in user joins a group (its earlier positions are then wanted too).
//
// Threads: any. Locking: one leaf lock, taken under no other rule and taking
// none, so the group cache may reset the cursor from under its own lock.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <mutex>

namespace server_communication {

class XLContentPositionsCursor {
public:
  // What a request started from; hand it back to advance().
  struct Start {
    boost::posix_time::ptime since;
    std::uint64_t resets = 0;
  };

  XLContentPositionsCursor();

  Start start() const;
  // Moves the cursor forward to newest, unless it was reset since start:
  // then the next request asks for everything again.
  void advance(const Start& from, const boost::posix_time::ptime& newest);
  void reset();
  boost::posix_time::ptime since() const;

private:
  boost::posix_time::ptime m_since;
  std::uint64_t m_resets = 0;
  mutable std::mutex m_mutex;
};

} // namespace server_communication
