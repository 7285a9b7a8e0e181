// Request round trip of the streaming client: 10,000 small cells, up to 256
// in flight, requested through the client protocol on its one connection
// and dispatched to a handler, against libcurl's multi interface fetching
// the same 10,000 equal-size answers from the same loopback data server with
// keep-alive connections (the anchor; one connection and eight). Reports
// cells per second and the p50/p99 latency from request to delivery.

#include "engine/foundation/util/Log.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/HttpFraming.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/tests/support/DataServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace korvaneNet;
using Clock = std::chrono::steady_clock;

constexpr int kCells = 10000;
constexpr int kInFlight = 256;
constexpr std::size_t kAnswerSize = 512;

// The work both benchmarks share, built once. For each cell, items[i], cells[i] and urls[i]
// describe the same request under the same index, so the client and libcurl ask the one server for
// identical answers.
struct Setup {
  streamingtest::DataServer server;
  std::vector<std::string> items;
  std::vector<CellRequest> cells;
  std::vector<std::string> urls; // the same requests as the client's GET targets

  Setup() {
    server.start();
    server.addResource("keep-alive", "message", 1, "");
    ClientConnectionData data;
    configure(data);
    data.setHttp(true);
    data.m_stateless = true;
    for (int i = 0; i < kCells; ++i) {
      CellRequest cell;
      // Cells fill rows of 1024, so no two indices share a position: i = 1025 gives x 1, y 1, and
      // the last, 9999, gives x 783, y 9. Arrivals are counted by distinct item, which relies on
      // this.
      cell.x = static_cast<unsigned>(i % 1024);
      cell.y = static_cast<unsigned>(i / 1024);
      cell.level = 12;
      cell.channel = "geometry";
      std::string item;
      stringEncode(cell, item);
      items.push_back(item);
      cells.push_back(cell);
      server.addResource("cell_request", item, 1, std::string(kAnswerSize, char('a' + i % 26)));
      const std::string wire = toWire(Packet::makeResourceRequest("cell_request", item));
      urls.push_back(data.getProtocolPrefix() + "/" +
                     http::encodePaddedBase64(wire.data(), wire.size()));
    }
  }

  void configure(ClientConnectionData& data) const {
    data.m_serverHost = "127.0.0.1";
    data.m_serverPort = server.port();
    data.m_collectionId = "bench";
    data.setLanguageName("en");
  }
};

// Created in main before the benchmarks run and dereferenced by them without a check, so no
// benchmark may run outside that span.
std::unique_ptr<Setup> g_setup;

// Sorts the caller's latencies in place and picks percentiles by index: 10,000 samples give p50 at
// index 5000 and p99 at 9900. Latencies arrive in seconds and are reported in milliseconds.
void reportLatencies(benchmark::State& state, std::vector<double>& latencies, double seconds,
                     std::size_t cells) {
  // A run that failed before its first sample has no element to index, so it reports no counters.
  if (latencies.empty())
    return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["cells_s"] = seconds > 0 ? double(cells) / seconds : 0.0;
  state.counters["p50_ms"] = latencies[latencies.size() / 2] * 1e3;
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100] * 1e3;
}

// Notes when each cell's answer reached its handler.
class Arrivals : public ResourceHandler {
public:
  Arrivals() : ResourceHandler("cell_request", "") {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string, std::string item, const utils::ByteBuffer&, unsigned) override {
    // Taken before the lock, so waiting for the mutex does not add to the measured latency.
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keyed by item, so a repeated answer overwrites its time and does not raise the count waitFor
    // checks.
    m_arrived[item] = now;
    m_changed.notify_all();
    return true;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrived.clear();
  }
  // Waits until at least `count` answers are in; false after 30 s.
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_arrived.size() >= count; });
  }
  // Returns a copy made under the lock, which the caller can read without holding the mutex.
  std::map<std::string, Clock::time_point> arrived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrived;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, Clock::time_point> m_arrived;
};

// Keeps a sliding window of requests open, stamps each one as it is sent and pairs the stamps with
// the handler's arrival times once all answers are in. Log levels are zero meanwhile, so logging
// does not weigh on the timing.
void BM_ClientProtocol(benchmark::State& state) {
  const int savedInfo = DEBUG_INFO_LEVEL;
  const int savedWarning = DEBUG_WARNING_LEVEL;
  DEBUG_INFO_LEVEL = 0;
  DEBUG_WARNING_LEVEL = 0;
  auto* data = new ClientConnectionData();
  g_setup->configure(*data);
  KorvaneClientProtocol protocol(data, true);
  auto arrivals = std::make_shared<Arrivals>();
  protocol.registerResourceHandler(arrivals);
  if (!protocol.connect() || !protocol.startDispatch()) {
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<double> latencies;
  double total = 0.0;
  for (auto _ : state) {
    // Every iteration requests the same items; arrivals left from the previous one would satisfy
    // waitFor at once.
    arrivals->reset();
    std::vector<Clock::time_point> sent(kCells);
    const auto start = Clock::now();
    for (int i = 0; i < kCells; ++i) {
      // Request i goes out once i - 255 answers are in: 256 waits for the first answer, 257 for
      // the second. That leaves at most 255 open before the send and 256 after it.
      if (i >= kInFlight && !arrivals->waitFor(std::size_t(i - kInFlight + 1))) {
        state.SkipWithError("answers stopped");
        break;
      }
      sent[i] = Clock::now();
      // One cell per call, so that each has its own send time.
      const std::vector<CellRequest> one(1, g_setup->cells[i]);
      if (!protocol.requestCells(one)) {
        state.SkipWithError("request failed");
        break;
      }
    }
    // The window leaves the last answers outstanding, so the full count is awaited before the
    // clock stops. It also ensures at() below finds every item.
    if (!arrivals->waitFor(kCells)) {
      state.SkipWithError("answers missing");
      break;
    }
    total += std::chrono::duration<double>(Clock::now() - start).count();
    const auto arrived = arrivals->arrived();
    for (int i = 0; i < kCells; ++i)
      latencies.push_back(
          std::chrono::duration<double>(arrived.at(g_setup->items[i]) - sent[i]).count());
  }
  reportLatencies(state, latencies, total, std::size_t(kCells) * state.iterations());
  DEBUG_INFO_LEVEL = savedInfo;
  DEBUG_WARNING_LEVEL = savedWarning;
}

// Drops the body but reports it all as consumed; libcurl fails a transfer whose callback returns a
// different count.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Runs the same window on one thread: top up the transfers, let libcurl progress, collect the
// finished ones, then sleep until there is activity. Easy handles are recycled through `idle`,
// also across iterations.
void BM_CurlMultiKeepAlive(benchmark::State& state) {
  const long connections = state.range(0);
  ClientConnectionData data;
  g_setup->configure(data);
  data.setHttp(true);
  data.m_stateless = true;
  const std::string userAgent = data.getProtocolVersionString();
  const std::string base = "http://127.0.0.1:" + std::to_string(g_setup->server.port());

  CURLM* multi = curl_multi_init();
  // Transfers beyond this limit queue inside libcurl. They are stamped when added, so their
  // latency includes the wait for a free connection.
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, connections);
  std::vector<CURL*> idle;
  std::vector<double> latencies;
  double total = 0.0;
  for (auto _ : state) {
    std::vector<Clock::time_point> sent(kCells);
    std::map<CURL*, int> running;
    int next = 0, done = 0;
    const auto start = Clock::now();
    while (done < kCells) {
      while (next < kCells && int(running.size()) < kInFlight) {
        CURL* easy;
        if (idle.empty()) {
          easy = curl_easy_init();
          curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
          curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
          curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        } else {
          // A recycled handle keeps its callback, user agent and signal options; only the target
          // changes.
          easy = idle.back();
          idle.pop_back();
        }
        // The server reads the absolute form, as the client writes it.
        curl_easy_setopt(easy, CURLOPT_URL, (base + "/").c_str());
        // The URL decides where libcurl connects, while this string replaces the path in the
        // request line.
        curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, g_setup->urls[next].c_str());
        sent[next] = Clock::now();
        running[easy] = next++;
        curl_multi_add_handle(multi, easy);
      }
      int stillRunning = 0;
      curl_multi_perform(multi, &stillRunning);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
          continue;
        // Copied out first because the message does not survive curl_multi_remove_handle below.
        CURL* easy = message->easy_handle;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (message->data.result != CURLE_OK || status != 200) {
          state.SkipWithError("transfer failed");
          // Ends the outer loop as well; transfers still open are detached after it.
          done = kCells;
          break;
        }
        latencies.push_back(
            std::chrono::duration<double>(Clock::now() - sent[running[easy]]).count());
        running.erase(easy);
        curl_multi_remove_handle(multi, easy);
        idle.push_back(easy);
        ++done;
      }
      if (done < kCells)
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    total += std::chrono::duration<double>(Clock::now() - start).count();
    // Empty after a complete run. After a failure it moves the remaining handles to `idle`, so the
    // cleanup below frees every one.
    for (auto& entry : running) {
      curl_multi_remove_handle(multi, entry.first);
      idle.push_back(entry.first);
    }
  }
  for (CURL* easy : idle)
    curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  reportLatencies(state, latencies, total, std::size_t(kCells) * state.iterations());
}

// Wall time, because the benchmark thread mostly waits for answers and its CPU time would leave
// that out.
BENCHMARK(BM_ClientProtocol)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlMultiKeepAlive)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Written out instead of BENCHMARK_MAIN because order matters: libcurl is initialised before any
// use, and the shared setup is built before the benchmarks and destroyed before libcurl's global
// cleanup.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  g_setup = std::make_unique<Setup>();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setup.reset();
  curl_global_cleanup();
  return 0;
}
