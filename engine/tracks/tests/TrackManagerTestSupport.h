#pragma once
// A track manager whose storage counts stores and can be told to fail, with
// seeded uuids, over the fake height field and an in-memory configuration.

#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/live/LiveTracker.h"
#include "engine/tracks/tests/MemoryTrackStorage.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <map>
#include <string>

namespace tracktest {

// The manager over a MemoryStorage, whose counters it shows as its own.
class TestTrackManager : public TrackManagerAPI {
public:
  TestTrackManager(std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<GeoProcessingAPI> geo,
                   std::shared_ptr<KorvaneRendererAPI> renderer = nullptr)
      : TestTrackManager(std::move(configuration), std::move(geo), std::move(renderer),
                         std::make_unique<MemoryStorage>()) {}

  static boost::uuids::uuid uuidFor(uint32_t seed) { return MemoryStorage::uuidFor(seed); }

private:
  TestTrackManager(std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<GeoProcessingAPI> geo,
                   std::shared_ptr<KorvaneRendererAPI> renderer, std::unique_ptr<MemoryStorage> storage)
      : TrackManagerAPI(std::move(configuration), std::move(renderer), std::move(geo), nullptr, nullptr, nullptr,
                        std::move(storage)),
        stores(static_cast<MemoryStorage&>(this->storage()).stores),
        failStores(static_cast<MemoryStorage&>(this->storage()).failStores),
        nextSeed(static_cast<MemoryStorage&>(this->storage()).nextSeed) {}

public:
  std::atomic<int>& stores;
  std::atomic<bool>& failStores;
  uint32_t& nextSeed;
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
