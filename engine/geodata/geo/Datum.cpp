/*
 * Turns latitude, longitude and height into earth-centred metres and back, and derives the local
 * up, south and west directions from those positions. Forward conversions run in double through
 * one shared helper and are narrowed to the caller's type at the end. Direction vectors on
 * ellipsoids are built from these positions, while a sphere has closed formulas for south and
 * west. The way back from Cartesian to degrees exists for spheres alone.
 */
#include "engine/geodata/geo/Datum.h"

#include <cmath>

using namespace geoconst;

namespace {

// Semi-axes of the ellipsoidal kinds; false for spheres and unknown kinds.
bool ellipsoidAxes(const trDatum& d, double& a, double& a2, double& b) {
  if (d.kind == trDatum::WGS84) {
    a = WGS84_A;
    a2 = WGS84_A2;
    b = WGS84_B;
    return true;
  }
  if (d.kind == trDatum::ELLIPSOID) {
    a = d.radius;
    a2 = d.radius * d.radius;
    // An inverse flattening of 0 or less must not reach the division, so it gives b = a. With a =
    // 6378137 and 298.257223563, b is about 6356752.3.
    b = d.inverseFlattening > 0.0 ? a * (1.0 - 1.0 / d.inverseFlattening) : a;
    return true;
  }
  return false;
}

// The datum's surface-relative position in double; false for a datum
// without information.
bool cartesian(const trDatum& d, double latDeg, double lonDeg, double h, Vector3<double>& out) {
  const double phi = latDeg * DEG_TO_RAD;
  const double lambda = lonDeg * DEG_TO_RAD;
  if (d.kind == trDatum::SPHERE) {
    const double r = d.radius + h;
    out = {std::cos(lambda) * std::cos(phi) * r, std::cos(phi) * r * std::sin(lambda),
           r * std::sin(phi)};
    return true;
  }
  double a, a2, b;
  if (!ellipsoidAxes(d, a, a2, b)) return false;
  const double c = std::cos(phi);
  const double b2 = b * b;
  // n is the distance from the surface to the polar axis along the ellipsoid normal. At the
  // equator c = 1 and n = a; at a pole c = 0 and n = a2 / b, so z below becomes b + h.
  const double n = a2 / std::sqrt((1.0 - c * c) * b2 + a2 * c * c);
  out = {std::cos(lambda) * (h + n) * c, std::sin(lambda) * (h + n) * c,
         (n * b2 / a2 + h) * std::sin(phi)};
  return true;
}

template <typename T> Vector3<T> narrow(const Vector3<double>& v) { return Vector3<T>(v); }

} // namespace

const trDatum& trDatum::defaultDatum() {
  static const trDatum instance = trDatum::sphere(WGS84_A);
  return instance;
}

double trDatum::getRadius() const {
  switch (kind) {
  case SPHERE:
  case ELLIPSOID: return radius;
  // The record made by wgs84() stores radius 0, so the axis has to come from the constant.
  case WGS84: return WGS84_A;
  default: return 0.0;
  }
}

// A datum without information gives (0, 0, 0) here, whereas the overload with an out parameter
// keeps the caller's old value.
template <typename T> Vector3<T> trDatum::toCartesian(const GeodCoordT<T>& g, T height) const {
  Vector3<double> p;
  if (!cartesian(*this, g.lat, g.lon, height, p)) return Vector3<T>(0, 0, 0);
  return narrow<T>(p);
}

void trDatum::toCartesian(const GeodCoordT<float>& g, float height, Vector3<float>& out) const {
  Vector3<double> p;
  if (cartesian(*this, g.lat, g.lon, height, p)) out = narrow<float>(p);
}

template <> GeodCoordT<double> trDatum::toGeodetic(const Vector3<double>& p, double& height) const {
  if (kind != SPHERE) return {0.0, 0.0};
  const double r = p.length();
  // Height is the distance from the centre less the sphere radius, so points inside the sphere get
  // a negative one.
  height = r - radius;
  return {std::asin(p.z / r) * RAD_TO_DEG, std::atan2(p.y, p.x) * RAD_TO_DEG};
}

template <> GeodCoordT<float> trDatum::toGeodetic(const Vector3<float>& p, float& height) const {
  if (kind != SPHERE) return {0.0f, 0.0f};
  // Single precision on purpose: float callers match what the float math gives.
  const float r = p.length();
  const float lat = std::asin(p.z / r);
  const float lon = std::atan2(p.y, p.x);
  height = static_cast<float>(r - radius);
  return {static_cast<float>(lat * RAD_TO_DEG), static_cast<float>(lon * RAD_TO_DEG)};
}

// The direction from the earth's centre to the surface point; on a sphere that is also the surface
// normal.
template <typename T> Vector3<T> trDatum::getNormalVector(const GeodCoordT<T>& g) const {
  return toCartesian(g, T(0)).normalized();
}

namespace {

// Kind 0 frame vectors: sines and cosines in double, then each narrowed
// before the products, so the float variant multiplies in float.
template <typename T> void sphereTrig(const GeodCoordT<T>& g, T& sinPhi, T& cosPhi, T& sinLam, T& cosLam) {
  const double phi = static_cast<double>(g.lat) * DEG_TO_RAD;
  const double lambda = static_cast<double>(g.lon) * DEG_TO_RAD;
  sinPhi = static_cast<T>(std::sin(phi));
  cosPhi = static_cast<T>(std::cos(phi));
  sinLam = static_cast<T>(std::sin(lambda));
  cosLam = static_cast<T>(std::cos(lambda));
}

} // namespace

template <typename T> Vector3<T> trDatum::getSouthVector(const GeodCoordT<T>& g) const {
  if (kind == SPHERE) {
    T sp, cp, sl, cl;
    sphereTrig(g, sp, cp, sl, cl);
    // The derivative of the unit position by falling latitude, already of length 1. At (0, 0) it
    // gives (0, 0, -1).
    return {cl * sp, sl * sp, -cp};
  }
  if (kind != WGS84 && kind != ELLIPSOID) return Vector3<T>(0, 0, 0);
  // The ellipsoid direction is the chord to a point 0.01 degrees further south, about 1.1 km. A
  // much smaller step would drown in the float variant, whose positions are about 0.5 m apart at
  // this distance from the centre.
  const GeodCoordT<T> s(g.lat + static_cast<T>(-0.01), g.lon);
  return (toCartesian(s, T(0)) - toCartesian(g, T(0))).normalized();
}

template <typename T> Vector3<T> trDatum::getWestVector(const GeodCoordT<T>& g) const {
  if (kind == SPHERE) {
    T sp, cp, sl, cl;
    sphereTrig(g, sp, cp, sl, cl);
    return {sl, -cl, T(0)};
  }
  if (kind != WGS84 && kind != ELLIPSOID) return Vector3<T>(0, 0, 0);
  const GeodCoordT<T> w(g.lat, g.lon + static_cast<T>(-0.01));
  return (toCartesian(w, T(0)) - toCartesian(g, T(0))).normalized();
}

// The template bodies live here and the header declares these instantiations extern, so another T
// needs a line in both places.
template Vector3<float> trDatum::toCartesian(const GeodCoordT<float>&, float) const;
template Vector3<double> trDatum::toCartesian(const GeodCoordT<double>&, double) const;
template Vector3<float> trDatum::getNormalVector(const GeodCoordT<float>&) const;
template Vector3<double> trDatum::getNormalVector(const GeodCoordT<double>&) const;
template Vector3<float> trDatum::getSouthVector(const GeodCoordT<float>&) const;
template Vector3<double> trDatum::getSouthVector(const GeodCoordT<double>&) const;
template Vector3<float> trDatum::getWestVector(const GeodCoordT<float>&) const;
template Vector3<double> trDatum::getWestVector(const GeodCoordT<double>&) const;
