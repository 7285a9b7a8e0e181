#pragma once
// Takes a dataset's projected, geodetic and Cartesian positions into render
// space. A failed conversion logs one error line and yields (0, 0, 0); an
// invalid render-space kind logs a warning and falls back to Cartesian.
// Nothing throws. Render thread only; holders share one instance through a
// std::shared_ptr.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/Projection.h"

#include <cstdint>
#include <memory>

enum RenderSpace : uint8_t {
  RENDER_SPACE_CARTESIAN = 0,       // earth-centred metres of the datum
  RENDER_SPACE_SCALED_GEODETIC = 1, // (lon x m/deg lon, lat x m/deg lat, height)
  RENDER_SPACE_PROJECTED = 2        // (easting, northing, height)
};

class RenderSpaceTransform {
public:
  RenderSpaceTransform(const trProjection& projection, GeodCoordT<double> origin);
  // The projected origin is converted to geodetic; a failure counts as
  // latitude 0.
  RenderSpaceTransform(const trProjection& projection, Vector2<double> origin);

  RenderSpaceTransform(const RenderSpaceTransform&) = delete;
  RenderSpaceTransform& operator=(const RenderSpaceTransform&) = delete;

  RenderSpace getRenderSpace() const { return m_renderSpace; }
  void setRenderSpace(RenderSpace kind) { m_renderSpace = kind; }
  const CoordinateTransform& getCoordinateTransform() const { return *m_transform; }
  double metresPerDegreeLatitude() const { return m_metresPerDegreeLatitude; }
  double metresPerDegreeLongitude() const { return m_metresPerDegreeLongitude; }

  template <typename T> Vector3<T> transformCartesianToRenderSpace(const Vector3<T>& c) const;
  template <typename T>
  Vector3<T> transformGeodeticToRenderSpace(const GeodCoordT<T>& g, T height) const;
  template <typename T> Vector3<T> transformScaledGeodeticToRenderSpace(const Vector3<T>& v) const;
  template <typename T>
  Vector3<T> transformProjectedToRenderSpace(const Vector2<T>& p, T height) const;

private:
  void init(const GeodCoordT<double>& origin);

  RenderSpace m_renderSpace = RENDER_SPACE_CARTESIAN;
  std::unique_ptr<CoordinateTransform> m_transform;
  double m_metresPerDegreeLatitude = 0;
  double m_metresPerDegreeLongitude = 0;
};

template <>
Vector3<float> RenderSpaceTransform::transformCartesianToRenderSpace(const Vector3<float>&) const;
template <>
Vector3<double> RenderSpaceTransform::transformGeodeticToRenderSpace(const GeodCoordT<double>&,
                                                                     double) const;
template <>
Vector3<double>
RenderSpaceTransform::transformScaledGeodeticToRenderSpace(const Vector3<double>&) const;
template <>
Vector3<double> RenderSpaceTransform::transformProjectedToRenderSpace(const Vector2<double>&,
                                                                      double) const;
