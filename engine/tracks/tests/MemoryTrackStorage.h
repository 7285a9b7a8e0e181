#pragma once
// A track storage that keeps nothing, for managers in tests, benchmarks and
// fuzz targets.

#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/storage/TrackStorage.h"

#include <atomic>
#include <cstdint>

namespace tracktest {

// A storage that keeps nothing: it counts stores, fails them when told to,
// and gives new tracks seeded uuids.
class MemoryStorage : public TrackStorage {
public:
  // The next uuid handed out: its first word is seed, the rest zero, so
  // the id is seed itself.
  static boost::uuids::uuid uuidFor(uint32_t seed) {
    boost::uuids::uuid u{};
    for (int i = 0; i < 4; ++i) u.data[i] = uint8_t(seed >> (8 * i));
    return u;
  }

  bool store(int) override {
    ++stores;
    return !failStores;
  }
  void onCreateTrack(TrackLog& track, const boost::optional<boost::uuids::uuid>& uuid) override {
    track.setUuid(uuid ? *uuid : uuidFor(nextSeed++));
  }

  std::atomic<int> stores{0};
  std::atomic<bool> failStores{false};
  uint32_t nextSeed = 1;
};

} // namespace tracktest
