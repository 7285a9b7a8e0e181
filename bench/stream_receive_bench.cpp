// Receive path of the streaming client: 256 MiB arriving from the loopback
// data server as 1 MiB "res" packets behind HTTP response headers, taken
// through the send/receive thread (HTTP framing, packet assembly, queue),
// against a plain recv loop into a 64 KiB buffer reading the same bytes for
// the same requests from the same server in the same run (the anchor).
// MB_s counts resource bytes per second; x_recv is the thread's time per
// transfer divided by the plain loop's.

#include "engine/foundation/util/Log.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/HttpFraming.h"
#include "engine/streaming/Packet.h"
#include "engine/streaming/SendReceiveThread.h"
#include "engine/streaming/tests/support/DataServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvaneNet;

constexpr std::size_t kResourceSize = 1u << 20;
constexpr int kPackets = 256;
constexpr double kPayloadMB = double(kResourceSize) * kPackets / 1e6;
const char* const kType = "cell_request";
const char* const kItem = "12 7 5 geometry";

void configure(ClientConnectionData& data, const std::string& host) {
  data.setHttp(true);
  data.m_stateless = true;
  data.m_serverHost = host;
  data.m_collectionId = "bench";
  data.setLanguageName("en");
}

struct Setup {
  streamingtest::DataServer server;
  std::string requests;         // the client's kPackets requests, back to back
  std::uint64_t responseBytes;  // everything the server sends for them

  Setup() {
    std::string resource(kResourceSize, '\0');
    for (std::size_t i = 0; i < resource.size(); ++i)
      resource[i] = static_cast<char>((i * 2654435761u) >> 13);
    server.start();
    server.addResource(kType, kItem, 1, resource);

    // The same request text the thread's codec writes.
    ClientConnectionData data;
    configure(data, server.host());
    const std::string wire = toWire(Packet::makeResourceRequest(kType, kItem));
    const std::string request = http::requestText(
        data.getProtocolPrefix() + "/" + http::encodePaddedBase64(wire.data(), wire.size()),
        data.m_serverHost, data.getProtocolVersionString());
    for (int i = 0; i < kPackets; ++i)
      requests += request;

    // The date line has a fixed width, so every header has the same length.
    const std::string answer = toWire(Packet::makeResource(kType, kItem, 1, resource));
    responseBytes = std::uint64_t(kPackets) *
                    (http::responseHeaderText(answer.size(), std::time(nullptr)).size() + answer.size());
  }
};

std::unique_ptr<Setup> g_setup;
double g_plainSeconds = 0.0;

int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_PlainRecv(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int s = connectTo(g_setup->server.port());
    if (s < 0) {
      state.SkipWithError("connect failed");
      break;
    }
    const std::string& requests = g_setup->requests;
    for (std::size_t sent = 0; sent < requests.size();) {
      const ssize_t n = ::send(s, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += static_cast<std::size_t>(n);
    }
    std::uint64_t received = 0;
    while (received < g_setup->responseBytes) {
      const ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
      if (n <= 0)
        break;
      received += static_cast<std::uint64_t>(n);
    }
    ::close(s);
    total += seconds(std::chrono::steady_clock::now() - start);
    if (received != g_setup->responseBytes) {
      state.SkipWithError("short transfer");
      break;
    }
  }
  if (state.iterations() > 0)
    g_plainSeconds = total / double(state.iterations());
  state.counters["MB_s"] = benchmark::Counter(kPayloadMB * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_SendReceiveThread(benchmark::State& state) {
  const int savedInfo = DEBUG_INFO_LEVEL;
  const int savedWarning = DEBUG_WARNING_LEVEL;
  DEBUG_INFO_LEVEL = 0;
  DEBUG_WARNING_LEVEL = 0;
  const Packet request = Packet::makeResourceRequest(kType, kItem);
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int s = connectTo(g_setup->server.port());
    if (s < 0) {
      state.SkipWithError("connect failed");
      break;
    }
    ClientConnectionData data;
    configure(data, g_setup->server.host());
    bool complete = true;
    {
      SendReceiveThread thread(s, &data);
      if (!thread.start()) {
        ::close(s);
        state.SkipWithError("thread did not start");
        break;
      }
      for (int i = 0; i < kPackets; ++i)
        thread.sendPacket(request);
      Packet packet;
      for (int i = 0; i < kPackets && complete; ++i)
        complete = thread.receivePacket(packet, 30.0f) && packet.id == "res" &&
                   packet.size() > kResourceSize;
      thread.stop();
    }
    ::close(s);
    total += seconds(std::chrono::steady_clock::now() - start);
    if (!complete || data.m_receivedBytes != g_setup->responseBytes) {
      state.SkipWithError("short transfer");
      break;
    }
  }
  DEBUG_INFO_LEVEL = savedInfo;
  DEBUG_WARNING_LEVEL = savedWarning;
  state.counters["MB_s"] = benchmark::Counter(kPayloadMB * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
  if (state.iterations() > 0 && g_plainSeconds > 0.0)
    state.counters["x_recv"] = total / double(state.iterations()) / g_plainSeconds;
}

// The anchor runs first so that the thread's ratio refers to this run.
BENCHMARK(BM_PlainRecv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_SendReceiveThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_setup = std::make_unique<Setup>();
  benchmark::RunSpecifiedBenchmarks();
  g_setup.reset();
  benchmark::Shutdown();
  return 0;
}
