/*
 * Converts positions into whichever render space is currently selected. Construction creates the
 * coordinate transform for the projection and derives from the origin the length of one degree in
 * each direction; these two lengths stay fixed afterwards. Each conversion then switches on the
 * selected space, which starts as Cartesian and can be changed between calls, and uses the scale
 * factors, the datum or the projection accordingly. Positions converted before such a change do
 * not fit those converted after it.
 */
#include "engine/geodata/geo/RenderSpaceTransform.h"

#include "engine/foundation/util/Log.h"

#include <cmath>

namespace {
void warnInvalidRenderSpace() {
  LOG_WARNING(10, "invalid render space, defaulting to cartesian space");
}
} // namespace

RenderSpaceTransform::RenderSpaceTransform(const trProjection& projection,
                                           GeodCoordT<double> origin)
    : m_transform(CoordinateTransform::factory()->createInstance(projection)) {
  init(origin);
}

RenderSpaceTransform::RenderSpaceTransform(const trProjection& projection, Vector2<double> origin)
    : m_transform(CoordinateTransform::factory()->createInstance(projection)) {
  GeodCoordT<double> g(0.0, 0.0);
  // A failed conversion may have written to g, so it is reset. At latitude 0 the cosine is 1,
  // which makes a degree of longitude as long as one of latitude.
  if (!m_transform->transformProjectedToGeodetic(origin, g)) g = GeodCoordT<double>(0.0, 0.0);
  init(g);
}

// Only the origin's latitude matters. With a radius of 6378137 m and latitude 60, a degree of
// latitude is about 111319 m and a degree of longitude half that, about 55660 m. The same factors
// serve every point, which keeps the scaled space linear in degrees.
void RenderSpaceTransform::init(const GeodCoordT<double>& origin) {
  const double radius = m_transform->getDatum().getRadius();
  m_metresPerDegreeLatitude = radius * geoconst::DEG_TO_RAD;
  m_metresPerDegreeLongitude =
      std::cos(origin.lat * geoconst::DEG_TO_RAD) * radius * geoconst::DEG_TO_RAD;
}

template <>
Vector3<float> RenderSpaceTransform::transformCartesianToRenderSpace(const Vector3<float>& c) const {
  switch (m_renderSpace) {
  case RENDER_SPACE_CARTESIAN: return c;
  case RENDER_SPACE_SCALED_GEODETIC: {
    float height = 0.0f;
    const GeodCoordT<float> g = m_transform->getDatum().toGeodetic(c, height);
    return {static_cast<float>(m_metresPerDegreeLongitude) * g.lon,
            static_cast<float>(m_metresPerDegreeLatitude) * g.lat, height};
  }
  case RENDER_SPACE_PROJECTED: {
    Vector2<float> p;
    float height = 0.0f;
    if (m_transform->transformCartesianToProjected(c, p, height)) return {p.x, p.y, height};
    LOG_ERROR("coordinate transformation from cartesian to projected space failed");
    return {0, 0, 0};
  }
  default: warnInvalidRenderSpace(); return c;
  }
}

template <>
Vector3<double> RenderSpaceTransform::transformGeodeticToRenderSpace(const GeodCoordT<double>& g,
                                                                     double height) const {
  switch (m_renderSpace) {
  case RENDER_SPACE_SCALED_GEODETIC:
    return {m_metresPerDegreeLongitude * g.lon, m_metresPerDegreeLatitude * g.lat, height};
  case RENDER_SPACE_PROJECTED: {
    Vector2<double> p;
    if (m_transform->transformGeodeticToProjected(g, p)) return {p.x, p.y, height};
    LOG_ERROR("coordinate transformation from geodetic to projected space failed");
    return {0, 0, 0};
  }
  // Cartesian and unknown kinds both leave the switch and share the datum conversion below it.
  case RENDER_SPACE_CARTESIAN: break;
  default: warnInvalidRenderSpace(); break;
  }
  return m_transform->getDatum().toCartesian(g, height);
}

template <>
Vector3<double>
RenderSpaceTransform::transformScaledGeodeticToRenderSpace(const Vector3<double>& v) const {
  // Returning the input directly avoids the rounding of a division followed by a multiplication.
  if (m_renderSpace == RENDER_SPACE_SCALED_GEODETIC) return v;
  // The input must have been scaled with this object's own factors, as dividing by them recovers
  // the degrees. GeodCoordT takes latitude first, hence y before x.
  const GeodCoordT<double> g(v.y / m_metresPerDegreeLatitude, v.x / m_metresPerDegreeLongitude);
  return transformGeodeticToRenderSpace(g, v.z);
}

// Projected input is already in the target form for projected space. Scaled geodetic space takes
// the way through degrees, and Cartesian space needs the inverse projection and the height
// together.
template <>
Vector3<double> RenderSpaceTransform::transformProjectedToRenderSpace(const Vector2<double>& p,
                                                                      double height) const {
  switch (m_renderSpace) {
  case RENDER_SPACE_SCALED_GEODETIC: {
    GeodCoordT<double> g;
    if (m_transform->transformProjectedToGeodetic(p, g))
      return {m_metresPerDegreeLongitude * g.lon, m_metresPerDegreeLatitude * g.lat, height};
    LOG_ERROR("coordinate transformation from projected to geodetic space failed");
    return {0, 0, 0};
  }
  case RENDER_SPACE_PROJECTED: return {p.x, p.y, height};
  case RENDER_SPACE_CARTESIAN: break;
  default: warnInvalidRenderSpace(); break;
  }
  Vector3<double> out;
  if (m_transform->transformProjectedToCartesian(p, height, out, false)) return out;
  LOG_ERROR("coordinate transformation from projected to cartesian space failed");
  return {0, 0, 0};
}
