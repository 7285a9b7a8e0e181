/*
 * Thins polylines by dropping points that lie close to the chord of their range, and smooths them
 * with a windowed mean. The range form of Simplify only sets marks in keep; the forms that return
 * points first mark both ends, then run it, then copy the marked points in order. The Cartesian
 * form measures in a local frame but returns the input's own coordinates, matched by index.
 * Smoothing is separate from thinning: it keeps the number of points and moves the inner ones.
 */
#include "engine/shapes/shp/SHPSimplify.h"

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"

#include <cmath>
#include <utility>

namespace shp {

float SHPSimplify::distance2(const Vector3<float>& p, const Vector3<float>& q, bool useX, bool useY,
                             bool useZ) {
  float sum = 0.0f;
  if (useX)
    sum += (p.x - q.x) * (p.x - q.x);
  if (useY)
    sum += (p.y - q.y) * (p.y - q.y);
  if (useZ)
    sum += (p.z - q.z) * (p.z - q.z);
  return sum;
}

// With all axes on, a = (0,0,0), b = (10,0,0) and p = (5,3,0) give t = 50 of 100, so r = 0.5, the
// nearest point is (5,0,0) and the result is 9.
float SHPSimplify::segmentDistance2(const Vector3<float>& p, const Vector3<float>& a,
                                    const Vector3<float>& b, float segLength2, bool useX, bool useY,
                                    bool useZ) {
  // So short a segment has no usable direction, and the division below could be by zero. Measuring
  // to a instead lets a closed ring split at the point farthest from its start.
  if (double(segLength2) < 1e-10)
    return distance2(p, a, useX, useY, useZ);
  const Vector3<float> d = b - a;
  // The projection runs over all three axes, also those not selected.
  const float t = (p - a).dot(d);
  if (t <= 0.0f)
    return distance2(p, a, useX, useY, useZ);
  if (t >= segLength2)
    return distance2(p, b, useX, useY, useZ);
  const float r = t / segLength2;
  return distance2(p, a + d * r, useX, useY, useZ);
}

void SHPSimplify::Simplify(const Points& points, std::vector<bool>& keep, int first, int last,
                           float tolerance, bool useX, bool useY, bool useZ) {
  CHECK_CONDITION(keep.size() == points.size());
  CHECK_CONDITION(first >= 0 && first <= last && static_cast<std::size_t>(last) < points.size());
  // Distances stay squared throughout, so a tolerance of 2 is tested as 4 and its sign has no
  // effect.
  const float tolerance2 = tolerance * tolerance;
  const bool anyAxis = useX || useY || useZ;

  std::vector<std::pair<int, int>> pending;
  pending.emplace_back(first, last);
  while (!pending.empty()) {
    int from = pending.back().first;
    const int to = pending.back().second;
    pending.pop_back();
    // The right-hand part of a split is walked here; the left-hand part
    // waits on the list.
    for (;;) {
      // Nothing lies between these points, so both are kept. A longer range that ends without a
      // split does not mark its ends; the caller must have done so, as endMarks does.
      if (to - from < 2) {
        keep[static_cast<std::size_t>(from)] = true;
        keep[static_cast<std::size_t>(to)] = true;
        break;
      }
      const Vector3<float>& a = points[static_cast<std::size_t>(from)];
      const Vector3<float>& b = points[static_cast<std::size_t>(to)];
      const float length2 = distance2(b, a, useX, useY, useZ);
      // With no axis selected every distance is 0 and the tolerance test would end the range
      // anyway; this saves the scan.
      if (double(length2) < 1e-10 && !anyAxis)
        break;
      float farthest = 0.0f;
      int split = from;
      for (int i = from + 1; i < to; ++i) {
        const float d = segmentDistance2(points[static_cast<std::size_t>(i)], a, b, length2, useX,
                                         useY, useZ);
        // Strictly greater, so the first of several equally far points wins.
        if (d > farthest) {
          farthest = d;
          split = i;
        }
      }
      // A point exactly at the tolerance is dropped, and a NaN tolerance ends the range too. Going
      // on means farthest is above 0, hence from < split < to: both halves are shorter than the
      // range, so the work ends.
      if (!(tolerance2 < farthest))
        break;
      keep[static_cast<std::size_t>(split)] = true;
      pending.emplace_back(from, split);
      from = split;
    }
  }
}

void SHPSimplify::Simplify(const Points& points, std::vector<bool>& keep, float tolerance, bool useX,
                           bool useY, bool useZ) {
  // An empty list would give a last index of -1. The ends are not marked here: five points on a
  // straight line with tolerance 1 leave keep as it came.
  if (points.empty())
    return;
  Simplify(points, keep, 0, static_cast<int>(points.size()) - 1, tolerance, useX, useY, useZ);
}

namespace {

// The output is emptied before points is read, so the two must be different vectors.
void collect(const SHPSimplify::Points& points, const std::vector<bool>& keep,
             SHPSimplify::Points& out) {
  out.clear();
  for (std::size_t i = 0; i < points.size(); ++i)
    if (keep[i])
      out.push_back(points[i]);
}

// Needs n of at least 1, since front and back of an empty vector are undefined; the callers pass
// more than two.
std::vector<bool> endMarks(std::size_t n) {
  std::vector<bool> keep(n, false);
  keep.front() = true;
  keep.back() = true;
  return keep;
}

// The inverse, or the zero matrix when the determinant is too small.
Matrix3x3T<float> inverse(const Matrix3x3T<float>& m) {
  const float det = m.determinant();
  if (std::fabs(det) < Matrix3x3T<float>::invert_epsilon)
    return Matrix3x3T<float>();
  const float* s = m.s;
  // The transposed cofactors, which become the inverse once divided by the determinant.
  Matrix3x3T<float> r(s[4] * s[8] - s[5] * s[7], s[2] * s[7] - s[1] * s[8], s[1] * s[5] - s[2] * s[4],
                      s[5] * s[6] - s[3] * s[8], s[0] * s[8] - s[2] * s[6], s[2] * s[3] - s[0] * s[5],
                      s[3] * s[7] - s[4] * s[6], s[1] * s[6] - s[0] * s[7], s[0] * s[4] - s[1] * s[3]);
  for (float& v : r.s)
    v /= det;
  return r;
}

Vector3<float> multiply(const Matrix3x3T<float>& m, const Vector3<float>& p) {
  return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z,
          m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z,
          m.at(2, 0) * p.x + m.at(2, 1) * p.y + m.at(2, 2) * p.z};
}

} // namespace

void SHPSimplify::Simplify(const Points& points, Points& out, float tolerance, bool useX, bool useY,
                           bool useZ) {
  if (points.size() <= 2) {
    out = points;
    return;
  }
  std::vector<bool> keep = endMarks(points.size());
  Simplify(points, keep, 0, static_cast<int>(points.size()) - 1, tolerance, useX, useY, useZ);
  collect(points, keep, out);
}

void SHPSimplify::SimplifyCartesian(const Points& points, Points& out, const trDatum& datum,
                                    float tolerance, bool useX, bool useY, bool useZ) {
  // With no axis selected the line is copied whole, whereas the plain Simplify would reduce it to
  // its two ends.
  if (!(useX || useY || useZ) || points.size() <= 2) {
    out = points;
    return;
  }
  std::vector<bool> keep = endMarks(points.size());
  const int last = static_cast<int>(points.size()) - 1;
  // Turning the axes does not change a distance taken over all three of them, so the local frame
  // is needed only for a subset.
  if (useX && useY && useZ) {
    Simplify(points, keep, 0, last, tolerance, useX, useY, useZ);
  } else {
    // Summed in double because adding up many large earth-centred coordinates in float would lose
    // digits.
    Vector3<double> centre;
    for (const auto& p : points)
      centre += Vector3<double>(p);
    centre = centre / double(points.size());
    const GeodCoordT<float> g(datum.toGeodetic(centre));
    const Vector3<float> east = datum.getEastVector(g);
    const Vector3<float> south = datum.getSouthVector(g);
    const Vector3<float> up = datum.getNormalVector(g);
    // The axis vectors form the columns, so this matrix leads from local to earth-centred
    // coordinates and its inverse leads back. The centre is not subtracted, as only differences
    // between points count.
    const Matrix3x3T<float> axes(east.x, south.x, up.x, east.y, south.y, up.y, east.z, south.z, up.z);
    const Matrix3x3T<float> toLocal = inverse(axes);
    Points local;
    local.reserve(points.size());
    for (const auto& p : points)
      local.push_back(multiply(toLocal, p));
    Simplify(local, keep, 0, last, tolerance, useX, useY, useZ);
  }
  collect(points, keep, out);
}

namespace {

// cos(x) for 0 <= x <= pi/2 from its series to the x^18 term: within 4e-15
// of the library's cosine there, at a fraction of its cost. The smoothing
// takes one weight per neighbour of every point.
double windowCosine(double x) {
  constexpr double c[] = {1.0,
                          -1.0 / 2.0,
                          1.0 / 24.0,
                          -1.0 / 720.0,
                          1.0 / 40320.0,
                          -1.0 / 3628800.0,
                          1.0 / 479001600.0,
                          -1.0 / 87178291200.0,
                          1.0 / 20922789888000.0,
                          -1.0 / 6402373705728000.0};
  // Only even powers occur, so Horner's scheme runs in x squared, from the highest term down.
  const double y = x * x;
  double sum = c[9];
  for (int k = 8; k >= 0; --k)
    sum = sum * y + c[k];
  return sum;
}

} // namespace

void SHPSimplify::smooth(const Points& points, Points& out, float radius, float, bool useX, bool useY,
                         bool useZ) {
  const std::size_t n = points.size();
  // Written as a negation so that a NaN radius also returns the line unchanged.
  if (!(radius > 0.0f) || n <= 2) {
    out = points;
    return;
  }
  constexpr double kPi = 3.141592653589793;
  const double r = radius;
  // Within the window s never exceeds r: the argument stays in [0, pi/2].
  const double scale = kPi / 2.0 / r;
  // The means read points and never out, so no smoothed point feeds the next one; out must
  // therefore be a different vector.
  out.assign(n, Vector3<float>());
  out.front() = points.front();
  out.back() = points.back();
  for (std::size_t c = 1; c + 1 < n; ++c) {
    const Vector3<float>& centre = points[c];
    // Only the axes kept from the mean are summed.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    double total = 0.0;
    const auto add = [&](const Vector3<float>& p, double w) {
      if (useX)
        sx += double(p.x) * w;
      if (useY)
        sy += double(p.y) * w;
      if (useZ)
        sz += double(p.z) * w;
      total += w;
    };
    double s = 0.0;
    // Starts at the centre itself with s = 0 and weight 1, which keeps total from being 0 in the
    // division below.
    for (std::size_t k = c;;) {
      if (!(s <= r))
        break;
      add(points[k], windowCosine(s * scale));
      // Index 0 is left out of the means, as the last point is in the forward loop; stopping here
      // also keeps the unsigned k from wrapping.
      if (k == 1)
        break;
      --k;
      // Adds the straight distance to the centre in all three axes, not the step along the line.
      // For points 1 apart on a straight line s runs 1, 3, 6, so a radius of 5 takes two
      // neighbours on this side, with weights of about 0.95 and 0.59.
      s += (points[k] - centre).length();
    }
    s = 0.0;
    for (std::size_t k = c + 1; k + 1 < n; ++k) {
      s += (points[k] - centre).length();
      if (s > r)
        break;
      add(points[k], windowCosine(s * scale));
    }
    out[c] = Vector3<float>(useX ? float(sx / total) : centre.x, useY ? float(sy / total) : centre.y,
                            useZ ? float(sz / total) : centre.z);
  }
}

} // namespace shp
