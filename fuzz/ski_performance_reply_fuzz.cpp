// The ski performance service's reply and the day plan made from it.
// Reading never throws; every planned part has a finite, non-negative
// duration unless the reply's own lift times are negative.

#include "bridge/regions/SkiPerformanceReply.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 64 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  qmlbridge::SkiPerformanceReply reply;
  if (!qmlbridge::parseSkiPerformanceReply(QByteArray(reinterpret_cast<const char*>(data), int(size)), {}, reply))
    return 0;
  for (const auto& day : reply.days)
    for (const qmlbridge::SkiPerformancePart& part : qmlbridge::planSkiPerformanceDay(day.second, reply.lifts))
      if (!part.lift && !(part.duration > 0))
        std::abort();
  return 0;
}
