/*
 * Converts between projected, geodetic and Cartesian coordinates, with one class per way of
 * projecting. The derived classes supply the projected-to-geodetic step and its inverse; the base
 * class builds the Cartesian conversions on these two virtuals and the datum of the projection
 * record. The factory picks the class by the record's kind and falls back to OGR for kinds without
 * a creator. Callers see failure as false, passed up from the step that failed.
 */
#include "engine/geodata/geo/CoordinateTransform.h"

#include "engine/geodata/geo/UTMLut.h"

#include <ogr_spatialref.h>

#include <cmath>

// ---- base: kind 0, and the Cartesian conversions every kind inherits ----

CoordinateTransform::CoordinateTransform(const trProjection& projection)
    : m_projection(projection) {}

CoordinateTransform::~CoordinateTransform() = default;

bool CoordinateTransform::isInitialised() const { return true; }

// The four base conversions refuse every point. The Cartesian conversions below call them, so a
// plain CoordinateTransform fails there too, while a derived class gets those conversions by
// overriding these four.
bool CoordinateTransform::transformProjectedToGeodetic(const Vector2<float>&, GeodCoordT<float>&) const {
  return false;
}
bool CoordinateTransform::transformProjectedToGeodetic(const Vector2<double>&, GeodCoordT<double>&) const {
  return false;
}
bool CoordinateTransform::transformGeodeticToProjected(const GeodCoordT<float>&, Vector2<float>&) const {
  return false;
}
bool CoordinateTransform::transformGeodeticToProjected(const GeodCoordT<double>&, Vector2<double>&) const {
  return false;
}

namespace {
// Rounds to the nearest multiple, with ties going up: 14999 gives 10000, 15000 gives 20000, and
// -15000 gives -10000. Using floor rather than a cast keeps the steps even across zero, where a
// cast would round toward it.
double snap10km(double v) { return std::floor(v / 10000.0 + 0.5) * 10000.0; }
} // namespace

bool CoordinateTransform::transformProjectedToCartesian(const Vector2<float>& p, float height,
                                                        Vector3<float>& out, bool snap) const {
  GeodCoordT<float> g;
  if (!transformProjectedToGeodetic(p, g)) return false;
  out = m_projection.datum.toCartesian(g, height);
  // The rounding runs in double and is narrowed afterwards. Multiples of 10 km at the size of the
  // earth lie below 2^24, so float holds them exactly.
  if (snap)
    out = {static_cast<float>(snap10km(out.x)), static_cast<float>(snap10km(out.y)),
           static_cast<float>(snap10km(out.z))};
  return true;
}

bool CoordinateTransform::transformProjectedToCartesian(const Vector2<double>& p, double height,
                                                        Vector3<double>& out, bool snap) const {
  GeodCoordT<double> g;
  // Leaving before out is assigned is what keeps the caller's value on failure.
  if (!transformProjectedToGeodetic(p, g)) return false;
  out = m_projection.datum.toCartesian(g, height);
  if (snap) out = {snap10km(out.x), snap10km(out.y), snap10km(out.z)};
  return true;
}

bool CoordinateTransform::transformProjectedToLocalCartesian(const Vector2<double>& p,
                                                             const Vector3<double>& origin,
                                                             Vector3<float>& out) const {
  Vector3<double> c;
  if (!transformProjectedToCartesian(p, 0.0, c, false)) return false;
  // The subtraction is done in double and only the small difference is narrowed. Near 6.4 million
  // metres neighbouring floats are 0.5 m apart, so narrowing first would make nearby points
  // collapse or jitter.
  out = Vector3<float>(c - origin);
  return true;
}

bool CoordinateTransform::transformProjectedToLocalCartesian(const Vector2<double>& p,
                                                             const Vector3<double>& origin,
                                                             Vector3<double>& out) const {
  Vector3<double> c;
  // Asks for no snapping: a snapped point could move by up to 5 km on each axis, which is meant
  // for origins and not for points measured from them.
  if (!transformProjectedToCartesian(p, 0.0, c, false)) return false;
  out = c - origin;
  return true;
}

// Only the float and double specialisations have a body, so using another type fails at link time.
// The datum yields the geodetic position and handles the height; the virtual call then projects
// with the rules of the actual class.
template <>
bool CoordinateTransform::transformCartesianToProjected(const Vector3<float>& c,
                                                        Vector2<float>& out, float& height) const {
  const GeodCoordT<float> g = m_projection.datum.toGeodetic(c, height);
  return transformGeodeticToProjected(g, out);
}

template <>
bool CoordinateTransform::transformCartesianToProjected(const Vector3<double>& c,
                                                        Vector2<double>& out, double& height) const {
  const GeodCoordT<double> g = m_projection.datum.toGeodetic(c, height);
  return transformGeodeticToProjected(g, out);
}

std::unique_ptr<CoordinateTransform> CoordinateTransform::createInstance(const trProjection& p) {
  return std::make_unique<CoordinateTransform>(p);
}

// Made on the first call and shared by all callers, who must not delete it. Its map has no lock,
// so further creators have to be registered before other threads start creating transforms.
CoordinateTransformFactory* CoordinateTransform::factory() {
  static CoordinateTransformFactory instance(true);
  return &instance;
}

// ---- latitude/longitude ----

bool LatLonCoordinateTransform::transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const {
  // The order is swapped on purpose: GeodCoordT takes latitude first, while projected x is the
  // longitude. The point (11.5, 48) becomes latitude 48, longitude 11.5. Values are passed on
  // without a range check.
  g = GeodCoordT<float>(p.y, p.x);
  return true;
}
bool LatLonCoordinateTransform::transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const {
  g = GeodCoordT<double>(p.y, p.x);
  return true;
}
bool LatLonCoordinateTransform::transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const {
  p = Vector2<float>(g.lon, g.lat);
  return true;
}
bool LatLonCoordinateTransform::transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const {
  p = Vector2<double>(g.lon, g.lat);
  return true;
}
std::unique_ptr<CoordinateTransform> LatLonCoordinateTransform::createInstance(const trProjection& p) {
  return std::make_unique<LatLonCoordinateTransform>(p);
}

// ---- UTM ----

namespace {
// The table is built on first use, not while the program's statics are made:
// its lines then land in the log, before it nothing is set up to take them.
template <typename T>
bool utmToGeodetic(const trProjection& proj, const Vector2<T>& p, GeodCoordT<T>& g) {
  const int zone = proj.parameters.utm.zone;
  const bool southern = proj.parameters.utm.southern != 0;
  // The table is tried first, and the direct conversion runs only for points it cannot answer.
  // Both get the same zone and hemisphere, so the fallback stays in the same coordinate system.
  if (UTMCoordinateTransform::utm_lut().getLatLon(p, zone, southern, g)) return true;
  return UTMLut::UTMToGeodetic(p, zone, southern, g);
}
} // namespace

const UTMLut& UTMCoordinateTransform::utm_lut() {
  // Threads arriving together on first use wait until one of them has built the table; after that
  // it is only read.
  static const UTMLut table(15000.0);
  return table;
}

bool UTMCoordinateTransform::transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const {
  return utmToGeodetic(m_projection, p, g);
}
bool UTMCoordinateTransform::transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const {
  return utmToGeodetic(m_projection, p, g);
}
bool UTMCoordinateTransform::transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const {
  // The zone comes from the record and not from the point's longitude. Points on both sides of a
  // zone border therefore stay in one continuous plane instead of jumping to the neighbour's
  // coordinates.
  return UTMLut::geodeticToSpecificUTMZone(g, m_projection.parameters.utm.zone,
                                           m_projection.parameters.utm.southern != 0, p);
}
bool UTMCoordinateTransform::transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const {
  return UTMLut::geodeticToSpecificUTMZone(g, m_projection.parameters.utm.zone,
                                           m_projection.parameters.utm.southern != 0, p);
}
std::unique_ptr<CoordinateTransform> UTMCoordinateTransform::createInstance(const trProjection& p) {
  return std::make_unique<UTMCoordinateTransform>(p);
}

// ---- OGR ----

OGRSRSCoordinateTransform::OGRSRSCoordinateTransform(const trProjection& projection)
    : CoordinateTransform(projection),
      m_geodeticToProjected(projection.createGeodeticToProjectedTransform()),
      m_projectedToGeodetic(projection.createProjectedToGeodeticTransform()) {}

OGRSRSCoordinateTransform::~OGRSRSCoordinateTransform() {
  // The object owns both handles. Each is tested by itself, because one may have been created when
  // the other was not.
  if (m_geodeticToProjected) OCTDestroyCoordinateTransformation(m_geodeticToProjected);
  if (m_projectedToGeodetic) OCTDestroyCoordinateTransformation(m_projectedToGeodetic);
}

// Construction does not report a failure, so callers ask here. With one handle missing,
// conversions in the other direction can still work, as ogrTransform() tests just the handle it is
// given.
bool OGRSRSCoordinateTransform::isInitialised() const {
  return m_geodeticToProjected && m_projectedToGeodetic;
}

namespace {
// One point through OGR; the output is written only on success.
bool ogrTransform(OGRCoordinateTransformation* t, double inX, double inY, double& outX, double& outY) {
  if (!t) return false;
  // Transform() overwrites its arguments in place, so it works on copies and the caller's output
  // stays untouched when it fails.
  double x = inX, y = inY;
  if (!t->Transform(1, &x, &y)) return false;
  outX = x;
  outY = y;
  return true;
}
} // namespace

bool OGRSRSCoordinateTransform::transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const {
  double lon, lat;
  if (!ogrTransform(m_projectedToGeodetic, p.x, p.y, lon, lat)) return false;
  // The transformation gives longitude first, so the two are swapped for GeodCoordT. The work is
  // done in double, and the float overload narrows only the result.
  g = GeodCoordT<float>(static_cast<float>(lat), static_cast<float>(lon));
  return true;
}
bool OGRSRSCoordinateTransform::transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const {
  double lon, lat;
  if (!ogrTransform(m_projectedToGeodetic, p.x, p.y, lon, lat)) return false;
  g = GeodCoordT<double>(lat, lon);
  return true;
}
bool OGRSRSCoordinateTransform::transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const {
  double x, y;
  if (!ogrTransform(m_geodeticToProjected, g.lon, g.lat, x, y)) return false;
  p = Vector2<float>(static_cast<float>(x), static_cast<float>(y));
  return true;
}
bool OGRSRSCoordinateTransform::transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const {
  double x, y;
  // Longitude goes in as x and latitude as y, the reverse of GeodCoordT's own order.
  if (!ogrTransform(m_geodeticToProjected, g.lon, g.lat, x, y)) return false;
  p = Vector2<double>(x, y);
  return true;
}
std::unique_ptr<CoordinateTransform> OGRSRSCoordinateTransform::createInstance(const trProjection& p) {
  return std::make_unique<OGRSRSCoordinateTransform>(p);
}

// ---- factory ----

CoordinateTransformFactory::CoordinateTransformFactory(bool registerDefaults) {
  // An empty factory still creates transforms: every kind goes to OGR until a creator is
  // registered for it.
  if (!registerDefaults) return;
  registerCreator(PROJECTION_NONE, &CoordinateTransform::createInstance);
  registerCreator(PROJECTION_GEOGRAPHIC, &LatLonCoordinateTransform::createInstance);
  registerCreator(PROJECTION_UTM, &UTMCoordinateTransform::createInstance);
  // Composed projections share the latitude/longitude class, so their projected x and y are
  // longitude and latitude as well.
  registerCreator(PROJECTION_COMPOSED, &LatLonCoordinateTransform::createInstance);
}

void CoordinateTransformFactory::registerCreator(int32_t kind, Creator creator) {
  // Registering a kind again replaces its creator, which is how a default can be overridden.
  m_creators[kind] = std::move(creator);
}

std::unique_ptr<CoordinateTransform>
CoordinateTransformFactory::createInstance(const trProjection& projection) const {
  // With the default registrations kind 2 finds the UTM creator, while kind 3 finds none and goes
  // to OGR. That result is never null, even if OGR could not set up the projection, so check
  // isInitialised().
  auto it = m_creators.find(projection.kind);
  if (it != m_creators.end()) return it->second(projection);
  return OGRSRSCoordinateTransform::createInstance(projection);
}
