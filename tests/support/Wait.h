#pragma once
// Bounded waits for tests that watch other threads: the bounds are generous
// limits that only a hang reaches, never timings the test depends on.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace testsupport {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Polls until pred holds; false when it still does not after `seconds`.
inline bool waitFor(const std::function<bool()>& pred, double seconds = 30.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline)
      return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// For what must not happen: checks pred all through `seconds` and returns
// false as soon as it fails. The time is how long the fault is given to
// show, not a guess at when something is done: for that, use waitFor.
inline bool holdsFor(const std::function<bool()>& pred, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!pred())
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// Runs fn and ends the test process if it does not return: a hang would
// otherwise only show as a test time-out.
inline void mustFinish(const std::function<void()>& fn, const char* what) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread runner([fn, done] {
    fn();
    done->store(true);
  });
  if (!waitFor([&] { return done->load(); }, 60.0)) {
    std::fprintf(stderr, "%s does not return\n", what);
    std::fflush(stderr);
    std::abort();
  }
  runner.join();
}

} // namespace testsupport
