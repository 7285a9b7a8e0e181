#pragma once
// Polyline thinning and smoothing of the shape model.
//
// Simplify is the farthest-point split (Douglas-Peucker) with a choice of
// the axes that count in a distance: a range keeps its farthest inner point
// when that lies beyond the tolerance, and both halves are thinned again.
// The halves are kept on an explicit list of pending ranges, so a line
// built to split one point off at a time costs heap, not stack; the marks
// equal those of the plain recursion.

#include "engine/foundation/math/Vector.h"

#include <vector>

struct trDatum;

namespace shp {

class SHPSimplify {
public:
  using Points = std::vector<Vector3<float>>;

  // Marks the points kept strictly between first and last and, where a
  // range of fewer than three points is reached, its ends. Never clears a
  // mark. Out-of-range arguments log a failed condition and mark nothing.
  static void Simplify(const Points& points, std::vector<bool>& keep, int first, int last,
                       float tolerance, bool useX, bool useY, bool useZ);
  // The same over the whole list; keep holds one prepared mark per point.
  static void Simplify(const Points& points, std::vector<bool>& keep, float tolerance, bool useX,
                       bool useY, bool useZ);
  // out = the kept points, both ends included.
  static void Simplify(const Points& points, Points& out, float tolerance, bool useX, bool useY,
                       bool useZ);
  // As Simplify, with distances measured along the local east, south and up
  // axes at the line's centre (points are earth-centred Cartesian).
  static void SimplifyCartesian(const Points& points, Points& out, const trDatum& datum,
                                float tolerance, bool useX, bool useY, bool useZ);
  // Each inner point becomes the cosine-weighted mean of its neighbours
  // whose running distance sum to it stays within radius; the ends stay.
  // The second float is accepted for callers that pass an exponent and not
  // read.
  static void smooth(const Points& points, Points& out, float radius, float, bool useX, bool useY,
                     bool useZ);

  // The squared distance of p from the segment a-b in the selected axes, as
  // Simplify measures it (segLength2: |b - a|^2 in the selected axes).
  static float segmentDistance2(const Vector3<float>& p, const Vector3<float>& a,
                                const Vector3<float>& b, float segLength2, bool useX, bool useY,
                                bool useZ);
  static float distance2(const Vector3<float>& p, const Vector3<float>& q, bool useX, bool useY,
                         bool useZ);
};

} // namespace shp
