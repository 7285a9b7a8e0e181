/*
 * Wraps the UTM table class and PROJ in plain-number conversions for single points. The UTM
 * functions and the tile look-up go through the static functions of UTMLut, while Gauss-Krueger
 * builds its own PROJ definition for each call.
 */
#include "engine/geodata/geo/TerrainUtils.h"

#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/geodata/geo/ProjHandle.h"
#include "engine/geodata/geo/UTMLut.h"

#include <cmath>
#include <memory>
#include <string>

bool TerrainUtils::LatLonToUTM(double lat, double lon, double& easting, double& northing,
                               int& zone, bool& south) {
  Vector2<double> utm;
  const bool projected = UTMLut::geodeticToUTM(GeodCoordT<double>(lat, lon), utm, zone, south);
  easting = utm.x;
  northing = utm.y;
  // One unsigned comparison tests both ends of the range: zone 0 wraps to a huge number, and zone
  // 61, which longitude 180 gives, becomes 60.
  return projected && static_cast<unsigned>(zone - 1) < 60u;
}

bool TerrainUtils::UTMToLatLon(double easting, double northing, int zone, bool south, double& lat,
                               double& lon) {
  GeodCoordT<double> g(91.0, 181.0);
  const bool ok = UTMLut::UTMToGeodetic(Vector2<double>(easting, northing), zone, south, g);
  lat = g.lat;
  lon = g.lon;
  return ok;
}

bool TerrainUtils::GKToLatLon(double easting, double northing, double& lat, double& lon) {
  // An easting of 3500000 gives zone 3, central meridian 9 and, by joining "3" and "500000", a
  // false easting of 3500000. NaN and huge eastings take zone 0, because converting them to int
  // would be undefined.
  const double z = easting / 1000000.0;
  const int zone = std::abs(z) < 1e6 ? static_cast<int>(z) : 0;
  const std::string source = "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(3 * zone) +
                             " +k=1 +x_0=" + std::to_string(zone) +
                             "500000 +y_0=0 +ellps=bessel "
                             "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs";
  lat = 91.0;
  lon = 181.0;
  OgrLock lock;
  std::unique_ptr<ProjHandle> from = ProjHandle::create(source);
  std::unique_ptr<ProjHandle> to = ProjHandle::create("+proj=longlat +datum=WGS84 +north");
  if (!from || !to) return false;
  double x = easting, y = northing;
  // Non-zero covers both a failed point and a missing transformation; lat and lon then still hold
  // 91 and 181.
  if (ProjHandle::transform(*from, *to, 1, 1, &x, &y, nullptr) != 0) return false;
  lat = y * geoconst::RAD_TO_DEG;
  lon = x * geoconst::RAD_TO_DEG;
  return true;
}

bool TerrainUtils::LatLonToTile(double lat, double lon, int& tileX, int& tileY) {
  Vector2<double> utm;
  if (!UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(lat, lon), 32, lat < 0, utm))
    return false;
  // An easting of 691000 lies in column 172, which gives 6880.
  tileX = static_cast<int>(std::floor(utm.x / 4000.0) * 40.0);
  tileY = static_cast<int>(std::floor(utm.y / 4000.0) * 40.0);
  return true;
}
