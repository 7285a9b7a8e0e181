#pragma once
// The forward German Gauss-Krueger grid (3-degree zones on the Bessel
// ellipsoid, shifted to WGS84 by the same seven parameters as the engine's
// inverse), with one cached PROJ transformation per zone.
//
// Threads: any; the conversion takes the process-wide OGR lock.

namespace qmlbridge {

// Right value (zone * 1000000 + 500000 + easting) and up value in metres of
// a WGS84 position; false and NaN outputs when it has none.
bool latLonToGaussKrueger(double lat, double lon, double& gkX, double& gkY);

} // namespace qmlbridge
