#include "engine/foundation/threading/ProcessExit.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace process_exit {

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable finished;
  // By order of registration.
  std::map<std::uint64_t, std::pair<const void*, std::function<void()>>> stops;
  std::uint64_t next = 1;
  const void* running = nullptr;
  std::thread::id runner;
};

// Never destroyed: stops may be handed in or cancelled while statics go.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

void runStops() { stopAll(); }

} // namespace

void stopAtExit(const void* owner, std::function<void()> stop) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stops.emplace(r.next++, std::make_pair(owner, std::move(stop)));
  }
  // Registered anew each time: the latest registration runs first at exit,
  // before the destructors of every static made before this call.
  std::atexit(runStops);
}

void cancel(const void* owner) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  for (auto it = r.stops.begin(); it != r.stops.end();)
    it = it->second.first == owner ? r.stops.erase(it) : std::next(it);
  // A stop that cancels itself (through its owner) must not wait for itself.
  if (r.runner == std::this_thread::get_id())
    return;
  r.finished.wait(lock, [&] { return r.running != owner; });
}

void stopAll() {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  while (!r.stops.empty()) {
    auto latest = std::prev(r.stops.end());
    const void* owner = latest->second.first;
    std::function<void()> stop = std::move(latest->second.second);
    r.stops.erase(latest);
    r.running = owner;
    r.runner = std::this_thread::get_id();
    lock.unlock();
    stop();
    // Let go of what the stop holds before the lock is taken again: its last
    // reference may destroy a service that cancels its own stop.
    stop = nullptr;
    lock.lock();
    r.running = nullptr;
    r.runner = std::thread::id();
    r.finished.notify_all();
  }
}

} // namespace process_exit
