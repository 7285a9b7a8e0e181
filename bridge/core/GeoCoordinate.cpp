/*
 * Holds one position and derives its UTM, tile and Gauss-Krueger values. Input in UTM,
 * Gauss-Krueger or Cartesian form is first turned into latitude and longitude, then passes through
 * storePosition() and storeHeight(), which store only a difference and report it. The setters emit
 * changed() from that report. UTM and tile are computed on storing, Gauss-Krueger on the first
 * read.
 */
#include "bridge/core/GeoCoordinate.h"

#include "bridge/core/GaussKrueger.h"
#include "bridge/core/QmlBridge.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"

#include <cmath>

namespace qmlbridge {

// Derives UTM and tile for the default position, so they match before any setter runs;
// Gauss-Krueger waits for its first read.
GeoCoordinate::GeoCoordinate(QObject* parent) : QObject(parent) {
  TerrainUtils::LatLonToUTM(m_lat, m_lon, m_utmX, m_utmY, m_utmZone, m_utmSouth);
  TerrainUtils::LatLonToTile(m_lat, m_lon, m_tileX, m_tileY);
}

bool GeoCoordinate::valid() const { return m_lat >= -90.0 && m_lat <= 90.0 && m_lon >= -180.0 && m_lon <= 180.0; }

// A failed conversion is cached too, as NaN, and not retried until the position changes: longitude
// 0 gives zone floor(1.5 / 3) = 0, which the grid lacks.
double GeoCoordinate::gkX() const {
  if (!m_gkCurrent) {
    latLonToGaussKrueger(m_lat, m_lon, m_gkX, m_gkY);
    m_gkCurrent = true;
  }
  return m_gkX;
}

double GeoCoordinate::gkY() const {
  // Called for its side effect: it fills both cached values.
  gkX();
  return m_gkY;
}

bool GeoCoordinate::storePosition(double lat, double lon) {
  // Written as "not equal" so that a NaN on either side counts as a change.
  if (!(lat != m_lat || lon != m_lon))
    return false;
  m_lat = lat;
  m_lon = lon;
  TerrainUtils::LatLonToUTM(m_lat, m_lon, m_utmX, m_utmY, m_utmZone, m_utmSouth);
  // A failed tile projection keeps the previous tile.
  TerrainUtils::LatLonToTile(m_lat, m_lon, m_tileX, m_tileY);
  // Only marked stale, so moves that nobody reads in Gauss-Krueger never pay for the conversion
  // and its process-wide lock.
  m_gkCurrent = false;
  return true;
}

bool GeoCoordinate::storeHeight(double height) {
  if (!(height != m_height))
    return false;
  m_height = height;
  return true;
}

void GeoCoordinate::setHeight(double height) {
  if (storeHeight(height))
    emit changed();
}

// Unlike the setters, this notifies without a change, making bound readers fetch the values again.
void GeoCoordinate::refresh() { emit changed(); }

// The height is kept; a second reset in a row emits nothing.
void GeoCoordinate::reset() {
  if (storePosition(InvalidLatitude, InvalidLongitude))
    emit changed();
}

void GeoCoordinate::set(GeoCoordinate* other) {
  if (other)
    setLatLonHeight(other->m_lat, other->m_lon, other->m_height);
}

void GeoCoordinate::setLatLon(double lat, double lon) {
  if (storePosition(lat, lon))
    emit changed();
}

void GeoCoordinate::setLatLonHeight(double lat, double lon, double height) {
  // Both stores run before the test, since a short-circuiting || would skip the height after a
  // position change. One changed() covers both.
  const bool position = storePosition(lat, lon);
  const bool altitude = storeHeight(height);
  if (position || altitude)
    emit changed();
}

void GeoCoordinate::setUtm(double utmX, double utmY, int zone, bool south) {
  double lat = 0.0, lon = 0.0;
  TerrainUtils::UTMToLatLon(utmX, utmY, zone, south, lat, lon);
  setLatLon(lat, lon);
}

void GeoCoordinate::setUtmHeight(double utmX, double utmY, double height, int zone, bool south) {
  double lat = 0.0, lon = 0.0;
  TerrainUtils::UTMToLatLon(utmX, utmY, zone, south, lat, lon);
  setLatLonHeight(lat, lon, height);
}

void GeoCoordinate::setGk(double gkX, double gkY) {
  double lat = 0.0, lon = 0.0;
  TerrainUtils::GKToLatLon(gkX, gkY, lat, lon);
  setLatLon(lat, lon);
}

void GeoCoordinate::setByLerp(GeoCoordinate* coord0, GeoCoordinate* coord1, double t) {
  if (!coord0 || !coord1 || !coord0->valid() || !coord1->valid() || coord0->m_utmZone != coord1->m_utmZone ||
      coord0->m_utmSouth != coord1->m_utmSouth)
    return;
  // Read everything first: either argument may be this coordinate.
  const double easting = coord0->m_utmX * (1.0 - t) + coord1->m_utmX * t;
  const double northing = coord0->m_utmY * (1.0 - t) + coord1->m_utmY * t;
  const double height = t * coord1->m_height + (1.0 - t) * coord0->m_height;
  const int zone = coord0->m_utmZone;
  const bool south = coord0->m_utmSouth;
  setUtm(easting, northing, zone, south);
  setHeight(height);
}

double GeoCoordinate::metricDistanceTo(GeoCoordinate* other) const {
  if (!other || !valid() || !other->valid() || m_utmZone != other->m_utmZone || m_utmSouth != other->m_utmSouth)
    return 0.0;
  // Differences of 300, 400 and 1200 m give 1300 m.
  const double dx = other->m_utmX - m_utmX;
  const double dy = other->m_utmY - m_utmY;
  const double dz = other->m_height - m_height;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Floats cost precision: near latitude 50.7 they step by about 0.0000038 degrees, some 0.4 m on
// the ground, so a round trip through setCartesian() can shift the position.
Vector3<float> GeoCoordinate::toCartesian() const {
  return trDatum::defaultDatum().toCartesian(GeodCoordT<float>(float(m_lat), float(m_lon)), float(m_height));
}

void GeoCoordinate::setCartesian(const Vector3<float>& point) {
  float height = 0.0f;
  const GeodCoordT<float> g = trDatum::defaultDatum().toGeodetic(point, height);
  setLatLonHeight(g.lat, g.lon, height);
}

std::vector<GeoCoordinate*> GeoCoordinate::unpackVariant(const QVariant& value) {
  std::vector<GeoCoordinate*> coordinates;
  // qobject_cast gives null for null pointers and for objects of other classes, so both are
  // dropped; the order stays.
  for (QObject* object : QmlBridge::unpackVariant<QObject*>(value, QString()))
    if (auto* coordinate = qobject_cast<GeoCoordinate*>(object))
      coordinates.push_back(coordinate);
  return coordinates;
}

} // namespace qmlbridge
