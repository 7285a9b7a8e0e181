// The cell pipeline: cached look-ups on the render thread, cells read and
// decoded through the stages with 1, 2 and 4 decoding threads, and the
// stages' binned priority queue. Anchors: what a look-up shared with the
// loading threads does at least (under a lock, a hash-map look-up, a user
// count, a move to the front of a recency list and the instance published
// into its slot; the release finds the entry by the instance it is given and
// counts the user back), a bare hash-map look-up of the
// same cells, a plain read-and-decode loop on one thread, and std::priority_queue
// (with stale entries skipped on pop, since it cannot re-prioritise) on the
// same operation mix.
#include "engine/foundation/util/Log.h"
#include "engine/geodata/pipeline/BinnedPriorityQueue.h"
#include "engine/geodata/pipeline/CacheGroup.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/geodata/pipeline/QuadtreeCache.h"
#include "engine/geodata/pipeline/StreamInstantiator.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned kLevel = 9; // 512 x 512 cells
constexpr unsigned kCellBytes = 4096;
constexpr unsigned kDecodeRounds = 8;

// What a decoder does with a blob: a few passes over every byte.
std::uint64_t decode(const unsigned char* blob, unsigned length) {
  std::uint64_t sum = 1469598103934665603ull;
  for (unsigned round = 0; round < kDecodeRounds; ++round)
    for (unsigned i = 0; i < length; ++i)
      sum = (sum ^ blob[i]) * 1099511628211ull;
  return sum;
}

struct Decoded {
  std::uint64_t sum;
};

class BenchInstantiator : public StreamInstantiator {
public:
  bool create_instance(std::uint32_t, std::uint32_t, std::uint32_t, const unsigned char* blob,
                       std::uint32_t length) override {
    setInstance(new Decoded{decode(blob, length)});
    return true;
  }
  const unsigned char* serialize_instance(std::uint32_t&) override { return nullptr; }
  void delete_instance() override { delete static_cast<Decoded*>(instance()); }
  unsigned reportMemoryConsumption() const override { return sizeof(Decoded); }
  StreamInstantiator* clone() const override { return new BenchInstantiator(); }
};

// Every cell of the level holds the same pseudo-random bytes; reads copy.
class MemoryBackEnd : public QuadtreeIO {
public:
  MemoryBackEnd() : m_blob(kCellBytes) {
    std::mt19937 random(3);
    for (char& byte : m_blob)
      byte = static_cast<char>(random());
  }
  bool isInitialized() const override { return true; }
  char* readCellData(unsigned, unsigned, unsigned, unsigned& size) override {
    size = kCellBytes;
    char* block = new char[kCellBytes];
    std::copy(m_blob.begin(), m_blob.end(), block);
    return block;
  }
  bool supportsAsyncRequests() override { return false; }
  void releaseCellData(unsigned, unsigned, unsigned, char* data) override { delete[] data; }
  bool hasCellData(unsigned, unsigned, unsigned level) override { return level <= kLevel; }
  void writeCellData(unsigned, unsigned, unsigned, char*, unsigned) override {}
  unsigned levels() const override { return kLevel + 1; }
  unsigned trunk_levels() const override { return kLevel + 1; }
  unsigned crown_levels() const override { return 0; }
  unsigned getAuxHeaderSize() const override { return 0; }
  bool writeAuxHeader(void*) override { return false; }
  bool readAuxHeader(void*) override { return false; }
  // Reads share nothing: several IO threads may read at once.
  bool is_io_threadsafe() const override { return true; }

private:
  std::vector<char> m_blob;
};

struct QuietLog {
  QuietLog() {
    DEBUG_INFO_LEVEL = 0;
    DEBUG_WARNING_LEVEL = 0;
  }
};

std::unique_ptr<QuadtreeCache> openCache(PipelineContext& context, MemoryBackEnd& io,
                                         std::shared_ptr<CacheGroup> group,
                                         quadcache::CacheKeeper* keeper) {
  std::unique_ptr<QuadtreeCache> cache(
      new QuadtreeCache(kLevel + 1, QuadtreeCache::DEFAULT_CACHING, 0, &context));
  if (!cache->initChannel(new BenchInstantiator(), &io, true, group, keeper))
    std::abort();
  return cache;
}

// Requests n distinct cells of the level asynchronously in one frame and
// waits for them; the slots receive the instances.
void requestFrame(QuadtreeCache& cache, std::vector<InstanceSlot>& slots) {
  cache.nextRequestFrame();
  for (unsigned i = 0; i < slots.size(); ++i)
    cache.getNode(i % 512, i / 512, kLevel, &slots[i], 1.0f + static_cast<float>(i % 97) / 97.0f,
                  true);
  cache.finishRequestFrame();
  cache.completeRequests();
}

void releaseFrame(QuadtreeCache& cache, std::vector<InstanceSlot>& slots) {
  cache.nextRequestFrame();
  for (InstanceSlot& slot : slots) {
    if (slot)
      cache.releaseNode(slot, false);
    slot = nullptr;
  }
  cache.finishRequestFrame();
}

// 100,000 cells already decoded: each look-up finds the instance idle and
// hands it out at once; then every one is given back.
void BM_CachedLookups(benchmark::State& state) {
  QuietLog quiet;
  PipelineContext context;
  MemoryBackEnd io;
  auto group = std::make_shared<CacheGroup>(LRU, 1u << 20, 0xFFFFFFFFu);
  quadcache::CacheKeeper keeper(1u << 20, 0xFFFFFFFFu);
  auto cache = openCache(context, io, group, &keeper);
  std::vector<InstanceSlot> slots(100000);
  requestFrame(*cache, slots);
  releaseFrame(*cache, slots);
  for (auto _ : state) {
    requestFrame(*cache, slots);
    releaseFrame(*cache, slots);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(slots.size()));
  cache->closeChannel();
}
BENCHMARK(BM_CachedLookups)->Unit(benchmark::kMillisecond);

// Anchor: a hash-map look-up and a count update for the same 100,000 keys.
void BM_HashMapLookups(benchmark::State& state) {
  std::unordered_map<std::uint32_t, std::pair<void*, unsigned>> map;
  std::vector<Decoded> values(100000);
  for (std::uint32_t i = 0; i < 100000; ++i)
    map[(i % 512) + ((i / 512) << 9)] = {&values[i], 0};
  std::vector<void*> slots(100000);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 100000; ++i) {
      auto& item = map[(i % 512) + ((i / 512) << 9)];
      ++item.second;
      slots[i] = item.first;
    }
    for (std::uint32_t i = 0; i < 100000; ++i)
      --map[(i % 512) + ((i / 512) << 9)].second;
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HashMapLookups)->Unit(benchmark::kMillisecond);

// Anchor: the least a look-up shared with loading threads does, and its
// release, for the same 100,000 keys. A release, like the cache's, is given
// the instance only, and finds its entry by the instance's address.
void BM_LockedLruLookups(benchmark::State& state) {
  struct Entry {
    void* value;
    unsigned users;
    std::list<std::uint32_t>::iterator recent;
  };
  std::unordered_map<std::uint32_t, Entry> map;
  std::unordered_map<const void*, Entry*> byInstance;
  std::list<std::uint32_t> recency;
  std::mutex mutex;
  // Each instance on the heap on its own, made after its cell's bytes,
  // which stay (the compressed cache keeps them): laid out as a decoder
  // leaves the cache's instances, not side by side in one array.
  std::vector<std::unique_ptr<Decoded>> values(100000);
  std::vector<std::unique_ptr<char[]>> cells(100000);
  const auto key = [](std::uint32_t i) { return (i % 512) + ((i / 512) << 9); };
  for (std::uint32_t i = 0; i < 100000; ++i) {
    cells[i].reset(new char[kCellBytes]);
    values[i].reset(new Decoded{i});
    recency.push_front(key(i));
    Entry& entry = map[key(i)];
    entry = {values[i].get(), 0, recency.begin()};
    byInstance[values[i].get()] = &entry;
  }
  std::vector<std::atomic<void*>> slots(100000);
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 100000; ++i) {
      std::lock_guard<std::mutex> lock(mutex);
      Entry& entry = map.find(key(i))->second;
      ++entry.users;
      recency.splice(recency.begin(), recency, entry.recent);
      slots[i].store(entry.value, std::memory_order_release);
    }
    for (std::uint32_t i = 0; i < 100000; ++i) {
      void* instance = slots[i].load(std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(mutex);
      --byInstance.find(instance)->second->users;
      slots[i].store(nullptr, std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LockedLruLookups)->Unit(benchmark::kMillisecond);

// 10,000 cells read by the IO stage and decoded by 1, 2 or 4 threads.
void BM_DecodeThroughPipeline(benchmark::State& state) {
  QuietLog quiet;
  PipelineContext context;
  context.setInstantiationThreads(static_cast<unsigned>(state.range(0)));
  MemoryBackEnd io;
  auto group = std::make_shared<CacheGroup>(LRU, 1u << 20, 0xFFFFFFFFu);
  quadcache::CacheKeeper keeper(1u << 20, 0xFFFFFFFFu);
  // Holds the shared stages (and their threads) across iterations.
  auto holder = openCache(context, io, group, &keeper);
  std::vector<InstanceSlot> slots(10000);
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = openCache(context, io, group, &keeper);
    state.ResumeTiming();
    requestFrame(*cache, slots);
    state.PauseTiming();
    releaseFrame(*cache, slots);
    cache.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(slots.size()));
  holder.reset();
}
BENCHMARK(BM_DecodeThroughPipeline)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Anchor: the same reads and decodes in a plain loop on one thread.
void BM_ReadAndDecodeLoop(benchmark::State& state) {
  MemoryBackEnd io;
  std::vector<std::unique_ptr<Decoded>> out(10000);
  for (auto _ : state) {
    for (unsigned i = 0; i < out.size(); ++i) {
      unsigned size = 0;
      char* data = io.readCellData(i % 512, i / 512, kLevel, size);
      utils::ByteBuffer bytes = utils::ByteBuffer::copyOf(data, size);
      io.releaseCellData(i % 512, i / 512, kLevel, data);
      out[i].reset(new Decoded{decode(bytes.data(), bytes.size())});
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_ReadAndDecodeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The queue's operation mix: 10,000 inserts, 3,000 re-prioritisations,
// then popping everything.
struct Item {
  float priority;
  unsigned bin;
  unsigned version;
};
struct ItemPriority {
  float operator()(Item* const& item) const { return item->priority; }
};
struct ItemBin {
  unsigned& operator()(Item* const& item) const { return item->bin; }
};

struct Mix {
  Mix() : items(10000) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> priority(0.0f, 2.0f);
    initial.resize(items.size());
    for (float& p : initial)
      p = priority(random);
    for (int i = 0; i < 3000; ++i)
      updates.push_back({static_cast<unsigned>(random() % items.size()), priority(random)});
  }
  std::vector<Item> items;
  std::vector<float> initial;
  std::vector<std::pair<unsigned, float>> updates;
};

void BM_BinnedQueueMix(benchmark::State& state) {
  Mix mix;
  for (auto _ : state) {
    BinnedPriorityQueue<Item*, ItemPriority, ItemBin> queue(2.0f, 1024);
    for (std::size_t i = 0; i < mix.items.size(); ++i) {
      mix.items[i].priority = mix.initial[i];
      queue.insert(&mix.items[i]);
    }
    for (const auto& update : mix.updates) {
      mix.items[update.first].priority = update.second;
      queue.update(&mix.items[update.first]);
    }
    Item* out = nullptr;
    while (queue.size() > 0 && queue.popHighestPriorityElement(out))
      benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mix.items.size()));
}
BENCHMARK(BM_BinnedQueueMix)->Unit(benchmark::kMicrosecond);

void BM_StdPriorityQueueMix(benchmark::State& state) {
  Mix mix;
  using Slot = std::pair<float, std::pair<Item*, unsigned>>; // priority, item, version
  for (auto _ : state) {
    std::priority_queue<Slot> queue;
    for (std::size_t i = 0; i < mix.items.size(); ++i) {
      mix.items[i].priority = mix.initial[i];
      mix.items[i].version = 0;
      queue.push({mix.items[i].priority, {&mix.items[i], 0u}});
    }
    for (const auto& update : mix.updates) {
      Item& item = mix.items[update.first];
      item.priority = update.second;
      queue.push({item.priority, {&item, ++item.version}});
    }
    while (!queue.empty()) {
      const Slot top = queue.top();
      queue.pop();
      if (top.second.second == top.second.first->version) // skip superseded ones
        benchmark::DoNotOptimize(top.second.first);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mix.items.size()));
}
BENCHMARK(BM_StdPriorityQueueMix)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
