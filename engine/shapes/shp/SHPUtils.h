#pragma once
// Laying a polyline onto a surface: points are inserted at a fixed step
// between consecutive points, and every point goes through a mapping (for
// example onto the terrain's heights).

#include "engine/foundation/callback/Function.h"
#include "engine/foundation/math/Vector.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace shp {

class SHPUtils {
public:
  using Mapping = Function1<Vector3<double>, const Vector3<double>&>::BaseFunctor;

  // A mapping that pushes candidates away could otherwise insert points
  // without end; past this many steps per metre of the first chord (and at
  // least kMinStepBudget) the segment ends at its target.
  static constexpr std::size_t kStepBudgetFactor = 16;
  static constexpr std::size_t kMinStepBudget = 1024;

  // Appends the mapped points to out, with mapped points every `step` in
  // between where two consecutive points lie farther apart.
  template <typename T>
  static void tesselateAlongHeightMap(std::vector<Vector3<T>>& out, const std::vector<Vector3<T>>& points,
                                      const Mapping& mapping, T step);
};

template <typename T>
void SHPUtils::tesselateAlongHeightMap(std::vector<Vector3<T>>& out, const std::vector<Vector3<T>>& points,
                                       const Mapping& mapping, T step) {
  if (points.empty())
    return;
  auto map = [&mapping](const Vector3<T>& p) { return Vector3<T>(mapping(Vector3<double>(p))); };
  Vector3<T> prev = map(points.front());
  out.push_back(prev);
  const T limit = step * step * T(1.02);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Vector3<T> target = map(points[i]);
    const double chord = std::sqrt(double((target - prev).lengthSquared()));
    std::size_t budget = kMinStepBudget;
    if (step > T(0) && std::isfinite(chord))
      budget = std::max<std::size_t>(budget, std::size_t(std::min(chord / double(step), 1e7)) * kStepBudgetFactor);
    for (std::size_t steps = 0;; ++steps) {
      const Vector3<T> delta = target - prev;
      const T d2 = delta.lengthSquared();
      if (d2 < limit || steps >= budget) {
        out.push_back(target);
        prev = target;
        break;
      }
      const T length = std::sqrt(d2);
      const Vector3<T> dir = length <= T(1.1920929e-7) ? Vector3<T>() : delta / length;
      const Vector3<T> candidate = prev + dir * step;
      // No progress (a step of 0, or a NaN): go straight to the target.
      if (!((target - candidate).lengthSquared() < d2)) {
        out.push_back(target);
        prev = target;
        break;
      }
      prev = map(candidate);
      out.push_back(prev);
    }
  }
}

} // namespace shp
