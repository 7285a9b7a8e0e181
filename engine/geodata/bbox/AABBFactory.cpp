/*
 * Turns a cell address into box corners, a node transform and projected bounds. Heights come from
 * the store and positions from the georeference. The patch corners go from projected to geodetic
 * coordinates and then to datum normals; the angles between these normals choose the transform and
 * raise the top of the box. The constructor only makes an empty store, so readBoundingBoxIndex has
 * to succeed before the heights mean anything.
 */
#include "engine/geodata/bbox/AABBFactory.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/GLSLTransform.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kLazyPrefix[] = "@lazy@";
// Corner normals further apart than this bend the patch onto the sphere.
constexpr double kCurvedAngle = 1.5e-4;
// A cell spanning this much of the globe cannot be boxed by its corners.
constexpr double kWholeDatumSpan = 50.0;
constexpr float kTopMargin = 0.25f;
constexpr float kBottomMargin = 2.5f;

Vector3<float> toFloat(const Vector3<double>& v) { return Vector3<float>(v); }

// Rounding can push the dot product of two unit vectors just past 1, where acos would return NaN.
double clampedAcos(double cosine) { return std::acos(std::max(-1.0, std::min(1.0, cosine))); }

} // namespace

AABBFactory::AABBFactory(const TerrainQuadtreeHeader& header, GeoRefFactory& factory)
    : m_store(new BBStore), m_projection(header.projection), m_factory(factory),
      m_radius(static_cast<float>(header.projection.datum.getRadius())) {
  // This radius is shared by the curved transforms, so the factory built last decides it.
  CurvedGLSLTransform::setRadius(m_radius);
}

AABBFactory::~AABBFactory() = default;

bool AABBFactory::readBoundingBoxIndex(const char* path, unsigned trunkLevels,
                                       unsigned crownLevels) {
  const std::string full = path ? path : "";
  const std::size_t prefix = std::strlen(kLazyPrefix);
  // A path shorter than the prefix compares unequal and is opened the plain way.
  const bool opened = full.compare(0, prefix, kLazyPrefix) == 0
                          ? m_store->openLazy(full.c_str() + prefix)
                          : m_store->open(full.c_str());
  if (!opened) {
    LOG_ERROR("error while reading bounding box file " << full);
    return false;
  }
  // Lazy opening reports success even for an unreadable file. Such a store has 0 levels, so this
  // comparison is what turns it down.
  if (m_store->trunkLevels() != trunkLevels || m_store->crownLevels() != crownLevels) {
    LOG_ERROR("bounding box quadtree format does not match: "
              << m_store->trunkLevels() << "/" << m_store->crownLevels() << " instead of "
              << trunkLevels << "/" << crownLevels << " trink/crown levels found.");
    return false;
  }
  m_trunkLevels = trunkLevels;
  m_crownLevels = crownLevels;
  return true;
}

void AABBFactory::create_bounding_box_and_transform(unsigned x, unsigned y, unsigned level,
                                                    unsigned levelOffset, Vector3<float>* corners,
                                                    Transform** transform) {
  // Without a projection neither output is written; the caller's values stay as they were.
  if (m_projection.kind == PROJECTION_NONE)
    return;
  const GeoRefFactory& f = m_factory;
  float min = 0, max = 0;
  // The result is not checked: a cell without a range comes back as (0, 0) and is boxed around
  // height 0.
  m_store->getMinMax(x, y, level + levelOffset, min, max);
  if (!f.isInsideDomain(x, y, level, false))
    m_store->getMinMax(0, 0, 0, min, max);

  const Vector2<float> e = f.getLocalPatchExtent(x, y, level);
  // Bit 0 of the index steps along x and bit 1 along y. Corners 0 and 3 are therefore diagonal, 0
  // and 1 share the x edge, 0 and 2 the y edge; the spans, normals and transforms below rely on
  // this order.
  const Vector2<double> q[4] = {
      f.getProjectedCoordinate(x, y, level, 0, 0),
      f.getProjectedCoordinate(x, y, level, e.x, 0),
      f.getProjectedCoordinate(x, y, level, 0, e.y),
      f.getProjectedCoordinate(x, y, level, e.x, e.y),
  };
  const RenderSpaceTransform& space = f.getRenderSpace();
  const CoordinateTransform& ct = space.getCoordinateTransform();
  GeodCoordT<double> g[4];
  for (int i = 0; i < 4; ++i)
    ct.transformProjectedToGeodetic(q[i], g[i]);

  if (space.getRenderSpace() == RENDER_SPACE_CARTESIAN) {
    const double spanLon = std::fabs(g[1].lon - g[0].lon);
    const double spanLat = std::fabs(g[2].lat - g[0].lat);
    // Written as negated comparisons so that a NaN span also lands here. The box becomes the cube
    // from -m_radius to m_radius on each axis, and the function returns before any transform is
    // made.
    if (!(spanLon < kWholeDatumSpan) || !(spanLat < kWholeDatumSpan)) {
      if (corners)
        for (int i = 0; i < 8; ++i)
          corners[i] = Vector3<float>((i & 1) ? m_radius : -m_radius,
                                      (i & 2) ? m_radius : -m_radius,
                                      (i & 4) ? m_radius : -m_radius);
      return;
    }
  }

  const trDatum& datum = m_projection.datum;
  Vector3<double> n[4];
  for (int i = 0; i < 4; ++i)
    n[i] = datum.getNormalVector<double>(g[i]);

  if (transform) {
    const float w = static_cast<float>(q[1].x - q[0].x);
    // Projected width per unit of local patch extent: a cell 512 wide with an extent of 2 gives
    // 256.
    const float zScale = w / e.x;
    // Only the edge from corner 0 to corner 2 is tested. On a sphere of radius 6,371,000 m the
    // limit of 1.5e-4 radians is an arc of about 956 m; shorter edges get the cheaper flat patch.
    if (clampedAcos(n[0].dot(n[2])) > kCurvedAngle) {
      *transform = new CurvedGLSLTransform(toFloat(n[0]), toFloat(n[1]), toFloat(n[2]),
                                           toFloat(n[3]), 0, zScale, e.x, e.y);
    } else {
      Vector3<double> origin, c[3];
      ct.transformProjectedToCartesian(q[0], 0.0, origin, true);
      for (int i = 0; i < 3; ++i) {
        c[i] = Vector3<double>::null;
        if (!ct.transformProjectedToCartesian(q[i], 0.0, c[i], false))
          c[i] = Vector3<double>::null;
      }
      // A failed conversion leaves c[0] null, and the length test then keeps the normal null
      // instead of dividing by zero.
      const double length = c[0].length();
      const Vector3<double> normal =
          length <= 2.220446049250313e-16 ? Vector3<double>::null : c[0] / length;
      *transform = new PlanarGLSLTransform(toFloat(origin), toFloat(c[0] - origin),
                                           toFloat(c[1] - c[0]), toFloat(c[0] - c[2]),
                                           toFloat(normal), 0, zScale, e.x, e.y);
    }
  }

  if (corners) {
    const double d = n[0].dot(n[3]);
    float top = max;
    if (d < 0.99999) {
      const double a = clampedAcos(d);
      // Between corners at height max the flat top would cut through the arc, so the corners go up
      // until the middle of the diagonal reaches max. With radius 6,371,000, max 1000 and an angle
      // of 0.01, 6,372,000 / cos(0.005) - 6,371,000 is about 1080, a lift of 80.
      const double lifted = (double(m_radius) + max) / std::cos(a / 2) - m_radius;
      if (!std::isnan(lifted))
        top = static_cast<float>(lifted);
    }
    top += kTopMargin;
    // The flat bottom already sinks below the arc between its corners, so the margin is enough
    // here.
    const float bottom = min - kBottomMargin;
    for (int i = 0; i < 4; ++i) {
      corners[i] = toFloat(space.transformProjectedToRenderSpace<double>(q[i], top));
      corners[i + 4] = toFloat(space.transformProjectedToRenderSpace<double>(q[i], bottom));
    }
  }
}

bool AABBFactory::metaDataCompleted(unsigned x, unsigned y, unsigned level) {
  // The level goes on unchanged; a caller working with a level offset has to add it first.
  return m_store->metaDataCompleted(x, y, level);
}

void AABBFactory::getProjectedBounds(unsigned x, unsigned y, unsigned level, unsigned levelOffset,
                                     AABB2<float>& bounds, float& minHeight, float& maxHeight) {
  m_store->getMinMax(x, y, level + levelOffset, minHeight, maxHeight);
  const Vector2<float> e = m_factory.getLocalPatchExtent(x, y, level);
  const Vector2<float> p0(m_factory.getProjectedCoordinate(x, y, level, 0, 0));
  const Vector2<float> p1(m_factory.getProjectedCoordinate(x, y, level, e.x, e.y));
  // Two opposite corners span the rectangle, and sorting them keeps minimum below maximum even
  // where a projected axis runs backwards. The heights are returned without the box margins.
  bounds = AABB2<float>(std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
                        std::max(p0.y, p1.y));
}
