// Camera path files written by the Cartesian path's own writer: a straight
// flight, a transition flight's shape with a U-turn, and the short and
// uneven forms the reader must survive.

#include "Seeds.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/camerapath/CartesianPath.h"

#include <sstream>

namespace seeds {

namespace {

// Both paths go into one text back to back, positions first and targets second. Nothing marks the
// boundary except what the writer itself puts out.
std::string file(const CartesianPath& positions, const CartesianPath& targets) {
  std::ostringstream out;
  positions.save(out);
  targets.save(out);
  return out.str();
}

} // namespace

void cameraPathSeeds(SeedSet& seeds) {
  const trDatum datum = trDatum::sphere(6378137.0);
  const GeodCoordT<double> here(47.18, 11.32);
  const Vector3<double> origin = datum.toCartesian(here, 1500.0);
  const Vector3<double> east = datum.getEastVector(here);
  const Vector3<double> north = datum.getNorthVector(here);
  const Vector3<double> down = -datum.getNormalVector(here);

  CartesianPath positions(nullptr, datum), targets(nullptr, datum);
  // Forty states 25 m apart, from 0 to 975 m north. Each target lies 300 m further north than its
  // position and 1000 m below it, so the view keeps one slant all the way.
  for (int i = 0; i < 40; ++i) {
    positions.addPoint(origin + north * (25.0 * i));
    targets.addPoint(origin + north * (25.0 * i + 300.0) + down * 1000.0);
  }
  seeds.add("camera_path", "straight", file(positions, targets));

  CartesianPath turn(nullptr, datum);
  turn.createPath(origin, -east, origin + east * 5000.0, east, false, false);
  CartesianPath ahead = turn;
  ahead.offsetPath(1000.0, 50.0, 1.0);
  // The offset path can come out shorter than the turn. Repeating its last point evens the counts,
  // which needs at least one point to be there for back().
  while (ahead.getPointCount() < turn.getPointCount())
    ahead.addPoint(ahead.getPoints().back());
  seeds.add("camera_path", "u-turn", file(turn, ahead));

  CartesianPath one(nullptr, datum), none(nullptr, datum);
  one.addPoint(origin);
  seeds.add("camera_path", "one-state", file(one, one));
  seeds.add("camera_path", "no-states", file(none, none));
  // Forty positions against a single target.
  seeds.add("camera_path", "uneven", file(positions, one));
  // The first line announces 40000000 points and carries one, so a reader that reserves by the
  // count pays for points that never come.
  seeds.add("camera_path", "count-beyond-text", "40000000 (1, 2, 3)\n1 (4, 5, 6)\n");
}

} // namespace seeds
