// The disk cache's two hot paths, each against its anchor in the same run.
//
// Hits: 10,000 cached 32 KiB cells (stored as the server sends them:
// zipped, then scrambled) answered from disk through the cache thread, CRC
// check, descrambling, inflating and the handler, against a naive loop that
// reads, CRC-checks, descrambles and inflates the same files on one thread.
//
// Bookkeeping: reserve, store, touch and evict at 100,000 entries in the
// index, against an unordered_map plus list LRU doing the same moves; and
// writing a 100,000-entry index against a raw 2.4 MB write, and reading it
// against the same bytes read whole into a hash map and list.
//
// Locks: 100,000 records locked at once (a streamed table of contents) and
// given back first to last, against the same ids put into and taken out of
// an unordered_set.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/NetBase.h"
#include "engine/streaming/cache/DiskCache.h"
#include "engine/streaming/tests/support/DataServer.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using namespace korvaneNet;
namespace fs = boost::filesystem;

constexpr int kCells = 10000;
constexpr unsigned kCellSize = 32 * 1024;
constexpr int kEntries = 100000;

std::string itemOf(int i) { return std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 12 geometry"; }

// Counts deliveries and lets the benchmark wait for a batch.
class Sink : public ResourceHandler {
public:
  Sink() : ResourceHandler("cell_request", "") {}
  bool supportsItem(const std::string&) const override { return true; }
  bool handleResource(std::string, std::string, const utils::ByteBuffer& data, unsigned) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes += data.size();
    if (++m_count >= m_target)
      m_done.notify_all();
    return true;
  }
  void expect(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
    m_target = count;
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_count >= m_target; });
  }
  std::uint64_t bytes() const { return m_bytes; }

private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_count = 0;
  int m_target = 0;
  std::uint64_t m_bytes = 0;
};

// The cache's detailed log lines would measure the terminal.
void quiet() {
  DEBUG_INFO_LEVEL = 0;
  DEBUG_WARNING_LEVEL = 0;
}

struct HitFixture {
  HitFixture() {
    quiet();
    ndCrypt::enableEncryption();
    folder = fs::temp_directory_path() / fs::unique_path("korvane-diskcache-bench-%%%%%%");
    settings.setString("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "4096");
    protocol = std::make_unique<KorvaneClientProtocol>(new ClientConnectionData(), false);
    protocol->registerResourceHandler(sink);
    cache = std::make_unique<DiskCache>(folder / "cache", folder / "persistent", false, &settings);
    cache->attach(protocol.get());
    std::uint32_t x = 2463534242u;
    std::string plain(kCellSize, '\0');
    for (int i = 0; i < kCells; ++i) {
      // Terrain-like: few distinct byte values, so the cell compresses.
      for (auto& c : plain) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0x0F);
      }
      const std::string packed = streamingtest::DataServer::pack(plain, true, true);
      cache->store("cell_request", itemOf(i), 1,
                   utils::ByteBuffer::copyOf(packed.data(), static_cast<unsigned>(packed.size())), 0);
      paths.push_back(cache->getPathFor(ResourceIdentifier::fromType("cell_request", itemOf(i))).string());
    }
    // The stores are done once a read of the last one comes back.
    sink->expect(1);
    cache->queue("cell_request", itemOf(kCells - 1));
    sink->wait();
  }
  ~HitFixture() {
    cache.reset();
    protocol.reset();
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
  }

  INIFile settings;
  fs::path folder;
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::unique_ptr<KorvaneClientProtocol> protocol;
  std::unique_ptr<DiskCache> cache;
  std::vector<std::string> paths;
};

HitFixture& hits() {
  static HitFixture fixture;
  return fixture;
}

void BM_NaiveReadInflateCrc(benchmark::State& state) {
  HitFixture& f = hits();
  std::vector<unsigned char> file, plain(kCellSize);
  for (auto _ : state) {
    for (const std::string& path : f.paths) {
      std::ifstream in(path, std::ios::binary | std::ios::ate);
      file.resize(static_cast<std::size_t>(in.tellg()));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
      benchmark::DoNotOptimize(crc32(0, file.data(), static_cast<uInt>(file.size())));
      ndCrypt::decryptUCHAR_P(file.data(), static_cast<std::uint32_t>(file.size()), NetBase::RESOURCE_KEY);
      uLongf length = plain.size();
      uncompress(plain.data(), &length, file.data() + 8, static_cast<uLong>(file.size() - 8));
      benchmark::DoNotOptimize(plain.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_DiskCacheHits(benchmark::State& state) {
  HitFixture& f = hits();
  for (auto _ : state) {
    f.sink->expect(kCells);
    for (int i = 0; i < kCells; ++i)
      f.cache->queue("cell_request", itemOf(i));
    f.sink->wait();
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// ---- bookkeeping ----

struct Ids {
  Ids() {
    quiet();
    for (int i = 0; i < 2 * kEntries; ++i)
      ids.push_back(ResourceIdentifier::fromType(
          "cell_request", std::to_string(i % 4096) + " " + std::to_string(i / 4096) + " 14 geometry"));
  }
  std::vector<ResourceIdentifier> ids;
};

const Ids& ids() {
  static Ids set;
  return set;
}

void BM_IndexBookkeeping(benchmark::State& state) {
  const auto& all = ids().ids;
  DiskCacheManager manager(nullptr);
  manager.setMaximumSize(std::uint64_t(kEntries) * 4096);
  for (int i = 0; i < kEntries; ++i)
    manager.addEntry(all[i], 1, 4000, 0);
  std::size_t next = kEntries;
  std::uint32_t x = 12345;
  for (auto _ : state) {
    // A new cell arrives (evicting the oldest), and an older one is read.
    const ResourceIdentifier& id = all[next % all.size()];
    if (manager.reserveEntry(id, 4000)) {
      manager.unreserveEntry(id, 4000);
      manager.commitStore(id, 1, 4000, 0);
    }
    ++next;
    x = x * 1664525u + 1013904223u;
    benchmark::DoNotOptimize(manager.touchEntry(all[(next - 1 - x % kEntries) % all.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedMapLru(benchmark::State& state) {
  const auto& all = ids().ids;
  struct Slot {
    std::list<std::uint64_t>::iterator position;
    std::uint64_t size;
  };
  std::unordered_map<std::uint64_t, Slot> map;
  std::list<std::uint64_t> order;
  std::uint64_t used = 0;
  const std::uint64_t maximum = std::uint64_t(kEntries) * 4096;
  auto add = [&](std::uint64_t key) {
    while (used + 4096 > maximum && !order.empty()) {
      auto oldest = map.find(order.front());
      used -= oldest->second.size;
      map.erase(oldest);
      order.pop_front();
    }
    auto found = map.find(key);
    if (found != map.end()) {
      order.erase(found->second.position);
      used -= found->second.size;
      map.erase(found);
    }
    map[key] = Slot{order.insert(order.end(), key), 4096};
    used += 4096;
  };
  for (int i = 0; i < kEntries; ++i)
    add(all[i].getIdentifier());
  std::size_t next = kEntries;
  std::uint32_t x = 12345;
  for (auto _ : state) {
    add(all[next % all.size()].getIdentifier());
    ++next;
    x = x * 1664525u + 1013904223u;
    auto found = map.find(all[(next - 1 - x % kEntries) % all.size()].getIdentifier());
    if (found != map.end())
      order.splice(order.end(), order, found->second.position);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LockManyHeld(benchmark::State& state) {
  const auto& all = ids().ids;
  DiskCacheManager manager(nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i)
      manager.lockEntry(all[i]);
    for (int i = 0; i < kEntries; ++i)
      manager.unlockEntry(all[i]);
  }
  benchmark::DoNotOptimize(manager.isLocked(all[0]));
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_UnorderedSetLocks(benchmark::State& state) {
  const auto& all = ids().ids;
  std::unordered_set<std::uint64_t> locked;
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i)
      locked.insert(all[i].getIdentifier());
    for (int i = 0; i < kEntries; ++i)
      locked.erase(all[i].getIdentifier());
  }
  benchmark::DoNotOptimize(locked.size());
  state.SetItemsProcessed(state.iterations() * kEntries);
}

struct IndexFolder {
  IndexFolder() {
    folder = fs::temp_directory_path() / fs::unique_path("korvane-index-bench-%%%%%%");
    fs::create_directories(folder);
  }
  ~IndexFolder() {
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

void BM_IndexWrite(benchmark::State& state) {
  IndexFolder dir;
  DiskCacheManager manager(nullptr);
  manager.setMaximumSize(std::uint64_t(kEntries) * 4096);
  for (int i = 0; i < kEntries; ++i)
    manager.addEntry(ids().ids[i], 1, 4000, 0);
  for (auto _ : state)
    manager.writeIndexData(dir.folder);
  state.SetBytesProcessed(state.iterations() * (16 + 24 * std::int64_t(kEntries)));
}

void BM_IndexRead(benchmark::State& state) {
  IndexFolder dir;
  {
    DiskCacheManager manager(nullptr);
    manager.setMaximumSize(std::uint64_t(kEntries) * 4096);
    for (int i = 0; i < kEntries; ++i)
      manager.addEntry(ids().ids[i], 1, 4000, 0);
    manager.writeIndexData(dir.folder);
  }
  for (auto _ : state) {
    DiskCacheManager manager(nullptr);
    benchmark::DoNotOptimize(manager.readIndexFile(dir.folder / "index.dat"));
  }
  state.SetBytesProcessed(state.iterations() * (16 + 24 * std::int64_t(kEntries)));
}

// The anchor of the read: the same file read whole, and each record put
// into an unordered_map plus list LRU as BM_UnorderedMapLru keeps it.
void BM_RawReadIntoMapLru(benchmark::State& state) {
  IndexFolder dir;
  {
    DiskCacheManager manager(nullptr);
    manager.setMaximumSize(std::uint64_t(kEntries) * 4096);
    for (int i = 0; i < kEntries; ++i)
      manager.addEntry(ids().ids[i], 1, 4000, 0);
    manager.writeIndexData(dir.folder);
  }
  struct Entry {
    std::uint64_t size;
    std::uint32_t revision, crc;
    std::list<std::uint64_t>::iterator position;
  };
  const std::string path = (dir.folder / "index.dat").string();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unordered_map<std::uint64_t, Entry> map;
    std::list<std::uint64_t> order;
    for (std::size_t at = 16; at + 24 <= bytes.size(); at += 24) {
      std::uint64_t id = 0;
      Entry entry{};
      std::memcpy(&id, &bytes[at], 8);
      std::memcpy(&entry.size, &bytes[at + 8], 8);
      std::memcpy(&entry.revision, &bytes[at + 16], 4);
      std::memcpy(&entry.crc, &bytes[at + 20], 4);
      entry.position = order.insert(order.end(), id);
      map.emplace(id, entry);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetBytesProcessed(state.iterations() * (16 + 24 * std::int64_t(kEntries)));
}

void BM_RawWrite(benchmark::State& state) {
  IndexFolder dir;
  const std::vector<char> bytes(16 + 24 * std::size_t(kEntries), 'x');
  for (auto _ : state) {
    std::ofstream out((dir.folder / "raw").string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_NaiveReadInflateCrc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiskCacheHits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnorderedMapLru);
BENCHMARK(BM_IndexBookkeeping);
BENCHMARK(BM_UnorderedSetLocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockManyHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadIntoMapLru)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexRead)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
