#include "DrawingDistance.h"

#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>

namespace shapebuilder {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres per degree on WGS84, rounded up: the box is judged a little large
// rather than small.
constexpr double kMetresPerDegreeLatitude = 111700.0;
constexpr double kMetresPerDegreeLongitude = 111330.0; // at the equator
// What the viewer adds to the line's own box: the ribbon's width and
// height, and the earth's curvature between its ends, which the viewer's
// flat render space keeps. Both are small against the reach.
constexpr double kBoxAllowance = 1.02;
constexpr double kBoxMargin = 100.0;
// The viewer fades a line out over the last tenth of its distance.
constexpr double kFullyDrawnShare = 0.9;

} // namespace

double lineDrawingDistance(const OGRGeometry& line, double reach) {
  OGREnvelope3D box;
  line.getEnvelope(&box);
  // The widest parallel of the box: nearest the equator.
  const double widest = box.MinY <= 0 && box.MaxY >= 0 ? 0.0 : std::min(std::fabs(box.MinY), std::fabs(box.MaxY));
  const double dx = (box.MaxX - box.MinX) * kMetresPerDegreeLongitude * std::cos(widest * kPi / 180.0);
  const double dy = (box.MaxY - box.MinY) * kMetresPerDegreeLatitude;
  const double dz = line.Is3D() ? box.MaxZ - box.MinZ : 0.0;
  // No part of the line lies farther from the box's centre than half its
  // diagonal: a camera within `reach` of the line is within reach plus
  // that of the centre.
  const double halfDiagonal = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
  return std::ceil((reach + halfDiagonal * kBoxAllowance + kBoxMargin) / kFullyDrawnShare);
}

} // namespace shapebuilder
