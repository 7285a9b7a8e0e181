#pragma once
// Stand-alone conversions for the geo-coordinate objects and the track code.
// Each answers false when its conversion fails; geodetic outputs of a failed
// conversion are (91, 181).

class TerrainUtils {
public:
  // UTM on WGS84 in the point's own zone (lon / 6 + 31); the northing carries
  // 10000000 m when south. Outputs are always written; true when the zone
  // lies in 1 to 60 and the projection succeeded.
  static bool LatLonToUTM(double lat, double lon, double& easting, double& northing, int& zone,
                          bool& south);
  static bool UTMToLatLon(double easting, double northing, int zone, bool south, double& lat,
                          double& lon);
  // German Gauss-Krueger grid on the Bessel ellipsoid to WGS84; the zone is
  // the easting's millions digit.
  static bool GKToLatLon(double easting, double northing, double& lat, double& lon);
  // The south-west corner of the 4 km tile of zone 32 that holds the point,
  // in units of 100 m; false leaves the indices untouched.
  static bool LatLonToTile(double lat, double lon, int& tileX, int& tileY);
};
