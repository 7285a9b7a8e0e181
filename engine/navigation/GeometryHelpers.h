#pragma once
// Small vector helpers the camera paths and navigation modes share.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"

namespace navigationmath {

constexpr double kQuarterPi = 0.7853981633974483;

inline double sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// The unit normal of the datum below an earth-centred point.
inline Vector3<double> normalAt(const trDatum& datum, const Vector3<double>& p) {
  return datum.getNormalVector(datum.toGeodetic(p)).normalized();
}

// v without its part along the unit normal n.
inline Vector3<double> horizontal(const Vector3<double>& v, const Vector3<double>& n) {
  return v - n * v.dot(n);
}

} // namespace navigationmath
