// A synchronisation of 500 linked, unchanged tracks against the loopback
// node store: CPU time of the synchronising thread and requests per run
// (they must not grow with the number of unchanged tracks), against the
// bare JSON parse of the same node list. The wall time is mostly the
// loopback server's (it compresses the node list for a client that offers
// every encoding); the CPU time is the synchronising thread's own.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/server/TrackManagerAdapter.h"
#include "engine/server/XLContentServerRequests.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"
#include "tests/fakes/NodeStore.h"
#include "tests/support/TestEnvironment.h"

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <memory>

namespace {

using namespace server_communication;

constexpr int kTracks = 500;

// One store of 500 linked tracks for every benchmark of the run.
struct World {
  World() : server("xlrest", [this](fakes::CommunityServer& s) { nodes.install(s); }) {
    server.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", false});
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.syncbench");
    store->setString("SERVER_COMMUNICATION/COMMUNITY_HOST", server.baseUrl());
    config.reset(new ConfigurationAPI(store, (env.dir() / "dataset").string(), false));
    client.reset(new XLContentServerRequests(*config));
    if (client->login("ann", "annpass") != LoginSucceeded)
      throw std::runtime_error("log-in failed");
    adapter.reset(new TrackManagerAdapter(manager));
    for (int i = 0; i < kTracks; ++i) {
      const int id = manager.createTrack("t", false);
      manager.setName(id, "Track " + std::to_string(i));
    }
    if (!client->syncTracks(*adapter, nullptr, {}))
      throw std::runtime_error("the first synchronisation failed");
  }

  testsupport::TestEnvironment env;
  fakes::NodeStore nodes;
  fakes::CommunityServer server;
  std::unique_ptr<ConfigurationAPI> config;
  tracktest::GeoFixture geo;
  tracktest::TempConfiguration trackConfig;
  tracktest::TestTrackManager manager{trackConfig.service, geo.geo};
  std::unique_ptr<XLContentServerRequests> client;
  std::unique_ptr<TrackManagerAdapter> adapter;
};

World& world() {
  static World w;
  return w;
}

void BM_AnchorNodeListParse(benchmark::State& state) {
  const std::string text = fakes::nodeListReply(world().nodes.nodes());
  for (auto _ : state) {
    Json::Value value;
    Json::Reader reader;
    benchmark::DoNotOptimize(reader.parse(text, value, false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SyncUnchangedTracks(benchmark::State& state) {
  World& w = world();
  const std::size_t before = w.server.requests().size();
  bool complete = true;
  for (auto _ : state)
    complete = w.client->syncTracks(*w.adapter, nullptr, {}) && complete;
  if (!complete)
    state.SkipWithError("synchronisation incomplete");
  state.counters["requests"] = benchmark::Counter(static_cast<double>(w.server.requests().size() - before),
                                                  benchmark::Counter::kAvgIterations);
  state.counters["tracks"] = kTracks;
}

BENCHMARK(BM_AnchorNodeListParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncUnchangedTracks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
