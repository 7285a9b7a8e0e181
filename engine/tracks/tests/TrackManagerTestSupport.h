#pragma once
// A track manager whose store counts calls and can be told to fail, with
// seeded uuids, over the fake height field and an in-memory configuration.

#include "engine/tracks/LiveTracker.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <map>
#include <string>

namespace tracktest {

class TestTrackManager : public TrackManagerAPI {
public:
  TestTrackManager(std::shared_ptr<ConfigurationAPI> configuration,
                   std::shared_ptr<GeoProcessingAPI> geo)
      : TrackManagerAPI(std::move(configuration), nullptr, std::move(geo), nullptr, nullptr,
                        nullptr) {}
  // The live-tracking thread may still create tracks: it ends while store works.
  ~TestTrackManager() override { liveTracker().shutDown(); }

  bool store(int) override {
    ++stores;
    return !failStores;
  }

  // The next uuid handed out: its first word is seed, the rest zero, so
  // the id is seed itself.
  static boost::uuids::uuid uuidFor(uint32_t seed) {
    boost::uuids::uuid u{};
    for (int i = 0; i < 4; ++i) u.data[i] = uint8_t(seed >> (8 * i));
    return u;
  }

  std::atomic<int> stores{0};
  std::atomic<bool> failStores{false};
  uint32_t nextSeed = 1;

protected:
  void onCreateTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid) override {
    track->setUuid(uuid ? *uuid : uuidFor(nextSeed++));
    TrackManagerAPI::onCreateTrack(track, uuid);
  }
};

// A configuration service over a temporary HOME and dataset folder, with
// the given keys.
class TempConfiguration {
public:
  explicit TempConfiguration(const std::map<std::string, std::string>& keys = {}) {
    boost::filesystem::path base = m_env.dir() / "dataset";
    boost::filesystem::create_directories(base);
    auto* ini = new INIFile();
    ini->setString("PACKAGENAME", "org.example.tracks");
    ini->setString("REGISTRY_APPNAME", "TracksTest");
    for (const auto& kv : keys) ini->setString(kv.first, kv.second);
    service = std::make_shared<ConfigurationAPI>(ini, base, false);
  }
  ~TempConfiguration() { service.reset(); }
  std::shared_ptr<ConfigurationAPI> service;

private:
  testsupport::TestEnvironment m_env;
};

} // namespace tracktest
