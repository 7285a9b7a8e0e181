/*
 * Drives the pipeline without files, a network or a real decoder. MemoryIO keeps cells in a map
 * keyed by x, y and level, and both back ends read through its readCellData; the asynchronous one
 * first queues each request for a worker thread, which answers through the callback and then
 * deletes it. CountingInstantiator turns the bytes into a DecodedCell and counts in a DecoderStats
 * shared with its clones, so a test can watch and steer decoding after giving the prototype away.
 * FakeOwner takes the place of the cache and appends the pipeline's calls to lists under a lock.
 */
#pragma once
// Stand-ins for the pipeline tests: a counting decoder, an in-memory
// synchronous back end that fails chosen reads, an in-process asynchronous
// back end with its own worker (scripted latency, success, error, cancel,
// refusal) and a recording entry owner.

#include "engine/geodata/pipeline/CacheEntry.h"
#include "engine/geodata/pipeline/CacheKeeper.h"
#include "engine/geodata/pipeline/PipelineStage.h"
#include "engine/geodata/pipeline/StreamInstantiator.h"
#include "engine/geodata/quadtree/QuadtreeIO.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace pipelinetest {

using Cell = std::tuple<unsigned, unsigned, unsigned>;

// Holds its own copy of the payload, so it does not depend on the blob after decoding.
struct DecodedCell {
  unsigned x, y, level;
  std::string bytes;
};

// Held by shared pointer in an instantiator and its clones. The fields are atomic because decoding
// threads and the test use them at the same time.
struct DecoderStats {
  std::atomic<int> created{0};
  std::atomic<int> deleted{0};
  std::atomic<int> clones{0};
  std::atomic<unsigned> bytesPerInstance{0};
  std::atomic<int> workPerDecode{0}; // busy rounds, for benchmarks
  std::atomic<int> started{0};       // decodes begun
  std::atomic<bool> hold{false};     // decodes wait while set
  // Two separate loads, so the result is exact only while no decode or delete is running: 5
  // created and 2 deleted give 3.
  int live() const { return created.load() - deleted.load(); }
};

// Instance: a DecodedCell with the payload; a payload starting with "bad"
// decodes to nothing.
class CountingInstantiator : public StreamInstantiator {
public:
  explicit CountingInstantiator(std::shared_ptr<DecoderStats> stats) : m_stats(std::move(stats)) {}
  // Decodes by copying the blob. The steps are ordered so that a test can see a decode begin, hold
  // it there, and then let it finish or fail.
  bool create_instance(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                       const unsigned char* blob, std::uint32_t length) override {
    // Counted before the hold, so a test can wait for this number to rise and know that a decode
    // is under way.
    ++m_stats->started;
    // Blocks the calling thread, looking again every millisecond. A test that sets hold must clear
    // it, or the decoding thread never comes back.
    while (m_stats->hold.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A null blob counts as an empty payload, whatever length says.
    std::string bytes(reinterpret_cast<const char*>(blob), blob ? length : 0);
    if (int work = m_stats->workPerDecode.load()) {
      // Volatile keeps the compiler from dropping a sum nobody reads. With 3 rounds and 100 bytes
      // the inner step runs 300 times.
      volatile std::uint32_t sum = 0;
      for (int round = 0; round < work; ++round)
        for (char c : bytes)
          sum = sum * 31u + static_cast<unsigned char>(c);
    }
    // Compares at most the first three characters: "bad cell" fails, while "ba" and an empty
    // payload decode normally. A failure sets no instance and leaves created unchanged.
    if (bytes.compare(0, 3, "bad") == 0)
      return false;
    // The instance is held as a raw pointer and freed by delete_instance.
    setInstance(new DecodedCell{x, y, level, bytes});
    ++m_stats->created;
    return true;
  }
  // The returned pointer refers to the instance's own string and is valid only until the instance
  // is deleted. Without an instance it returns null and leaves size untouched.
  const unsigned char* serialize_instance(std::uint32_t& size) override {
    auto* cell = static_cast<DecodedCell*>(instance());
    if (!cell)
      return nullptr;
    size = static_cast<std::uint32_t>(cell->bytes.size());
    return reinterpret_cast<const unsigned char*>(cell->bytes.data());
  }
  void delete_instance() override {
    // The cast back to DecodedCell is needed for its destructor to run and free the string.
    delete static_cast<DecodedCell*>(instance());
    ++m_stats->deleted;
  }
  unsigned reportMemoryConsumption() const override {
    return instance() ? m_stats->bytesPerInstance.load() : 0;
  }
  StreamInstantiator* clone() const override {
    // Clones share the stats, so their counts add up in one place; the pointer lets this const
    // method change them.
    ++m_stats->clones;
    return new CountingInstantiator(m_stats);
  }

private:
  std::shared_ptr<DecoderStats> m_stats;
};

// Shared behaviour of the in-memory back ends: cells, shape, counters.
class MemoryIO : public MultiChannelIO {
public:
  MemoryIO(unsigned trunk, unsigned crown) : m_trunk(trunk), m_crown(crown) {}

  void put(unsigned x, unsigned y, unsigned level, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cells[Cell(x, y, level)] = bytes;
  }
  // A failing cell stays in the map: its reads return null while hasCellData still says yes.
  // Passing false for fail makes it readable again.
  void failReads(unsigned x, unsigned y, unsigned level, bool fail = true) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fail)
      m_failing.insert(Cell(x, y, level));
    else
      m_failing.erase(Cell(x, y, level));
  }
  int reads() const { return m_reads.load(); }
  // Uses find rather than the index operator, which would insert an entry and cannot be called on
  // a const map. A cell never read gives 0.
  int readsOf(unsigned x, unsigned y, unsigned level) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_readCount.find(Cell(x, y, level));
    return it == m_readCount.end() ? 0 : it->second;
  }
  // Most threads seen inside the back end at once (reads and queries).
  int maxConcurrent() const { return m_maxInside.load(); }
  // Returns a copy taken under the lock, so the caller can walk it while writes go on.
  std::map<Cell, std::string> written() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
  }

  bool isInitialized() const override { return true; }
  char* readCellData(unsigned x, unsigned y, unsigned level, unsigned& size) override {
    // Entered before the mutex is taken, so threads waiting for the lock count as inside too.
    // After the lock the maximum could hardly rise above 1.
    Inside inside(*this);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both counters rise before the lookup, so reads of missing or failing cells are counted as
    // well.
    ++m_reads;
    ++m_readCount[Cell(x, y, level)];
    size = 0;
    auto it = m_cells.find(Cell(x, y, level));
    if (it == m_cells.end() || m_failing.count(Cell(x, y, level)))
      return nullptr;
    size = static_cast<unsigned>(it->second.size());
    // The block belongs to the caller, who frees it through releaseCellData or with delete[]. The
    // extra byte is not written, so go by size and do not expect a terminator.
    char* block = new char[size + 1];
    std::copy(it->second.begin(), it->second.end(), block);
    return block;
  }
  void releaseCellData(unsigned, unsigned, unsigned, char* data) override { delete[] data; }
  bool hasCellData(unsigned x, unsigned y, unsigned level) override {
    Inside inside(*this);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cells.count(Cell(x, y, level)) != 0;
  }
  // Stored twice: m_written lets a test see what was written, and m_cells makes later reads return
  // it. The data is copied and stays with the caller.
  void writeCellData(unsigned x, unsigned y, unsigned level, char* data, unsigned size) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written[Cell(x, y, level)] = std::string(data, size);
    m_cells[Cell(x, y, level)] = std::string(data, size);
  }
  unsigned levels() const override { return m_trunk + m_crown; }
  unsigned trunk_levels() const override {
    // Inside changes the counters, so it needs a non-const object even in this const query.
    Inside inside(const_cast<MemoryIO&>(*this));
    return m_trunk;
  }
  unsigned crown_levels() const override { return m_crown; }
  unsigned getAuxHeaderSize() const override { return 0; }
  bool writeAuxHeader(void*) override { return false; }
  bool readAuxHeader(void*) override { return false; }
  bool open(const char*, unsigned, bool) override { return true; }
  unsigned channels() const override { return 1; }

protected:
  // Counts the threads inside, lingering a little so overlaps show.
  struct Inside {
    explicit Inside(MemoryIO& io) : m_io(io) {
      const int now = ++m_io.m_inside;
      int seen = m_io.m_maxInside.load();
      // Raises the maximum without a lock. A failed exchange reloads seen: with now at 3 and seen
      // at 1, another thread storing 2 causes a retry that stores 3, while one storing 4 ends the
      // loop.
      while (now > seen && !m_io.m_maxInside.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
    }
    ~Inside() { --m_io.m_inside; }
    MemoryIO& m_io;
  };

  mutable std::mutex m_mutex;
  unsigned m_trunk, m_crown;
  std::map<Cell, std::string> m_cells;
  std::map<Cell, std::string> m_written;
  std::set<Cell> m_failing;
  std::map<Cell, int> m_readCount;
  std::atomic<int> m_reads{0};
  std::atomic<int> m_inside{0};
  std::atomic<int> m_maxInside{0};
};

// Read synchronously through the IO stage; not thread-safe, like the files.
class FakeSyncIO : public MemoryIO {
public:
  using MemoryIO::MemoryIO;
};

// An in-process stand-in for the network back end: requests are answered
// by its own worker after a scripted latency, with a scripted outcome.
class FakeAsyncIO : public MemoryIO {
public:
  // Hold parks a request until releaseHeld; Drop deletes the callback without calling it.
  enum class Outcome { Success, Error, Cancel, Hold, Drop };

  FakeAsyncIO(unsigned trunk, unsigned crown) : MemoryIO(trunk, crown) {
    // Started in the constructor body, when all members that run uses have been built.
    m_worker = std::thread([this] { run(); });
  }
  ~FakeAsyncIO() override {
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      // Set under the mutex, so the worker cannot miss it between testing its condition and going
      // to sleep.
      m_stop = true;
      m_changed.notify_all();
    }
    // Joined before the lists are walked without a lock, and while the MemoryIO base the worker
    // reads from still exists.
    m_worker.join();
    // Whatever is still out is freed without an answer, like the network
    // back end's destructor would not do (it leaks); here the callbacks go.
    for (auto& request : m_queue)
      delete request.callback;
    for (auto& request : m_held)
      delete request.callback;
  }

  bool supportsAsyncRequests() override { return true; }
  bool is_io_threadsafe() const override { return true; }

  // Applies to requests made from now on, since the due time is fixed when a request is queued.
  // The member has no lock, so set it while no other thread makes requests.
  void setLatency(std::chrono::microseconds latency) { m_latency = latency; }
  // Looked up when a request falls due, not when it is made, so an outcome set in between still
  // counts. It stays in force for later requests of the same cell.
  void script(unsigned x, unsigned y, unsigned level, Outcome outcome) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_script[Cell(x, y, level)] = outcome;
  }
  // clearAsyncRequests leaves requests alone: answers then come late.
  void keepOnClear(bool keep) { m_keepOnClear.store(keep); }
  // Refuse the next n requests (destroying their callbacks unanswered).
  void refuseNext(int n) { m_refuse.store(n); }
  // Answers every held request with success.
  void releaseHeld() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (auto& request : m_held)
      m_queue.push_back(request);
    m_held.clear();
    // Needed because the requeued requests meet their Hold script again and would be parked once
    // more. The flag stays set, so later Hold requests succeed without waiting.
    m_releaseHeld = true;
    m_changed.notify_all();
  }
  // Requests accepted and not yet answered, now and at most.
  int outstanding() const { return m_outstanding.load(); }
  int maxOutstanding() const { return m_maxOutstanding.load(); }
  int accepted() const { return m_accepted.load(); }
  int held() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return static_cast<int>(m_held.size());
  }

  // Takes over the callback in either case: a refused request deletes it here, an accepted one
  // leaves that to the worker, clearAsyncRequests or the destructor.
  bool requestCellData(unsigned x, unsigned y, unsigned level, ASyncCallback* callback) override {
    if (m_refuse.load() > 0) {
      --m_refuse;
      delete callback;
      return false;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Raised under the lock before the request is queued, so the worker cannot lower it first. The
    // same lock makes the plain load and store of the maximum enough.
    const int now = ++m_outstanding;
    if (now > m_maxOutstanding.load())
      m_maxOutstanding.store(now);
    ++m_accepted;
    m_queue.push_back(Request{x, y, level, callback, std::chrono::steady_clock::now() + m_latency});
    m_changed.notify_all();
    return true;
  }
  // A request the worker has already taken from the queue no longer counts as pending, even if its
  // callback is still running.
  bool hasAsyncRequestsPending() const override {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return !m_queue.empty() || !m_held.empty();
  }
  // Withdraws everything not yet answered, reporting each as cancelled.
  void clearAsyncRequests() override {
    if (m_keepOnClear.load())
      return;
    // The requests are moved to a local list so that the callbacks run without the lock. A
    // callback that made a new request would otherwise block on m_queueMutex, which is not
    // recursive.
    std::vector<Request> withdrawn;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      withdrawn.assign(m_queue.begin(), m_queue.end());
      withdrawn.insert(withdrawn.end(), m_held.begin(), m_held.end());
      m_queue.clear();
      m_held.clear();
    }
    for (auto& request : withdrawn) {
      --m_outstanding;
      request.callback->io_canceled();
      delete request.callback;
    }
  }

private:
  // Copied freely between the lists; the callback is a raw pointer, deleted by whoever takes the
  // request off them for good.
  struct Request {
    unsigned x, y, level;
    ASyncCallback* callback;
    std::chrono::steady_clock::time_point due;
  };

  void run() {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      // Stopping comes before queued work; what remains in the queue is freed by the destructor.
      if (m_stop)
        return;
      // A copy, with the original left in the queue: wait_until gives up the lock, and
      // clearAsyncRequests may withdraw the request meanwhile. The loop therefore starts over
      // after the wait. Requests are served in queue order, so one with an earlier due time still
      // waits behind the front.
      Request request = m_queue.front();
      if (request.due > std::chrono::steady_clock::now()) {
        m_changed.wait_until(lock, request.due);
        continue;
      }
      m_queue.pop_front();
      auto it = m_script.find(Cell(request.x, request.y, request.level));
      const Outcome outcome = it == m_script.end() ? Outcome::Success : it->second;
      if (outcome == Outcome::Hold && !m_releaseHeld) {
        m_held.push_back(request);
        continue;
      }
      // Answered without the lock, so a callback may make or clear requests.
      lock.unlock();
      answer(request, outcome == Outcome::Hold ? Outcome::Success : outcome);
      lock.lock();
    }
  }

  void answer(Request& request, Outcome outcome) {
    // Lowered before the callback runs, so a test woken by the callback already sees the smaller
    // number.
    --m_outstanding;
    switch (outcome) {
    case Outcome::Success: {
      unsigned size = 0;
      char* data = readCellData(request.x, request.y, request.level, size);
      // Even a scripted success ends as an error when the cell is missing or marked as failing.
      if (!data) {
        request.callback->io_error(ASyncCallback::NO_CELL_DATA);
        break;
      }
      // The payload starts 4 bytes in, as with the network's framing.
      utils::ByteBuffer bytes(size + 4);
      // A payload of 10 bytes gives a buffer of 14, and io_completed is told to start at offset 4.
      std::copy(data, data + size, bytes.data() + 4);
      delete[] data;
      request.callback->io_completed(bytes, 4);
      break;
    }
    case Outcome::Error: request.callback->io_error(ASyncCallback::NO_CELL_DATA); break;
    case Outcome::Cancel: request.callback->io_canceled(); break;
    case Outcome::Drop: break; // destroyed unanswered
    // Not reached from run, which turns a released Hold into Success; the case keeps the switch
    // complete.
    case Outcome::Hold: break;
    }
    // The one delete for all outcomes, after the callback's method has returned.
    delete request.callback;
  }

  mutable std::mutex m_queueMutex;
  std::condition_variable m_changed;
  std::deque<Request> m_queue;
  std::vector<Request> m_held;
  std::map<Cell, Outcome> m_script;
  std::chrono::microseconds m_latency{0};
  std::atomic<int> m_refuse{0};
  std::atomic<bool> m_keepOnClear{false};
  std::atomic<int> m_outstanding{0};
  std::atomic<int> m_maxOutstanding{0};
  std::atomic<int> m_accepted{0};
  // Both flags are plain because they are read and written under m_queueMutex only.
  bool m_releaseHeld = false;
  bool m_stop = false;
  std::thread m_worker;
};

// A minimal owner for stage, keeper and queue tests: records what the
// pipeline asks of it.
class FakeOwner : public CacheEntryOwner {
public:
  explicit FakeOwner(quadcache::CacheKeeper* keeper = nullptr) : m_keeper(keeper) {}

  RecursiveMutex& entry_mutex() const override { return m_mutex; }
  std::uint64_t request_frame() const override { return frame.load(); }
  // An index past the end gives null, so a test may set up fewer stages than the pipeline has.
  PipelineStage* stage_at(std::uint32_t index) const override {
    return index < stages.size() ? stages[index] : nullptr;
  }
  quadcache::CacheKeeper* keeper() const override { return m_keeper; }
  // Only the pointer is recorded. The entry is neither freed nor kept alive, so compare recorded
  // pointers rather than follow them.
  void remove_cache_entry(CacheEntryT* entry) override {
    std::lock_guard<std::mutex> lock(m_log);
    removed.push_back(entry);
  }
  void open_gate(CacheEntryT*) override {}
  void entry_failed(CacheEntryT* entry, EntryFailure why) override {
    std::lock_guard<std::mutex> lock(m_log);
    failed.emplace_back(entry, why);
  }
  void cache_swap_entry(CacheEntryT* entry, SwapCaller caller) override {
    std::lock_guard<std::mutex> lock(m_log);
    swapped.emplace_back(entry, caller);
  }
  bool process_instantiated_request(CacheEntryT* entry) override {
    std::lock_guard<std::mutex> lock(m_log);
    promoted.push_back(entry);
    return true;
  }
  bool read_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                       utils::ByteBuffer& out) override {
    return onRead ? onRead(x, y, level, out) : false;
  }
  // Takes over the callback. A handler in onRequest must do the same; without one it is deleted
  // here and the request refused.
  bool request_cell_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t level,
                          ASyncCallback* callback) override {
    if (onRequest)
      return onRequest(x, y, level, callback);
    delete callback;
    return false;
  }
  void clear_async_requests() override {}

  // Copies under the lock, so it can be called while stage threads still record. Reading the
  // public lists directly takes no lock and needs those threads to be idle.
  std::vector<CacheEntryT*> swappedEntries() const {
    std::lock_guard<std::mutex> lock(m_log);
    std::vector<CacheEntryT*> out;
    for (auto& item : swapped)
      out.push_back(item.first);
    return out;
  }

  // Default: reads fail, asynchronous requests are refused.
  std::function<bool(unsigned, unsigned, unsigned, utils::ByteBuffer&)> onRead;
  std::function<bool(unsigned, unsigned, unsigned, ASyncCallback*)> onRequest;
  std::atomic<std::uint64_t> frame{0};
  std::vector<PipelineStage*> stages;
  std::vector<std::pair<CacheEntryT*, SwapCaller>> swapped;
  std::vector<CacheEntryT*> removed;
  std::vector<CacheEntryT*> promoted;
  std::vector<std::pair<CacheEntryT*, EntryFailure>> failed;

private:
  mutable RecursiveMutex m_mutex;
  // Guards the record lists. It is separate from the entry mutex, so recording does not wait for a
  // thread that holds that one.
  mutable std::mutex m_log;
  quadcache::CacheKeeper* m_keeper;
};

} // namespace pipelinetest
