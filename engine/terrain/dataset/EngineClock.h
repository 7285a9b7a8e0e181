#pragma once
// Seconds on the engine clock (Base::timer), which budgets of dataset
// synchronisation are measured on. Before the renderer has started that
// clock, a monotonic clock of our own stands in.

#include "engine/foundation/threading/Base.h"
#include "engine/foundation/threading/Timer.h"

#include <chrono>

namespace terrain {

inline float engineTime() {
  if (Base::timer)
    return Base::timer->getTime();
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return duration<float>(steady_clock::now() - start).count();
}

} // namespace terrain
