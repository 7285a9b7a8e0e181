/*
 * Counts resets beside the start time, so that a reply to a request begun before a reset cannot
 * move the time forward again. A request takes start, fetches, then hands that Start to advance.
 */
#include "engine/server/XLContentPositionsCursor.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <algorithm>

namespace server_communication {

namespace {
const boost::posix_time::ptime kCursorEpoch(boost::gregorian::date(1970, 1, 1));
} // namespace

XLContentPositionsCursor::XLContentPositionsCursor() : m_since(kCursorEpoch) {}

XLContentPositionsCursor::Start XLContentPositionsCursor::start() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return {m_since, m_resets};
}

void XLContentPositionsCursor::advance(const Start& from, const boost::posix_time::ptime& newest) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Started at 4 resets and now at 5, newest is dropped; max keeps an older reply from moving the
  // time back.
  if (from.resets == m_resets)
    m_since = std::max(m_since, newest);
}

void XLContentPositionsCursor::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_since = kCursorEpoch;
  ++m_resets;
}

boost::posix_time::ptime XLContentPositionsCursor::since() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_since;
}

} // namespace server_communication
