// The track's kept sample count and its look-ups by index, against a walk
// over every segment, through each way a segment gains or loses samples;
// and the heap a track of many one-point segments holds.

#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

using tracktest::at;

namespace {

std::vector<TrackSample> walkAll(const TrackLog& track) {
  std::vector<TrackSample> all;
  for (unsigned s = 0; s < track.getTrackSegmentCount(); ++s) {
    const TrackSegment& segment = *track.getTrackSegment(s);
    for (unsigned i = 0; i < segment.getSampleCount(); ++i) all.push_back(segment.getTrackSample(i));
  }
  return all;
}

// The count, a sample by index and a block from an index, as a walk over
// the segments finds them.
void expectAgreesWithAWalk(const TrackLog& track, std::mt19937& random) {
  const std::vector<TrackSample> all = walkAll(track);
  ASSERT_EQ(all.size(), track.calculateSampleCount());
  std::vector<TrackSample> block;
  for (int probe = 0; probe < 4 && !all.empty(); ++probe) {
    const std::size_t index = random() % all.size();
    float lat = 0, lon = 0, height = 0, accuracy = 0;
    boost::posix_time::ptime time;
    track.calculateLatLonHeight(static_cast<unsigned>(index), lat, lon, height, accuracy, time);
    ASSERT_EQ(all[index], TrackSample(lat, lon, height, accuracy, time)) << index;
    track.copySamples(index, 7, block);
    const std::vector<TrackSample> expected(all.begin() + static_cast<std::ptrdiff_t>(index),
                                            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), index + 7)));
    ASSERT_EQ(expected, block) << index;
  }
  track.copySamples(all.size(), 3, block);
  EXPECT_TRUE(block.empty());
}

TEST(TrackLogCount, TheKeptCountAndLookUpsFollowEveryChangeOfAnySegment) {
  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary (a span kept)" : "lasting");
    std::mt19937 random(temporary ? 11 : 7);
    TrackLog track("generated", temporary);
    int clock = 0;
    for (int step = 0; step < 600; ++step) {
      const unsigned segments = track.getTrackSegmentCount();
      // Changes go to any segment, not only the last one.
      TrackSegment* segment =
          segments == 0 || random() % 5 == 0 ? track.getTrackSegment(track.createTrackSegment())
                                              : track.getTrackSegment(static_cast<unsigned>(random() % segments));
      const float lat = 46.0f + static_cast<float>(random() % 1000) * 1e-4f;
      switch (random() % 8) {
      case 0: // in order
      case 1:
        segment->addSample(lat, 7.0f, 500.0f, 3.0f, at(clock += 10), false);
        break;
      case 2: // late, sorted in
        segment->addSample(lat, 7.0f, 500.0f, 3.0f, at(clock - static_cast<int>(random() % 500)), false);
        break;
      case 3: // late, refused
        segment->addSample(lat, 7.0f, 500.0f, 3.0f, at(clock - 5000), true);
        break;
      case 4: { // a run, in order or not, with copies
        std::vector<TrackSample> run;
        for (int i = 0; i < 5; ++i)
          run.emplace_back(lat, 7.0f, 500.0f, 3.0f, at(clock + (i == 3 ? -20000 : 10 * i)));
        run.push_back(run.back());
        clock += 60;
        segment->appendSamples(run.data(), run.size());
        break;
      }
      case 5: // a maker's records into an empty segment
        if (segment->getSampleCount() == 0) {
          segment->fillMadeBy(3, [&](TrackSample* place, std::size_t n, TrackSegment::MadeRun&) {
            for (std::size_t i = 0; i < n; ++i) place[i] = TrackSample(lat, 7.0f, 500.0f, 3.0f, at(clock += 10));
          });
        }
        break;
      case 6: // an hour on: a kept span drops the samples before it
        segment->addSample(lat, 7.0f, 500.0f, 3.0f, at(clock += 90000), false);
        break;
      case 7:
        if (random() % 4 == 0) segment->clear();
        break;
      }
      ASSERT_NO_FATAL_FAILURE(expectAgreesWithAWalk(track, random)) << "step " << step;
    }
    EXPECT_GT(track.calculateSampleCount(), 100u);
    track.clear();
    EXPECT_EQ(0u, track.calculateSampleCount());
    track.getTrackSegment(track.createTrackSegment())->addSample(46.0f, 7.0f, 500.0f, 3.0f, at(1), false);
    EXPECT_EQ(1u, track.calculateSampleCount());
    ASSERT_NO_FATAL_FAILURE(expectAgreesWithAWalk(track, random));
  }
}

// A long run of empty segments among full ones: an index lands in the full
// segment after them.
TEST(TrackLogCount, LookUpsPassOverEmptySegments) {
  TrackLog track("gaps", false);
  for (int s = 0; s < 50; ++s) {
    TrackSegment* segment = track.getTrackSegment(track.createTrackSegment());
    if (s % 10 == 9) segment->addSample(float(s), 7.0f, 500.0f, 3.0f, at(s), false);
  }
  ASSERT_EQ(5u, track.calculateSampleCount());
  std::vector<TrackSample> out;
  track.copySamples(0, 100, out);
  ASSERT_EQ(5u, out.size());
  for (int k = 0; k < 5; ++k) EXPECT_EQ(float(10 * k + 9), out[k].latitude);
  float lat = 0, lon = 0, height = 0, accuracy = 0;
  boost::posix_time::ptime time;
  track.calculateLatLonHeight(3, lat, lon, height, accuracy, time);
  EXPECT_EQ(39.0f, lat);
}

// Bytes the allocator has handed out and not had back; 0 under a sanitizer.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// A GPX file of a million one-point segments is accepted: each segment's
// own cost is what such a track holds beyond its points. It held 200 bytes
// a segment (a heap block for the segment, one for its list of chunks, one
// of two samples for its one point).
TEST(TrackLogCount, AOnePointSegmentHoldsLittleBeyondItsSample) {
  constexpr unsigned kSegments = 100000;
  const std::size_t before = heapInUse();
  auto track = std::make_unique<TrackLog>("dots", false);
  for (unsigned i = 0; i < kSegments; ++i)
    track->getTrackSegment(track->createTrackSegment())
        ->addSample(46.0f + i * 1e-6f, 7.0f, 500.0f, 3.0f, at(static_cast<int>(i)), false);
  const std::size_t held = heapInUse() - before;
  ASSERT_EQ(kSegments, track->calculateSampleCount());
  EXPECT_LE(held, std::size_t{kSegments} * 150) << held / kSegments << " bytes a segment";
}

} // namespace
