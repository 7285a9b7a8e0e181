#pragma once
// Conversions between a projection's coordinates, geodetic coordinates and
// the earth-centred Cartesian coordinates of the projection's datum. The
// objects are immutable after construction and used without locks. A failed
// conversion answers false and leaves its output as the caller set it
// (geodetic outputs start at (91, 181)); nothing here throws.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/Projection.h"

#include <functional>
#include <map>
#include <memory>

class CoordinateTransformFactory;
class OGRCoordinateTransformation;
class UTMLut;

class CoordinateTransform {
public:
  explicit CoordinateTransform(const trProjection& projection);
  virtual ~CoordinateTransform();

  virtual bool isInitialised() const;
  virtual bool transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const;
  virtual bool transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const;
  virtual bool transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const;
  virtual bool transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const;
  // With snap, each component goes to the nearest multiple of 10 km: the
  // origin of a planar patch frame.
  virtual bool transformProjectedToCartesian(const Vector2<float>& p, float height,
                                             Vector3<float>& out, bool snap) const;
  virtual bool transformProjectedToCartesian(const Vector2<double>& p, double height,
                                             Vector3<double>& out, bool snap) const;
  // Cartesian at height 0 relative to origin.
  virtual bool transformProjectedToLocalCartesian(const Vector2<double>& p,
                                                  const Vector3<double>& origin,
                                                  Vector3<float>& out) const;
  virtual bool transformProjectedToLocalCartesian(const Vector2<double>& p,
                                                  const Vector3<double>& origin,
                                                  Vector3<double>& out) const;

  // Height is written only for a spherical datum.
  template <typename T>
  bool transformCartesianToProjected(const Vector3<T>& c, Vector2<T>& out, T& height) const;

  const trProjection& getProjection() const { return m_projection; }
  const trDatum& getDatum() const { return m_projection.datum; }

  static std::unique_ptr<CoordinateTransform> createInstance(const trProjection& projection);
  // The process-wide factory with the default registrations.
  static CoordinateTransformFactory* factory();

protected:
  trProjection m_projection;
};

template <>
bool CoordinateTransform::transformCartesianToProjected(const Vector3<float>& c,
                                                        Vector2<float>& out, float& height) const;
template <>
bool CoordinateTransform::transformCartesianToProjected(const Vector3<double>& c,
                                                        Vector2<double>& out, double& height) const;

// Projected x is the longitude and y the latitude.
class LatLonCoordinateTransform : public CoordinateTransform {
public:
  using CoordinateTransform::CoordinateTransform;
  bool transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const override;
  bool transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const override;
  bool transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const override;
  bool transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const override;
  static std::unique_ptr<CoordinateTransform> createInstance(const trProjection& projection);
};

// The record's zone and hemisphere; the inverse through the look-up table,
// PROJ where the table ends.
class UTMCoordinateTransform : public CoordinateTransform {
public:
  using CoordinateTransform::CoordinateTransform;
  bool transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const override;
  bool transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const override;
  bool transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const override;
  bool transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const override;
  static std::unique_ptr<CoordinateTransform> createInstance(const trProjection& projection);

  // The process-wide table, 15 km spacing, built during start-up (or by the
  // first caller that comes earlier).
  static const UTMLut& utm_lut();
};

// Any other kind, through two OGR transformations made from the record.
class OGRSRSCoordinateTransform : public CoordinateTransform {
public:
  explicit OGRSRSCoordinateTransform(const trProjection& projection);
  ~OGRSRSCoordinateTransform() override;
  bool isInitialised() const override;
  bool transformProjectedToGeodetic(const Vector2<float>& p, GeodCoordT<float>& g) const override;
  bool transformProjectedToGeodetic(const Vector2<double>& p, GeodCoordT<double>& g) const override;
  bool transformGeodeticToProjected(const GeodCoordT<float>& g, Vector2<float>& p) const override;
  bool transformGeodeticToProjected(const GeodCoordT<double>& g, Vector2<double>& p) const override;
  static std::unique_ptr<CoordinateTransform> createInstance(const trProjection& projection);

private:
  OGRCoordinateTransformation* m_geodeticToProjected = nullptr;
  OGRCoordinateTransformation* m_projectedToGeodetic = nullptr;
};

class CoordinateTransformFactory {
public:
  using Creator = std::function<std::unique_ptr<CoordinateTransform>(const trProjection&)>;

  // With true: 0 base, 1 and 4 latitude/longitude, 2 UTM; with false empty.
  explicit CoordinateTransformFactory(bool registerDefaults);

  void registerCreator(int32_t kind, Creator creator);
  // The creator of the record's kind; an OGR-based transform otherwise.
  std::unique_ptr<CoordinateTransform> createInstance(const trProjection& projection) const;

private:
  std::map<int32_t, Creator> m_creators;
};
