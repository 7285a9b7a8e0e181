/*
 * Runs a SampleRecorder on a real track table, statistics cache and settings, with a clock moved
 * by hand and a host that only counts. Samples enter through the fixture's add, and the recorder
 * calls the host's store when its count or time limit is reached. The host's answer matters: after
 * a failed store the limit stays reached, so the next sample tries again.
 */
#include "engine/tracks/live/SampleRecorder.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/tracks/model/TrackStatisticsCache.h"
#include "engine/tracks/model/TrackTable.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using tracktest::at;

namespace {

// A recorder over a table of one track, with a host that counts its calls.
struct RecorderFixture {
  explicit RecorderFixture(bool storeSucceeds = true) : succeeds(storeSucceeds) {
    auto* track = new TrackLog("recorded", false);
    boost::uuids::uuid u{};
    u.data[0] = 9;
    track->setUuid(u);
    tracks.append(track);
    // The id follows from the uuid alone, so it needs no lookup in the table.
    id = TrackTable::idOf(u);
    statistics.startEmpty(id);
  }

  // The callbacks capture this, so a fixture must not be copied or moved once its recorder exists.
  SampleRecorder::Host host() {
    SampleRecorder::Host h;
    h.store = [this](int stored) {
      stores.push_back(stored);
      return succeeds;
    };
    h.touch = [this](int) { ++touches; };
    h.samplesAdded = [this](int) { ++added; };
    return h;
  }

  bool add(int seconds, bool mayStore = true) {
    return recorder.addSample(id, 46.0f, 8.0f + 0.001f * seconds, 400.0f, 5.0f, at(seconds), false, false,
                              mayStore, false);
  }

  tracktest::ScopedClock clock{at(0)};
  tracktest::GeoFixture geo;
  std::recursive_mutex mutex;
  TrackTable tracks;
  TrackStatisticsCache statistics{geo.geo};
  INIFile settings;
  bool succeeds;
  std::vector<int> stores;
  int touches = 0;
  int added = 0;
  int id = 0;
  // Declared last because its constructor is given the members above.
  SampleRecorder recorder{mutex, tracks, statistics, geo.geo, settings, host()};
};

} // namespace

TEST(SampleRecorder, StoresAfterTheSettingsSampleCountOrSecondsAndOnlyWhenSamplesMayStore) {
  struct Case {
    const char* name;
    const char* maxSamples; // empty: the default of 5
    int secondsApart;       // the clock's step between samples
    bool mayStore;
    bool storeSucceeds;
    std::vector<int> storedAt; // 1-based sample numbers that stored
  };
  // At 31 seconds a step the second sample comes 62 seconds after the restart and stores, and the
  // fourth 62 seconds after that. When stores fail, the count stays at 5 or more, so each sample
  // from the fifth on tries.
  const std::vector<Case> cases = {
      {"default count", "", 0, true, true, {5, 10}},
      {"count of 3", "3", 0, true, true, {3, 6, 9}},
      {"no store without leave", "", 0, false, true, {}},
      {"a minute passes", "100", 31, true, true, {2, 4, 6, 8, 10}},
      {"failed stores try again", "", 0, true, false, {5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderFixture f(c.storeSucceeds);
    if (*c.maxSamples) f.settings.setString("TRACK_MANAGER/USER_TRACK_MAX_SAMPLES_BEFORE_STORE", c.maxSamples);
    f.recorder.restartStorePolicy();
    std::vector<int> storedAt;
    for (int n = 1; n <= 10; ++n) {
      f.clock.advance(boost::posix_time::seconds(c.secondsApart));
      // The host notes a store before it answers, so failed attempts count here as well.
      const std::size_t before = f.stores.size();
      EXPECT_TRUE(f.add(n, c.mayStore));
      if (f.stores.size() > before) storedAt.push_back(n);
    }
    EXPECT_EQ(storedAt, c.storedAt);
    EXPECT_EQ(f.touches, 10);
    EXPECT_EQ(f.added, 10);
    // Samples reach the track whatever becomes of the store.
    EXPECT_EQ(f.tracks.require(f.id)->calculateSampleCount(), 10u);
  }
}

TEST(SampleRecorder, AnUnknownTrackThrowsAndTouchesNothing) {
  RecorderFixture f;
  // The table holds one track, so the next id is unknown even though storing is allowed.
  EXPECT_THROW(f.recorder.addSample(f.id + 1, 46, 8, 400, 5, at(1), false, false, true, true),
               std::invalid_argument);
  EXPECT_TRUE(f.stores.empty());
  EXPECT_EQ(f.touches + f.added, 0);
  EXPECT_EQ(f.recorder.recordingTrackId(), -1);
}
