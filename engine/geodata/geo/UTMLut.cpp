/*
 * Converts between WGS84 degrees and UTM using a single PROJ projection, that of zone 31. All
 * zones have the same shape, so another zone is reached by shifting longitude in steps of 6
 * degrees, and the southern hemisphere by an offset of 10000000 m in northing. The static
 * functions call PROJ directly. An instance instead tabulates the inverse projection once, for the
 * part east of the central meridian and north of the equator, and getLatLon interpolates in it,
 * mirroring points from the other three quadrants.
 */
#include "engine/geodata/geo/UTMLut.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/ProjHandle.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace geoconst;

namespace {

constexpr double FALSE_NORTHING_SOUTH = 10000000.0;
constexpr double FLOAT_MAX = 3.4028234663852886e38;

// Degrees from zone 31 to a zone's central meridian. In doubles: the zone
// can come from a file, where any 32-bit value would overflow an int.
double zoneShift(int zone) { return (static_cast<double>(zone) - 31.0) * 6.0; }

// For the samples 1, 4, 9 the leading coefficient is (9 + 1) / 2 - 4 = 1 and the linear one 4 - 1
// - 1 = 2, so t = 0.5 gives (0.5 + 2) * 0.5 + 1 = 2.25.
template <typename T> T quadratic(T s0, T s1, T s2, T t) {
  // The parabola through s0, s1, s2 at t = 0, 1, 2.
  const T a = (s2 + s0) / T(2) - s1;
  return (a * t + (s1 - s0 - a)) * t + s0;
}

} // namespace

const ProjHandle* UTMLut::ref() {
  // Built on the first call, which C++ guards against concurrent threads. A null result is kept as
  // well, so a failed creation is not tried again.
  static const std::unique_ptr<ProjHandle> handle =
      ProjHandle::create("+proj=utm +zone=31 +datum=WGS84 +north");
  return handle.get();
}

UTMLut::UTMLut(double resolution)
    : m_maxX(-FLOAT_MAX), m_maxY(-FLOAT_MAX), m_minX(FLOAT_MAX), m_minY(FLOAT_MAX),
      m_resolution(resolution) {
  const ProjHandle* utm = ref();
  // Longitude 3 is the central meridian of zone 31, so the smallest easting is the false easting
  // of 500000 and the smallest northing is 0. The bounds start reversed; if no corner projects
  // they stay so, which the test below detects.
  const double corners[4][2] = {{3.0, 0.0}, {7.0, 0.0}, {3.0, 85.0}, {7.0, 85.0}};
  for (const auto& corner : corners) {
    double x = corner[0] * DEG_TO_RAD;
    double y = corner[1] * DEG_TO_RAD;
    if (!utm || !utm->forward(x, y)) continue;
    m_maxX = std::max(m_maxX, x);
    m_maxY = std::max(m_maxY, y);
    m_minX = std::min(m_minX, x);
    m_minY = std::min(m_minY, y);
  }
  LOG_INFO(1, "UTMLut():");
  LOG_INFO(1, "min_x: " << m_minX);
  LOG_INFO(1, "max_x: " << m_maxX);
  LOG_INFO(1, "min_y: " << m_minY);
  LOG_INFO(1, "max_y: " << m_maxY);
  if (!utm || !(resolution > 0.0) || m_maxX < m_minX || m_maxY < m_minY) {
    // No PROJ: an empty table, so every look-up goes to the (failing) fallback.
    LOG_ERROR("UTM look-up table not built: no zone 31 projection");
    return;
  }

  // The two extra samples let the parabola start in the last cell. A span of 10 at resolution 4
  // needs 3 cells and gets 5 columns; the extent is then 12, the highest start index 2, and the
  // samples used are 2, 3 and 4.
  m_columns = static_cast<uint32_t>(std::ceil((m_maxX - m_minX) / resolution)) + 2;
  m_rows = static_cast<uint32_t>(std::ceil((m_maxY - m_minY) / resolution)) + 2;
  m_extentX = (m_columns - 2) * resolution;
  m_extentY = (m_rows - 2) * resolution;

  const size_t n = static_cast<size_t>(m_columns) * m_rows;
  m_table.assign(n, GeodCoordT<double>(91.0, 181.0));
  std::vector<double> xy(2 * n);
  for (uint32_t i = 0; i < m_rows; ++i) {
    for (uint32_t j = 0; j < m_columns; ++j) {
      // Row by row: the column follows the easting, the row the northing. The pairs lie
      // interleaved, which is why the transformation below steps by 2 doubles.
      const size_t k = j + static_cast<size_t>(i) * m_columns;
      xy[2 * k] = m_minX + j * resolution;
      xy[2 * k + 1] = m_minY + i * resolution;
    }
  }
  std::unique_ptr<ProjHandle> latlong = ProjHandle::create("+proj=latlong +datum=WGS84");
  if (!latlong) return;
  // Entries PROJ cannot invert keep its error value, as a look-up would
  // find them; the covered area has none.
  ProjHandle::transform(*utm, *latlong, static_cast<long>(n), 2, xy.data(), xy.data() + 1,
                        nullptr);
  // PROJ answers in radians with longitude first, while the table holds degrees with latitude
  // first.
  for (size_t k = 0; k < n; ++k)
    m_table[k] = GeodCoordT<double>(xy[2 * k + 1] * RAD_TO_DEG, xy[2 * k] * RAD_TO_DEG);
}

template <typename T>
bool UTMLut::getLatLon(const Vector2<T>& utm, int zone, bool southern, GeodCoordT<T>& out) const {
  // Offsets are taken from the central meridian and the equator. A southern northing of 9000000
  // becomes -1000000, so the signs tell the quadrant and the absolute values index the table.
  // Outside the extent the answer is false and out is left untouched.
  T dx = static_cast<T>(static_cast<double>(utm.x) - m_minX);
  T dy = static_cast<T>(static_cast<double>(utm.y) - m_minY);
  if (southern) dy -= static_cast<T>(FALSE_NORTHING_SOUTH);
  const T ax = std::abs(dx);
  const T ay = std::abs(dy);
  // Written this way round so that NaN lands outside too.
  if (!(static_cast<double>(ax) < m_extentX) || !(static_cast<double>(ay) < m_extentY))
    return false;

  const T fx = static_cast<T>(static_cast<double>(ax) / m_resolution);
  const T fy = static_cast<T>(static_cast<double>(ay) / m_resolution);
  // Single-precision rounding could lift fx to the last column; keep all
  // three samples inside the table.
  const int h = std::min(static_cast<int>(fx), static_cast<int>(m_columns) - 3);
  const int l = std::min(static_cast<int>(fy), static_cast<int>(m_rows) - 3);
  // The position within the cell is normally below 1. After the clamp it can reach 1, still inside
  // the range of 0 to 2 that the three samples span.
  const T tx = fx - static_cast<T>(h);
  const T ty = fy - static_cast<T>(l);

  // Nine samples are used: one parabola along the easting in each of three rows, then one through
  // the three results along the northing.
  T lat[3], lon[3];
  for (int r = 0; r < 3; ++r) {
    const GeodCoordT<double>* row = &m_table[static_cast<size_t>(l + r) * m_columns + h];
    lat[r] = quadratic<T>(static_cast<T>(row[0].lat), static_cast<T>(row[1].lat),
                          static_cast<T>(row[2].lat), tx);
    lon[r] = quadratic<T>(static_cast<T>(row[0].lon), static_cast<T>(row[1].lon),
                          static_cast<T>(row[2].lon), tx);
  }
  T la = quadratic<T>(lat[0], lat[1], lat[2], ty);
  T lo = quadratic<T>(lon[0], lon[1], lon[2], ty);
  // Undoes the mirroring. West of the central meridian, 6 - lo reflects about longitude 3, so 4
  // becomes 2; for zone 32 the shift then gives 8, one degree west of its meridian 9. The
  // reflection has to come before the shift, as it holds for zone 31 only.
  if (dy < 0) la = -la;
  if (dx < 0) lo = static_cast<T>(6) - lo;
  lo += static_cast<T>(zoneShift(zone));
  out = GeodCoordT<T>(la, lo);
  return true;
}

template <typename T>
bool UTMLut::UTMToGeodetic(const Vector2<T>& utm, int zone, bool southern, GeodCoordT<T>& out) {
  // The southern offset is removed in double before the projection, and the zone enters only
  // afterwards as a shift of the longitude.
  double x = utm.x;
  double y = southern ? static_cast<double>(utm.y) - FALSE_NORTHING_SOUTH : static_cast<double>(utm.y);
  const ProjHandle* handle = ref();
  if (!handle || !handle->inverse(x, y)) {
    // PROJ's error value in degrees would look like a coordinate to a
    // careless caller; the engine's marker does not.
    out = GeodCoordT<T>::invalid();
    return false;
  }
  out.lat = static_cast<T>(y * RAD_TO_DEG);
  out.lon = static_cast<T>(x * RAD_TO_DEG);
  out.lon += static_cast<T>(zoneShift(zone));
  return true;
}

template <typename T>
bool UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<T>& g, int zone, bool southern,
                                       Vector2<T>& out) {
  // Moves the longitude into the frame of zone 31: longitude 10 in zone 32 becomes 4. The point
  // need not lie within the given zone.
  const T lon = static_cast<T>(0.0 - zoneShift(zone)) + g.lon;
  double x = static_cast<double>(lon) * DEG_TO_RAD;
  double y = static_cast<double>(g.lat) * DEG_TO_RAD;
  const ProjHandle* handle = ref();
  if (!handle) x = y = HUGE_VAL;
  else handle->forward(x, y);
  out.x = static_cast<T>(x);
  out.y = static_cast<T>(southern ? y + FALSE_NORTHING_SOUTH : y);
  // A failed projection leaves both values at infinity, and adding the southern offset does not
  // change that, so testing x is enough. The outputs are written in either case.
  return x < HUGE_VAL;
}

// The arrays out and ok must have room for count entries. The number of failures that forward()
// returns is not needed, because each pair is tested on its own below.
template <typename T>
void UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<T>* g, std::size_t count, int zone,
                                       bool southern, Vector2<T>* out, bool* ok) {
  // Each input goes through the same steps as in the single-point form, so
  // the answers match it to the bit.
  std::vector<double> xy(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const T lon = static_cast<T>(0.0 - zoneShift(zone)) + g[i].lon;
    xy[2 * i] = static_cast<double>(lon) * DEG_TO_RAD;
    xy[2 * i + 1] = static_cast<double>(g[i].lat) * DEG_TO_RAD;
  }
  const ProjHandle* handle = ref();
  if (!handle) std::fill(xy.begin(), xy.end(), HUGE_VAL);
  else handle->forward(static_cast<long>(count), xy.data());
  for (std::size_t i = 0; i < count; ++i) {
    const double x = xy[2 * i], y = xy[2 * i + 1];
    out[i].x = static_cast<T>(x);
    out[i].y = static_cast<T>(southern ? y + FALSE_NORTHING_SOUTH : y);
    ok[i] = x < HUGE_VAL;
  }
}

template <typename T>
bool UTMLut::geodeticToUTM(const GeodCoordT<T>& g, Vector2<T>& out, int& zone, bool& southern) {
  // Longitude 10 gives 32.67 and so zone 32, and its offset in the frame of zone 31 is 10 - 6 = 4.
  // Longitude 180 gives zone 61, which is not corrected here. The zones are the regular 6-degree
  // strips, without the exceptions around Norway and Svalbard.
  const double z = static_cast<double>(g.lon) / 6.0 + 31.0;
  // Out-of-range longitudes would make the integer conversion undefined.
  zone = std::abs(z) < 1e9 ? static_cast<int>(z) : 0;
  // The equator itself counts as north, so its northing carries no offset.
  southern = g.lat < 0;
  double x = (static_cast<double>(g.lon) - (zone - 31) * 6.0) * DEG_TO_RAD;
  double y = static_cast<double>(g.lat) * DEG_TO_RAD;
  const ProjHandle* handle = ref();
  if (!handle) x = y = HUGE_VAL;
  else handle->forward(x, y);
  out.x = static_cast<T>(x);
  out.y = static_cast<T>(g.lat < 0 ? y + FALSE_NORTHING_SOUTH : y);
  return x < HUGE_VAL;
}

// The template bodies are in this source file, so other files can link only against the
// instantiations listed here. A further coordinate type needs its own line; geodeticToUTM exists
// for double alone.
template bool UTMLut::getLatLon(const Vector2<float>&, int, bool, GeodCoordT<float>&) const;
template bool UTMLut::getLatLon(const Vector2<double>&, int, bool, GeodCoordT<double>&) const;
template bool UTMLut::UTMToGeodetic(const Vector2<float>&, int, bool, GeodCoordT<float>&);
template bool UTMLut::UTMToGeodetic(const Vector2<double>&, int, bool, GeodCoordT<double>&);
template bool UTMLut::geodeticToUTM(const GeodCoordT<double>&, Vector2<double>&, int&, bool&);
template bool UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<float>&, int, bool, Vector2<float>&);
template bool UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<double>&, int, bool, Vector2<double>&);
template void UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<float>*, std::size_t, int, bool, Vector2<float>*, bool*);
template void UTMLut::geodeticToSpecificUTMZone(const GeodCoordT<double>*, std::size_t, int, bool, Vector2<double>*, bool*);
