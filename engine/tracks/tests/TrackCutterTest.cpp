// The cut's choice of samples and the segments they make, without a manager.

#include "engine/tracks/model/TrackCutter.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One character per sample, so a failed row shows at once which indices differ.
std::string keptPattern(const std::vector<bool>& kept) {
  std::string out;
  for (bool k : kept) out += k ? 'x' : '.';
  return out;
}

// Both ends of a range are kept, so 3 to 5 is three samples. An end without a start reaches back
// to the first sample and a start without an end runs to the last: {6} and {1} keep 0-1 and 6-9.
// With no usable index the range is the whole track.
TEST(TrackCutter, KeptSamplesTable) {
  const struct {
    const char* what;
    unsigned count;
    // Two separate lists, not pairs: they may differ in length and need no order.
    std::vector<unsigned> from, to;
    bool keepInside;
    const char* expected;
  } cases[] = {
      {"one range", 10, {3}, {5}, true, "...xxx...."},
      {"around one range", 10, {3}, {5}, false, "xxx...xxxx"},
      {"unsorted ranges", 10, {6, 1}, {7, 2}, true, ".xx...xx.."},
      {"a start at the first sample is dropped", 10, {0, 5}, {9}, true, ".....xxxxx"},
      {"an end at the last sample is dropped", 10, {2}, {9}, true, "..xxxxxxxx"},
      {"indices past the end are dropped", 10, {12}, {20}, true, "xxxxxxxxxx"},
      {"end before any start", 10, {6}, {1}, true, "xx....xxxx"},
      {"a second end before the next start reopens", 10, {6}, {1, 3}, true, "xxxx..xxxx"},
      {"a start right after an end", 10, {1, 3}, {2, 5}, true, ".xxxxx...."},
      {"nothing outside everything", 10, {}, {}, false, ".........."},
      {"no samples", 0, {1}, {2}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keptPattern(trackCut::keptSamples(c.count, c.from, c.to, c.keepInside)), c.expected);
  }
}

TEST(TrackCutter, CutStartsASegmentPerSourceSegmentAndJoinsWithinOne) {
  const boost::posix_time::ptime start(boost::gregorian::date(2024, 5, 1));
  // Sample i of the whole track has latitude i.
  std::vector<std::vector<TrackSample>> source(3);
  // The empty segment takes no index, so mask entry 4 is already the first sample of the third
  // segment.
  const unsigned sizes[] = {4, 0, 6};
  unsigned i = 0;
  for (unsigned s = 0; s < 3; ++s)
    for (unsigned k = 0; k < sizes[s]; ++k, ++i)
      source[s].emplace_back(float(i), 8.0f, 100.0f, 3.0f, start + boost::posix_time::seconds(i));

  //                  0123456789: 1-2 and 3 of the first, 5 and 7-8 of the last
  const std::vector<bool> kept = {false, true, true, true, false, true, false, true, true, false};
  // Sample 6 is dropped, yet 5 and 7 stay together, while 3 and 5 part because they come from
  // different source segments. The empty source segment leaves no empty result.
  const auto segments = trackCut::cut(source, kept);
  std::vector<std::vector<float>> latitudes;
  for (const auto& segment : segments) {
    latitudes.emplace_back();
    for (const TrackSample& s : segment) latitudes.back().push_back(s.latitude);
  }
  EXPECT_EQ(latitudes, (std::vector<std::vector<float>>{{1, 2, 3}, {5, 7, 8}}));
  EXPECT_EQ(segments[1][1].time, start + boost::posix_time::seconds(7));
  // Nothing kept gives no segments at all, not three empty ones.
  EXPECT_TRUE(trackCut::cut(source, std::vector<bool>(10, false)).empty());
  // A shorter mask keeps nothing past its end.
  EXPECT_EQ(trackCut::cut(source, {true}).size(), 1u);
}

} // namespace
