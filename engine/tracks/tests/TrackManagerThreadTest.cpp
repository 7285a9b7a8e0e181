// Several threads use one manager at once, as the interface, the live
// tracking and the community requests do. Meant to run under
// ThreadSanitizer (SANITIZE=thread) as well as in the plain build.

#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using tracktest::at;

// Two threads record into separate tracks while a third reads both and a fourth edits them and
// makes and deletes temporary ones.
TEST(TrackManagerThreads, RecordingListingAndEditingAtOnce) {
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  tracktest::TestTrackManager manager(config.service, geo.geo);
  const int a = manager.createTrack("a", false);
  const int b = manager.createTrack("b", false);
  constexpr int kSamples = 300;

  // Every seventh fix has height 0, which the filter holds back, and every fiftieth begins a
  // segment, so holding back, releasing and splitting all run under contention.
  auto record = [&](int id, bool filter) {
    for (int i = 0; i < kSamples; ++i)
      manager.addSample(id, 46.0f, 8.0f + 0.0001f * i, (i % 7 == 0) ? 0.0f : 400.0f, 5, at(i),
                        i % 50 == 0, false, true, filter);
  };
  std::thread recorderA(record, a, true);
  std::thread recorderB(record, b, true);
  std::thread reader([&] {
    for (int i = 0; i < kSamples; ++i) {
      // Temporary tracks are not listed, so the editor cannot delete an id between its listing and
      // its use here.
      for (int id : manager.getTrackIds(false)) {
        StaticTrackStatistics s = manager.getTrackStatisticsCopy(id);
        (void)s;
        manager.calculateSampleCount(id);
        float lat, lon, h, d;
        manager.getFlyToInfo(id, lat, lon, h, d);
      }
    }
  });
  std::thread editor([&] {
    for (int i = 0; i < kSamples; ++i) {
      manager.setName(a, "name " + std::to_string(i));
      manager.setModificationTime(b, boost::posix_time::ptime());
      int temp = manager.createTrack("temp", true);
      manager.deleteTrack(temp);
    }
  });
  recorderA.join();
  recorderB.join();
  reader.join();
  editor.join();

  // No exact number is expected, as fixes may still be held back; what must agree is the track's
  // sample count and the one in its statistics.
  EXPECT_GT(manager.calculateSampleCount(a), 0u);
  EXPECT_EQ(manager.calculateSampleCount(a), manager.getTrackStatisticsCopy(a).getNumSamples());
  EXPECT_EQ(2u, manager.getNumberOfTracks());
}
