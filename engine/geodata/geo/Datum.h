#pragma once
// trDatum: the datum record stored in every dataset header, and the
// conversions between geodetic and earth-centred Cartesian coordinates that
// go with it. The record is 20 bytes without gaps, little-endian, and is
// copied byte for byte into and out of headers.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <cstdint>

namespace geoconst {
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_A2 = 40680631590769.0;
constexpr double WGS84_INV_FLATTENING = 298.257223563;
constexpr double WGS84_B = WGS84_A * (1.0 - 1.0 / WGS84_INV_FLATTENING);
} // namespace geoconst

#pragma pack(push, 4)
struct trDatum {
  enum Kind : int32_t { SPHERE = 0, WGS84 = 1, ELLIPSOID = 2 };

  // Any value other than the three kinds is a datum without information.
  int32_t kind = SPHERE;
  // Sphere radius (kind 0) or semi-major axis (kind 2), metres.
  double radius = geoconst::WGS84_A;
  // Kind 2 only; 0 or less makes the ellipsoid a sphere.
  double inverseFlattening = 0.0;

  static trDatum sphere(double r) { return make(SPHERE, r, 0.0); }
  static trDatum wgs84() { return make(WGS84, 0.0, 0.0); }
  static trDatum ellipsoid(double a, double invF) { return make(ELLIPSOID, a, invF); }
  static trDatum make(int32_t k, double r, double invF) {
    trDatum d;
    d.kind = k;
    d.radius = r;
    d.inverseFlattening = invF;
    return d;
  }

  // The process-wide sphere of radius 6378137 m, made on first use.
  static const trDatum& defaultDatum();

  double getRadius() const;

  template <typename T> Vector3<T> toCartesian(const GeodCoordT<T>& g, T height) const;
  // Leaves out untouched for a datum without information.
  void toCartesian(const GeodCoordT<float>& g, float height, Vector3<float>& out) const;

  // Spheres only: other kinds answer (0, 0) and leave height as it was.
  template <typename T> GeodCoordT<T> toGeodetic(const Vector3<T>& p, T& height) const;
  template <typename T> GeodCoordT<T> toGeodetic(const Vector3<T>& p) const {
    T h = T(0);
    return toGeodetic(p, h);
  }

  template <typename T> Vector3<T> getNormalVector(const GeodCoordT<T>& g) const;
  template <typename T> Vector3<T> getSouthVector(const GeodCoordT<T>& g) const;
  template <typename T> Vector3<T> getWestVector(const GeodCoordT<T>& g) const;
  template <typename T> Vector3<T> getNorthVector(const GeodCoordT<T>& g) const {
    return -getSouthVector(g);
  }
  template <typename T> Vector3<T> getEastVector(const GeodCoordT<T>& g) const {
    return -getWestVector(g);
  }

  bool operator==(const trDatum& o) const {
    return kind == o.kind && radius == o.radius && inverseFlattening == o.inverseFlattening;
  }
  bool operator!=(const trDatum& o) const { return !(*this == o); }
};
#pragma pack(pop)

static_assert(sizeof(trDatum) == 20, "trDatum is stored as 20 bytes");

extern template Vector3<float> trDatum::toCartesian(const GeodCoordT<float>&, float) const;
extern template Vector3<double> trDatum::toCartesian(const GeodCoordT<double>&, double) const;
template <> GeodCoordT<float> trDatum::toGeodetic(const Vector3<float>&, float&) const;
template <> GeodCoordT<double> trDatum::toGeodetic(const Vector3<double>&, double&) const;
extern template Vector3<float> trDatum::getNormalVector(const GeodCoordT<float>&) const;
extern template Vector3<double> trDatum::getNormalVector(const GeodCoordT<double>&) const;
extern template Vector3<float> trDatum::getSouthVector(const GeodCoordT<float>&) const;
extern template Vector3<double> trDatum::getSouthVector(const GeodCoordT<double>&) const;
extern template Vector3<float> trDatum::getWestVector(const GeodCoordT<float>&) const;
extern template Vector3<double> trDatum::getWestVector(const GeodCoordT<double>&) const;
