// The community client's reply readers against the bare JSON parse of the
// same text, and the message queue's post-to-run round trip (worker
// restarted each time, as when the queue has gone idle) against a plain
// thread start.

#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/WebHelpers.h"
#include "engine/server/XLContentReplies.h"

#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <map>
#include <string>
#include <thread>

namespace {

// Builds a reply with ids counted from 1 and written as strings. For two users the list is
// {"uid":"1","name":"user1"},{"uid":"2","name":"user2"}; for zero it is an empty array.
std::string userListReply(int users) {
  std::string list;
  for (int i = 1; i <= users; ++i)
    list += std::string(i > 1 ? "," : "") + "{\"uid\":\"" + std::to_string(i) + "\",\"name\":\"user" +
            std::to_string(i) + "\"}";
  return "{\"status\":200,\"message\":\"OK\",\"data\":{\"users\":[" + list + "]}}";
}

void BM_AnchorJsonParse(benchmark::State& state) {
  const std::string text = userListReply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Value and reader are made anew each time, so building and freeing the document is part of
    // the anchor's time. The false turns off comment collection.
    Json::Value value;
    Json::Reader reader;
    benchmark::DoNotOptimize(reader.parse(text, value, false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_UserListReply(benchmark::State& state) {
  using namespace server_communication;
  const std::string text = userListReply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ActionResponse response;
    Json::Value data;
    checkForNoErrorJFM(response, data, parseResponse(text));
    // Starts empty in each iteration, so no merge meets names left by the one before.
    std::map<std::uint32_t, std::string> names;
    mergeUserList(data["users"], names);
    benchmark::DoNotOptimize(names.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_AnchorThreadStart(benchmark::State& state) {
  int ran = 0;
  for (auto _ : state) {
    std::thread worker([&] { ++ran; });
    // The join orders the worker's write before the next thread's, so the plain int needs no lock.
    worker.join();
  }
  benchmark::DoNotOptimize(ran);
}

void BM_QueueRoundTrip(benchmark::State& state) {
  // Made once outside the loop, so constructing the queue is not timed.
  tmq::ThreadedMessageQueue queue;
  int ran = 0;
  for (auto _ : state) {
    queue.post([&] { ++ran; });
    // Waiting after each post keeps messages from piling up; the loop measures single round trips,
    // not throughput.
    queue.waitForIdle();
  }
  benchmark::DoNotOptimize(ran);
}

BENCHMARK(BM_AnchorJsonParse)->Arg(100)->Arg(5000);
BENCHMARK(BM_UserListReply)->Arg(100)->Arg(5000);
BENCHMARK(BM_AnchorThreadStart);
BENCHMARK(BM_QueueRoundTrip);

} // namespace

BENCHMARK_MAIN();
