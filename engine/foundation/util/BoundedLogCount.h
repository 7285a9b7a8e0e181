#pragma once
// Counts events of one kind whose log line would repeat without end (one per
// request, per record) and says which of them to log: the first few, then
// each tenfold count, so that the log grows with the logarithm of the count.

#include <atomic>
#include <cstdint>
#include <string>

namespace utils {

class BoundedLogCount {
public:
  struct Turn {
    std::uint64_t count; // this event's number, from 1
    bool logged;         // write its line
    bool sampled;        // past the first few: the line should say the count

    // What a sampled line adds, " (N <what> so far; ...)"; nothing before.
    std::string countNote(const char* what) const {
      if (!sampled)
        return {};
      return " (" + std::to_string(count) + " " + what + " so far; only each tenfold count is logged)";
    }
  };

  explicit BoundedLogCount(std::uint64_t first) : m_first(first == 0 ? 1 : first) {}

  // Safe from several threads at once.
  Turn next() {
    const std::uint64_t count = ++m_count;
    if (count <= m_first)
      return {count, true, false};
    std::uint64_t tenfold = m_first;
    while (tenfold < count && tenfold <= UINT64_MAX / 10)
      tenfold *= 10;
    return {count, count == tenfold, true};
  }

  std::uint64_t count() const { return m_count.load(); }

private:
  const std::uint64_t m_first;
  std::atomic<std::uint64_t> m_count{0};
};

} // namespace utils
