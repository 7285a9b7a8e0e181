// The partner client's open-state cycle over whole feeds of 2,000 lifts and
// 3,000 slopes (fetched from the loopback partner server, compared, stored
// and walked for changed states) against a bare JsonCpp parse of the same
// two documents; the open-state walk alone over the stored feeds; and the
// partner's date parser against strptime on the same texts. The server sends
// the feeds uncompressed: its own compression is not the client's cost.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/server/VMServerRequestsImpl.h"
#include "tests/fakes/PartnerDocuments.h"
#include "tests/fakes/PartnerServer.h"
#include "tests/support/TestEnvironment.h"

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <ctime>
#include <memory>
#include <string>

namespace {

using namespace server_communication;

constexpr unsigned kLifts = 2000;
constexpr unsigned kSlopes = 3000;

struct Counter : VMOpenStateUpdatesCallback {
  void onLiftOpenStateUpdate(int, unsigned char) override { ++calls; }
  void onSlopeOpenStateUpdate(int, unsigned char) override { ++calls; }
  void onCompleted() override {}
  std::size_t calls = 0;
};

// A client in open-state mode against a loopback partner server.
struct Setup {
  testsupport::TestEnvironment environment;
  fakes::PartnerServer server;
  std::shared_ptr<VMServerRequestsImpl> client;

  Setup() {
    server.setCompression(false);
    auto* store = new INIFile;
    store->setString("PACKAGENAME", "org.example.bench");
    store->setString("DATA_CACHE_PATH", (environment.dir() / "datacache").string());
    store->setString("SERVER_COMMUNICATION_VMS/INFO_BASE_URL", server.baseUrl());
    store->setString("SERVER_COMMUNICATION_VMS/INFO_USER", server.user());
    store->setString("SERVER_COMMUNICATION_VMS/INFO_PASSWORD", server.password());
    auto configuration = std::make_shared<ConfigurationAPI>(store, (environment.dir() / "dataset").string(), false);
    client = std::make_shared<VMServerRequestsImpl>(configuration, nullptr, "en", true);
  }
};

const std::string& liftsFeed(bool second) {
  static const std::string a = fakes::bigLiftsFeed(kLifts, 20, 1, 3);
  static const std::string b = fakes::bigLiftsFeed(kLifts, 20, 1, 2);
  return second ? b : a;
}

const std::string& slopesFeed(bool second) {
  static const std::string a = fakes::bigSlopesFeed(kSlopes, 20, 100000, 4);
  static const std::string b = fakes::bigSlopesFeed(kSlopes, 20, 100000, 5);
  return second ? b : a;
}

void BM_AnchorJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string* text : {&liftsFeed(false), &slopesFeed(false)}) {
      Json::Value value;
      Json::Reader reader;
      benchmark::DoNotOptimize(reader.parse(*text, value, false));
    }
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (liftsFeed(false).size() + slopesFeed(false).size())));
}

// Every cycle brings both feeds changed: the whole path runs.
void BM_OpenStateCycleChanged(benchmark::State& state) {
  Setup setup;
  Counter counter;
  setup.client->addOpenStateUpdatesCallback(&counter);
  bool second = false;
  for (auto _ : state) {
    state.PauseTiming();
    second = !second;
    setup.server.setDocument("lifts", "", liftsFeed(second));
    setup.server.setDocument("slopes", "", slopesFeed(second));
    state.ResumeTiming();
    setup.client->getJsonUpdates();
  }
  setup.client->removeOpenStateUpdatesCallback(&counter);
  state.counters["state calls"] =
      benchmark::Counter(static_cast<double>(counter.calls), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (liftsFeed(false).size() + slopesFeed(false).size())));
}

// Unchanged feeds: one request and one comparison each.
void BM_OpenStateCycleUnchanged(benchmark::State& state) {
  Setup setup;
  setup.server.setDocument("lifts", "", liftsFeed(false));
  setup.server.setDocument("slopes", "", slopesFeed(false));
  setup.client->getJsonUpdates();
  for (auto _ : state)
    setup.client->getJsonUpdates();
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (liftsFeed(false).size() + slopesFeed(false).size())));
}

// A listener joining: the walk over both stored feeds, every item told.
void BM_OpenStateWalkStored(benchmark::State& state) {
  Setup setup;
  setup.server.setDocument("lifts", "", liftsFeed(false));
  setup.server.setDocument("slopes", "", slopesFeed(false));
  setup.client->getJsonUpdates();
  Counter counter;
  for (auto _ : state) {
    setup.client->addOpenStateUpdatesCallback(&counter);
    setup.client->removeOpenStateUpdatesCallback(&counter);
  }
  benchmark::DoNotOptimize(counter.calls);
}

const char* const kDates[] = {
    "Dec 5, 2016 9:30:00 PM",  "Dec 15, 2016 12:15:00 AM", "Jan 2, 2017 1:00:00 AM", "Apr 17, 2017 4:00:00 PM",
    "Feb 28, 2017 11:59:59 PM", "Mar 1, 2017 12:00:00 PM",  "Nov 30, 2016 7:05:00 AM", "Oct 9, 2016 10:10:10 AM",
};

void BM_AnchorStrptime(benchmark::State& state) {
  for (auto _ : state)
    for (const char* text : kDates) {
      std::tm tm{};
      benchmark::DoNotOptimize(strptime(text, "%b %d, %Y %I:%M:%S %p", &tm));
      benchmark::DoNotOptimize(tm);
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(kDates)));
}

void BM_PartnerDateParse(benchmark::State& state) {
  for (auto _ : state)
    for (const char* text : kDates)
      benchmark::DoNotOptimize(parseSuperUglyVMDateTimeString(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(kDates)));
}

BENCHMARK(BM_AnchorJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStateCycleChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStateCycleUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStateWalkStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorStrptime);
BENCHMARK(BM_PartnerDateParse);

} // namespace

BENCHMARK_MAIN();
