// Where the next positions request starts, and what a group joined in the
// middle of a request does to it.

#include "engine/server/XLContentPositionsCursor.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace {

using server_communication::XLContentPositionsCursor;
namespace pt = boost::posix_time;

const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
const pt::ptime kNoon = pt::time_from_string("2026-06-01 12:00:00");
const pt::ptime kOne = pt::time_from_string("2026-06-01 13:00:00");

TEST(XLContentPositionsCursor, MovesOnlyForwardAndAResetDuringARequestWins) {
  XLContentPositionsCursor cursor;
  EXPECT_EQ(cursor.since(), kEpoch);
  cursor.advance(cursor.start(), kOne);
  cursor.advance(cursor.start(), kNoon);
  EXPECT_EQ(cursor.since(), kOne) << "an older reply never moves it back";

  const XLContentPositionsCursor::Start from = cursor.start();
  cursor.reset();
  cursor.advance(from, kOne + pt::hours(1));
  EXPECT_EQ(cursor.since(), kEpoch) << "a group joined meanwhile asks for everything again";
  cursor.advance(cursor.start(), kNoon);
  EXPECT_EQ(cursor.since(), kNoon);
}

} // namespace
