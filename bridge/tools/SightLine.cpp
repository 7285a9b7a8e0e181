/*
 * Decides whether the terrain blocks the line between two raised eyes, and where. evaluate() reads
 * the ground at both ends, has the service cut the line into pieces and walks the interior points
 * from the observer outwards. At each it compares the terrain with the height of the eye line at
 * the same fraction of the way. The first fraction where the terrain is higher, or 1, then yields
 * the position and heights of the result.
 */
#include "bridge/tools/SightLine.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"
#include "engine/geodata/geo/UTMLut.h"
#include "engine/interfaces/GeoProcessingAPI.h"

#include <cmath>
#include <vector>

namespace qmlbridge {

namespace {

// The height counts only when this returns true; a sample that is not finite is treated like no
// sample.
bool terrainAt(const GeoProcessingAPI& terrain, double lat, double lon, float& height) {
  return terrain.getHeightFieldSample(GeodCoordT<float>(static_cast<float>(lat), static_cast<float>(lon)),
                                      height) &&
         std::isfinite(height);
}

// A position in the observer's UTM zone and hemisphere, with its height.
struct ZonePoint {
  double easting = 0;
  double northing = 0;
  double height = 0;
  bool ok = false;
};

// Every point is projected into this one zone, even one beyond its edge, so that differences of
// easting and northing stay comparable.
struct Zone {
  int zone = 0;
  bool southern = false;

  ZonePoint project(double lat, double lon, double height) const {
    ZonePoint point;
    Vector2<double> utm;
    point.ok = UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(lat, lon), zone, southern, utm);
    point.easting = utm.x;
    point.northing = utm.y;
    point.height = height;
    return point;
  }
};

double distance(const ZonePoint& a, const ZonePoint& b) {
  const double de = a.easting - b.easting, dn = a.northing - b.northing, dh = a.height - b.height;
  return std::sqrt(de * de + dn * dn + dh * dh);
}

} // namespace

std::optional<SightResult> SightLine::evaluate(const GeoProcessingAPI& terrain, const SightPoint& observer,
                                               double observerHeight, const SightPoint& target,
                                               double targetHeight) {
  SightResult result;
  float ground = 0;
  if (!terrainAt(terrain, observer.latitude, observer.longitude, ground))
    return std::nullopt;
  result.observerEye = ground + observerHeight;
  if (!terrainAt(terrain, target.latitude, target.longitude, ground))
    return std::nullopt;
  result.targetEye = ground + targetHeight;
  result.relativeOccluderDistance = 1;

  const trDatum& datum = trDatum::defaultDatum();
  const auto cartesian = [&datum](const SightPoint& p) {
    return datum.toCartesian<float>(GeodCoordT<float>(static_cast<float>(p.latitude), static_cast<float>(p.longitude)),
                                    static_cast<float>(p.height));
  };
  // This line joins the coordinates' own heights and only supplies the places to sample; the eye
  // heights come in at the comparison.
  const std::vector<Vector3<float>> line = terrain.sampleCartesianLineString(
      {cartesian(observer), cartesian(target)}, Spacing, MaxPieces);

  Zone zone;
  {
    double easting = 0, northing = 0;
    TerrainUtils::LatLonToUTM(observer.latitude, observer.longitude, easting, northing, zone.zone, zone.southern);
  }
  const ZonePoint from = zone.project(observer.latitude, observer.longitude, observer.height);
  const ZonePoint to = zone.project(target.latitude, target.longitude, target.height);
  const double span = distance(from, to);
  // A span of 0, with both ends at one place, would divide by zero below; the fraction then comes
  // from the sample's index.
  const bool measured = from.ok && to.ok && std::isfinite(span) && span > 0;

  const std::size_t pieces = line.size() > 1 ? line.size() - 1 : 0;
  // Both end points are left out. With fewer than two points, pieces is 0, the loop does not run
  // and the sight stays free.
  for (std::size_t i = 1; i < pieces; ++i) {
    float height = 0;
    const GeodCoordT<float> where = datum.toGeodetic(line[i], height);
    float t = 0;
    // Counted before the terrain is read, so samples over holes are included.
    ++result.samples;
    if (!terrainAt(terrain, where.lat, where.lon, t))
      continue;
    double a = double(i) / double(pieces);
    if (measured) {
      const ZonePoint p = zone.project(where.lat, where.lon, height);
      if (p.ok)
        a = distance(from, p) / span;
    }
    // With eyes at 100 (observer) and 200 (target), the line at a = 0.25 is at 125: terrain at 130
    // blocks it, terrain at exactly 125 does not.
    if (t > result.targetEye * a + result.observerEye * (1 - a)) {
      result.relativeOccluderDistance = a;
      break;
    }
  }

  const double d = result.relativeOccluderDistance;
  double lat = target.latitude, lon = target.longitude;
  // The place is interpolated in the UTM plane when both ends projected, otherwise in degrees;
  // with d = 1 the latter leaves the target as it is.
  if (from.ok && to.ok) {
    TerrainUtils::UTMToLatLon(to.easting * d + from.easting * (1 - d), to.northing * d + from.northing * (1 - d),
                              zone.zone, zone.southern, lat, lon);
  } else if (d < 1) {
    lat = target.latitude * d + observer.latitude * (1 - d);
    lon = target.longitude * d + observer.longitude * (1 - d);
  }
  if (!terrainAt(terrain, lat, lon, ground))
    return std::nullopt;
  result.occluderLatitude = lat;
  result.occluderLongitude = lon;
  result.occluderGround = ground;
  // Negative where the ground stands above the line: 125 over ground at 130 gives -5.
  result.occluderHeight = result.targetEye * d + result.observerEye * (1 - d) - ground;
  return result;
}

} // namespace qmlbridge
