/*
 * Builds the vertices of line and point objects from their data ports and draws extruded lines.
 * Port points become scaled geodetic metres, in which lines are smoothed, draped and simplified;
 * the result moves to render space and is widened into triangle strips. Line strings build two
 * forms, a raised band with walls for drawing and a closed volume spanning the terrain's heights.
 * Rebuilt vertices set m_bVertexBufferDirty, and the render methods update the vertices first and
 * upload them only while that flag is set.
 */
#include "engine/shapes/shp/SHPDrawables.h"

#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shp/ShapeSettings.h"
#include "engine/shapes/shp/SHPSimplify.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"
#include "engine/shapes/shp/SHPUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace shp {

namespace {

constexpr double kDoubleEpsilon = 2.220446049250313e-16; // 2^-52
constexpr float kFloatEpsilon = 1.1920929e-07f;
using korvanemath::kPi;

// A vector too short to have a direction gives zero instead of a division by almost nothing, so a
// repeated point yields no sideways offset rather than a NaN.
Vector3<double> unitOrZero(const Vector3<double>& v) {
  const double length = std::sqrt(v.lengthSquared());
  return length <= kDoubleEpsilon ? Vector3<double>() : v / length;
}

// No renderer or no transform counts as not cartesian, so up is then the z axis.
bool isCartesian(const SHPShapefileRenderer* renderer) {
  const auto& transform = renderer ? renderer->getRenderSpaceTransform() : nullptr;
  return transform && transform->getRenderSpace() == RENDER_SPACE_CARTESIAN;
}

// The local up direction of a relative render-space point: the geocentric
// direction in a cartesian render space, z otherwise.
Vector3<double> upAt(const Vector3<float>& p, bool cartesian) {
  if (!cartesian)
    return Vector3<double>(0, 0, 1);
  // Render-space points are stored relative to SHPMap::m_clOffset; adding it back gives the vector
  // from the origin. It is not of unit length, so callers normalise what they derive from it.
  return Vector3<double>(p) + Vector3<double>(SHPMap::m_clOffset);
}

float iniFloat(const SHPShapefile* shapefile, const ini_parameters::IniParameter<float>& parameter) {
  return cachedSetting(SHPShapefile::settingsOf(shapefile), parameter);
}

// Programs of the render manager are selected by their shader pair.
bool selectSolidColorProgram(RenderManager* manager) {
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager->findGLSLVertexShader("WorldTransform", vertex) ||
      !manager->findGLSLFragmentShader("SolidColor", fragment))
    return false;
  // Both shaders are looked up before either is enabled, so a failed lookup leaves the current
  // selection as it was.
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
  return true;
}

// Scaled geodetic metres of one port point.
Vector3<float> toScaledGeodetic(const SHPShapefile& shapefile, const RenderSpaceTransform& transform,
                                const Vector3<float>& point) {
  // The point goes through projected coordinates to degrees and height, then the degrees are
  // scaled to metres. With x from longitude, y from latitude and z as height in comparable units,
  // the smoothing and simplification settings can act on distances.
  const Vector3<float> projected = shapefile.toProjected(point);
  const auto geodetic = shapefile.toGeodetic3d(projected.x, projected.y, projected.z);
  return Vector3<float>(float(geodetic.first.lon * transform.metresPerDegreeLongitude()),
                        float(geodetic.first.lat * transform.metresPerDegreeLatitude()),
                        float(geodetic.second));
}

} // namespace

// The kind bit is reported to the shapefile as soon as the object is made; line strings pass 2 and
// polygons 4. An object without a shapefile reports nothing.
SHPGeometryObject::SHPGeometryObject(SHPShapefile* shapefile, SHPObjectDataPort* port, std::uint32_t kindBit)
    : SHPObject(shapefile, port) {
  if (shapefile)
    shapefile->addGeometryKind(kindBit);
}

// ---------------------------------------------------------------- lines

SHPLineString::SHPLineString(SHPShapefile* shapefile, SHPObjectDataPort* port)
    : SHPGeometryObject(shapefile, port, 2u),
      m_fSmoothingSupport(iniFloat(shapefile, SETTING_SHAPE_SMOOTHING_SUPPORT)),
      m_fSmoothingExponent(iniFloat(shapefile, SETTING_SHAPE_SMOOTHING_EXPONENT)),
      m_fSimplificationError(iniFloat(shapefile, SETTING_SHAPE_SIMPLIFICATION_ERROR)),
      m_fThinLineWidth(iniFloat(shapefile, SETTING_SHAPE_THIN_LINEWIDTH)) {}

SHPObject::VertexList& SHPLineString::updateVolumeGeometry(SHPShapefileRenderer* renderer) {
  if (m_bGeometryDirty) {
    createVolume(renderer);
    m_bGeometryDirty = false;
    m_bVertexBufferDirty = true;
  }
  return m_vertices;
}

SHPObject::VertexList& SHPLineString::updateExtrudedGeometry(SHPShapefileRenderer* renderer) {
  if (m_bGeometryDirty) {
    // createExtruded appends, because a multi line string calls it once per part, so the old
    // vertices have to be cleared here.
    m_vertices.clear();
    createExtruded(m_pDataPort ? m_pDataPort->getGeometry() : nullptr, renderer);
    m_bGeometryDirty = false;
    m_bVertexBufferDirty = true;
  }
  return m_vertices;
}

// Turns the port's points into a smoothed or draped and then simplified line, still in scaled
// geodetic metres. On false, out is left untouched and the caller must not go on with it.
bool SHPLineString::prepareGeometry(SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer,
                                    VertexList& out) {
  if (!port || port->getNumPoints() < 2) {
    LOG_WARNING(50, "invalid linestring");
    return false;
  }
  // Without the renderer's transform there are no metres per degree.
  const auto& transform = renderer ? renderer->getRenderSpaceTransform() : nullptr;
  if (!transform || !m_pShapefile)
    return false;
  VertexList points;
  const int count = port->getNumPoints();
  points.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i)
    points.push_back(toScaledGeodetic(*m_pShapefile, *transform, port->getPoint(i)));

  VertexList shaped;
  const OGRwkbGeometryType type = port->getType();
  // These are OGR's 2.5D line string and multi line string. Such lines bring their own heights and
  // are only smoothed; the others are tesselated with the renderer's height map projection, which
  // supplies the heights.
  if (unsigned(type) == 0x80000002u || unsigned(type) == 0x80000005u) {
    SHPSimplify::smooth(points, shaped, m_fSmoothingSupport, m_fSmoothingExponent, false, false, true);
  } else {
    Function1<Vector3<double>, const Vector3<double>&>::ConstMemberFunctor<SHPShapefileRenderer> drape(
        renderer, &SHPShapefileRenderer::projectScaledGeodeticOntoHeightMap);
    SHPUtils::tesselateAlongHeightMap(shaped, points, drape,
                                      SHPShapefile::settingsOf(m_pShapefile).get(SETTING_MEASURE_PRECISION_HIGH));
  }
  out.clear();
  SHPSimplify::Simplify(shaped, out, m_fSimplificationError, true, true, true);
  return true;
}

// Offsets each centre point by half the line width to both sides, so left and right end up with
// one point per centre point. Fewer than two points leave both lists empty, as there is no
// direction to offset from.
void SHPLineString::extrudeLineString(const VertexList& centre, VertexList& left, VertexList& right,
                                      SHPShapefileRenderer* renderer) const {
  left.clear();
  right.clear();
  const std::size_t n = centre.size();
  if (n < 2)
    return;
  const bool cartesian = isCartesian(renderer);
  const double h = double(m_fLineWidth) * 0.5;

  std::vector<Vector3<double>> side(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vector3<double> direction = Vector3<double>(centre[i + 1]) - Vector3<double>(centre[i]);
    // Direction cross up points to the right of travel: with up on z, a line along +x has side (0,
    // -1, 0). For a width of 4, its first point at the origin then gives right (0, -2, 0) and left
    // (0, 2, 0).
    side[i] = unitOrZero(direction.cross(upAt(centre[i], cartesian)));
  }
  // The last point starts no segment and borrows the side of the one before it, so the join
  // formula below gives it that same side.
  side[n - 1] = side[n - 2];

  auto segmentLength = [&centre](std::size_t a, std::size_t b) {
    return std::sqrt((centre[b] - centre[a]).lengthSquared());
  };
  left.resize(n);
  right.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double scale = 1.0;
    // With mitre joins on, an inner point next to a segment of almost no length gets no width:
    // left and right both fall on the centre.
    if (m_bMitreJoins && i > 0 && i + 1 < n &&
        (segmentLength(i - 1, i) <= kFloatEpsilon || segmentLength(i, i + 1) <= kFloatEpsilon))
      scale = 0.0;
    const Vector3<double> p(centre[i]);
    Vector3<double> offset;
    if (i == 0) {
      offset = unitOrZero(side[0]) * (h * scale);
    } else if (side[i - 1].dot(side[i]) <= -0.9999) {
      offset = Vector3<double>();
    } else {
      // The summed sides are normalised, so the offset is h long at every bend. At a right angle
      // it lies at 45 degrees between the two sides, about 0.71 h from each segment's line.
      offset = unitOrZero(side[i - 1] + side[i]) * (h * scale);
    }
    right[i] = Vector3<float>(p + offset);
    left[i] = Vector3<float>(p - offset);
  }
}

void SHPLineString::createExtruded(SHPObjectGeometryPort* port, SHPShapefileRenderer* renderer) {
  const float height = m_pDataPort ? m_pDataPort->getExtrusionHeight() : 0.0f;
  VertexList points;
  // A part that cannot be prepared adds no vertices and leaves those of earlier parts in place.
  // Success also proves that renderer is not null, which the loop below needs.
  if (!prepareGeometry(port, renderer, points))
    return;
  for (Vector3<float>& p : points) {
    // The height is added while z is still a height above the ground reference; after the
    // transform, up may differ from point to point.
    p.z += height;
    p = Vector3<float>(renderer->transformScaledGeodeticToRenderSpace(Vector3<double>(p), true));
  }
  VertexList left, right;
  extrudeLineString(points, left, right, renderer);
  const bool cartesian = isCartesian(renderer);
  const std::size_t n = points.size();
  std::vector<Vector3<double>> down(n);
  // Twice the height, because the points are already raised by it: with a height of 50 the walls
  // run from 50 above the prepared line to 50 below.
  for (std::size_t i = 0; i < n; ++i)
    down[i] = unitOrZero(upAt(points[i], cartesian)) * (2.0 * double(height));

  // Three strips of 2n vertices follow: the band, the right wall and the left wall. renderExtruded
  // finds them by dividing the total by three, so 4 points give 24 vertices with strips starting
  // at 0, 8 and 16. Changing a strip's length here means changing the draw calls there.
  m_vertices.reserve(m_vertices.size() + 6 * n);
  for (std::size_t i = 0; i < n; ++i) {
    m_vertices.push_back(right[i]);
    m_vertices.push_back(left[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    m_vertices.push_back(Vector3<float>(Vector3<double>(right[i]) - down[i]));
    m_vertices.push_back(right[i]);
  }
  // Each pair starts with the upper vertex, the reverse of the right wall. Seen from between them
  // both walls therefore wind alike, and face culling treats them the same.
  for (std::size_t i = 0; i < n; ++i) {
    m_vertices.push_back(left[i]);
    m_vertices.push_back(Vector3<float>(Vector3<double>(left[i]) - down[i]));
  }
}

// Builds a closed body around the line that reaches from below the lowest terrain to above the
// highest. It starts by clearing the list, so every early return leaves the object without
// vertices.
void SHPLineString::createVolume(SHPShapefileRenderer* renderer) {
  m_vertices.clear();
  SHPObjectGeometryPort* port = m_pDataPort ? m_pDataPort->getGeometry() : nullptr;
  const auto& transform = renderer ? renderer->getRenderSpaceTransform() : nullptr;
  if (!port || port->getNumPoints() < 2 || !transform || !m_pShapefile)
    return;
  VertexList points;
  for (int i = 0; i < port->getNumPoints(); ++i)
    points.push_back(toScaledGeodetic(*m_pShapefile, *transform, port->getPoint(i)));
  VertexList simplified, smoothed;
  // The line is simplified before it is smoothed, the reverse of prepareGeometry. Heights do not
  // matter here, since top and bottom below replace z.
  SHPSimplify::Simplify(points, simplified, m_fSimplificationError, true, true, false);
  SHPSimplify::smooth(simplified, smoothed, m_fSmoothingSupport, m_fSmoothingExponent, true, true, false);
  if (smoothed.size() < 2)
    return;

  // Without terrain both heights stay 0.
  float lowest = FLT_MAX;
  // Starting from the opposite extremes lets the first point set both values; smoothed holds at
  // least two points, so neither extreme survives the loop.
  float highest = -FLT_MAX;
  SHPTerrainInfo* terrain = getTerrainInfo();
  for (const Vector3<float>& p : smoothed) {
    float low = 0.0f;
    float high = 0.0f;
    if (terrain)
      terrain->getMinMaxHeight(Vector3<float>(renderer->transformScaledGeodeticToRenderSpace(Vector3<double>(p), false)),
                               low, high);
    lowest = std::min(lowest, low);
    highest = std::max(highest, high);
  }
  // One height range serves the whole line, with a margin of 100 on both ends: terrain from 200 to
  // 350 gives a bottom at 100 and a top at 450.
  VertexList top, bottom;
  for (const Vector3<float>& p : smoothed) {
    top.push_back(Vector3<float>(renderer->transformScaledGeodeticToRenderSpace(
        Vector3<double>(p.x, p.y, double(highest) + 100.0), true)));
    bottom.push_back(Vector3<float>(renderer->transformScaledGeodeticToRenderSpace(
        Vector3<double>(p.x, p.y, double(lowest) - 100.0), true)));
  }
  VertexList topLeft, topRight, bottomLeft, bottomRight;
  extrudeLineString(top, topLeft, topRight, renderer);
  extrudeLineString(bottom, bottomLeft, bottomRight, renderer);
  // Top, right side, bottom and left side as one strip, joined by repeated
  // vertices; only the vertex set matters (it gives the bounding box).
  const VertexList* rings[5] = {&topLeft, &topRight, &bottomRight, &bottomLeft, &topLeft};
  // Neighbouring rings bound one face, and topLeft is listed twice to close the body. The first
  // vertex of each later face and the last vertex of each face are repeated, which makes 8n + 7
  // vertices for n points, or 23 for a line of two.
  for (int face = 0; face < 4; ++face) {
    const VertexList& a = *rings[face];
    const VertexList& b = *rings[face + 1];
    if (face > 0)
      m_vertices.push_back(a.front());
    for (std::size_t i = 0; i < a.size(); ++i) {
      m_vertices.push_back(a[i]);
      m_vertices.push_back(b[i]);
    }
    m_vertices.push_back(b.back());
  }
}

void SHPLineString::renderExtruded() {
  SHPShapefileRenderer* renderer = m_pShapefile ? m_pShapefile->getShapefileRenderer() : nullptr;
  if (!renderer) {
    LOG_ERROR("skipped - shapefile not renderable");
    return;
  }
  RenderManager* manager = renderer->getRenderManager();
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return;
  }
  // The vertices have to be current before the buffer flag is tested, because a rebuild is what
  // sets it.
  updateExtrudedGeometry(renderer);
  if (m_bVertexBufferDirty) {
    if (m_vertices.empty()) {
      LOG_ERROR("Nothing to render.");
      // The flag stays set, so the next call tries the upload again.
      return;
    }
    m_pVertexArray = manager->createStaticArray(unsigned(m_vertices.size()), 3, GL_FLOAT, m_vertices.data());
    m_bVertexBufferDirty = false;
  }
  if (!m_pVertexArray || m_vertices.empty())
    return;
  if (!selectSolidColorProgram(manager)) {
    LOG_ERROR("Failed to select program.");
    return;
  }
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableVertexArray(m_pVertexArray, RenderManager::PositionArray);
  manager->setUniform("mvp", manager->modelViewProjectionMatrix());
  const int n = int(m_vertices.size());
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, 1));
  // The band is drawn without culling so that it shows from above and from below. The walls after
  // it are drawn with back faces culled and with the alpha of m_fExtrusionAlpha.
  manager->disableState(GL_CULL_FACE);
  manager->drawArrays(GL_TRIANGLE_STRIP, 0, n / 3);
  manager->enableState(GL_CULL_FACE);
  korvaneGL::gl().CullFace(GL_BACK);
  manager->setUniform("solidColor", Vector4<float>(1, 0, 0, m_fExtrusionAlpha));
  manager->drawArrays(GL_TRIANGLE_STRIP, n / 3, n / 3);
  manager->drawArrays(GL_TRIANGLE_STRIP, 2 * n / 3, n - 2 * n / 3);
  manager->disableVertexArrays();
}

// Puts the strips of all parts into one vertex list and notes in m_partEnds where each part ends.
// Two parts of 3 and 2 prepared points add 18 and 12 vertices, which gives the ends 18 and 30.
SHPObject::VertexList& SHPMultiLineString::updateExtrudedGeometry(SHPShapefileRenderer* renderer) {
  LOG_INFO(10, "updateExtruded.");
  if (m_bGeometryDirty) {
    m_partEnds.clear();
    m_vertices.clear();
    auto* port = dynamic_cast<SHPMultiLinePersistentGeometryPort*>(m_pDataPort ? m_pDataPort->getGeometry()
                                                                               : nullptr);
    if (port) {
      const unsigned parts = port->getNumGeometries();
      for (unsigned g = 0; g < parts; ++g) {
        // createExtruded reads its points through this same port, so the part must be selected
        // first.
        port->setCurrentGeometry(g);
        createExtruded(port, renderer);
        // The end is recorded even when the part added nothing; it then repeats the previous one,
        // and the entries stay in step with the part numbers.
        m_partEnds.push_back(std::uint32_t(m_vertices.size()));
      }
    }
    m_bGeometryDirty = false;
    m_bVertexBufferDirty = true;
  }
  return m_vertices;
}

void SHPMultiLineString::renderExtruded() { LOG_INFO(10, "renderExtruded."); }

// ---------------------------------------------------------------- points

void SHPPoint::createVolume(SHPShapefileRenderer* renderer) {
  // Builds a ten-sided upright prism around the point: the top ring, the bottom ring, then the
  // wall.
  m_vertices.clear();
  SHPObjectGeometryPort* port = m_pDataPort ? m_pDataPort->getGeometry() : nullptr;
  if (!port || !renderer || !m_pShapefile || port->getNumPoints() < 1)
    return;
  const Vector3<float> projected = m_pShapefile->toProjected(port->getPoint(0));
  const GeodCoordT<double> geodetic = m_pShapefile->toGeodetic(projected.x, projected.y, projected.z);
  const double low = 10.0;
  const double high = 1500.0;
  // These axes serve a flat render space. In a cartesian one the horizontal directions depend on
  // the place and come from the datum.
  Vector3<double> east(1, 0, 0);
  Vector3<double> south(0, 1, 0);
  if (isCartesian(renderer)) {
    east = renderer->getDatum().getEastVector(geodetic);
    south = renderer->getDatum().getSouthVector(geodetic);
  }
  // The margins of 10 widen the range, so the prism stands from height 0 to 1510.
  const Vector3<double> top = renderer->transformGeodeticToRenderSpace({geodetic, high + 10.0}, true);
  const Vector3<double> bottom = renderer->transformGeodeticToRenderSpace({geodetic, low - 10.0}, true);
  Vector3<double> ring[10];
  for (int k = 0; k < 10; ++k) {
    // Steps of pi / 5 are 36 degrees, so k = 0 to 9 goes round once; the radius is half the point
    // size.
    const double a = k * kPi / 5.0;
    ring[k] = (east * std::cos(a) + south * std::sin(a)) * (double(m_fPointSize) * 0.5);
  }
  // Ten vertices for each ring and 22 for the wall, whose first pair is repeated to close it.
  m_vertices.reserve(42);
  for (int k = 0; k < 10; ++k)
    m_vertices.emplace_back(top + ring[k]);
  // The bottom ring runs backwards, so that the two end faces wind in opposite directions and both
  // face away from the prism.
  for (int k = 9; k >= 0; --k)
    m_vertices.emplace_back(bottom + ring[k]);
  for (int k = 0; k < 10; ++k) {
    m_vertices.emplace_back(top + ring[k]);
    m_vertices.emplace_back(bottom + ring[k]);
  }
  m_vertices.emplace_back(top + ring[0]);
  m_vertices.emplace_back(bottom + ring[0]);
}

SHPObject::VertexList& SHPPoint::updateVolumeGeometry(SHPShapefileRenderer* renderer) {
  if (m_bGeometryDirty) {
    createVolume(renderer);
    m_bVertexBufferDirty = true;
  }
  return m_vertices;
}

void SHPPoint::renderVolume() {
  if (!SHPShapefile::settingsOf(m_pShapefile).get(SETTING_SHOW_POI_POINTS))
    return;
  SHPShapefileRenderer* renderer = m_pShapefile ? m_pShapefile->getShapefileRenderer() : nullptr;
  if (!renderer) {
    LOG_ERROR("skipped - shapefile not renderable");
    return;
  }
  RenderManager* manager = renderer->getRenderManager();
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return;
  }
  updateVolumeGeometry(renderer);
  if (m_bVertexBufferDirty && !m_vertices.empty()) {
    updateVBO(*manager, m_uiVertexBufferHandle, unsigned(m_vertices.size()), &m_vertices.front().x);
    m_bVertexBufferDirty = false;
  }
}

// While points are shown the box comes from the base class; otherwise a small fixed box around the
// position stands in, without building any vertices. The early returns leave the dirty flag as it
// is, so a later request can try again.
void SHPPoint::updateBoundingBox() {
  if (SHPShapefile::settingsOf(m_pShapefile).get(SETTING_SHOW_POI_POINTS)) {
    SHPObject::updateBoundingBox();
    return;
  }
  SHPShapefileRenderer* renderer = m_pShapefile ? m_pShapefile->getShapefileRenderer() : nullptr;
  if (!renderer) {
    LOG_ERROR("skipped - shapefile not renderable");
    return;
  }
  SHPObjectGeometryPort* port = m_pDataPort ? m_pDataPort->getGeometry() : nullptr;
  if (!port || port->getNumPoints() < 1)
    return;
  const Vector3<float> projected = m_pShapefile->toProjected(port->getPoint(0));
  const Vector3<double> position =
      renderer->transformGeodeticToRenderSpace(m_pShapefile->toGeodetic3d(projected.x, projected.y, projected.z), true);
  const Matrix3x3T<float>& q = SHPMap::m_clOrientationInverse;
  if (!m_pBoundingBox)
    m_pBoundingBox = new OBB<float>();
  // An OBB keeps its centre in coordinates along its own axes, so the render-space position is
  // rotated into them.
  for (int i = 0; i < 3; ++i)
    m_pBoundingBox->centre[i] =
        float(double(q[i]) * position.x + double(q[i + 3]) * position.y + double(q[i + 6]) * position.z);
  // Half extents of 5 give a box 10 across, whatever the point size.
  m_pBoundingBox->halfExtents = Vector3<float>(5, 5, 5);
  m_pBoundingBox->orientation = SHPMap::m_clOrientation;
  m_bBoundingBoxDirty = false;
}

// ---------------------------------------------------------------- polygons

SHPPolygon::SHPPolygon(SHPShapefile* shapefile, SHPObjectDataPort* port) : SHPGeometryObject(shapefile, port, 4u) {
  m_clNormalColor.w = 0.5f;
}

// A polygon offers no volume vertices: the list is emptied on each call and the renderer is not
// consulted.
SHPObject::VertexList& SHPPolygon::updateVolumeGeometry(SHPShapefileRenderer*) {
  m_vertices.clear();
  return m_vertices;
}

void SHPPolygon::renderTexture() {
  // A missing port or one of another class gives null here, and nothing is fetched.
  auto* port = dynamic_cast<SHPPolygonGeometryPort*>(m_pDataPort ? m_pDataPort->getGeometry() : nullptr);
  if (!port)
    return;
  port->getExteriorRing();
  for (unsigned i = 0; i < port->getNumInteriorRings(); ++i)
    port->getInteriorRing(i);
}

void SHPMultiPolygon::renderTexture() {
  auto* port = dynamic_cast<SHPMultiPolygonGeometryPort*>(m_pDataPort ? m_pDataPort->getGeometry() : nullptr);
  if (!port)
    return;
  for (unsigned g = 0; g < port->getNumGeometries(); ++g) {
    // A part without a polygon port is passed over, and the remaining parts are still visited.
    SHPPolygonGeometryPort* polygon = port->getPolygonPort(g);
    if (!polygon)
      continue;
    polygon->getExteriorRing();
    for (unsigned i = 0; i < polygon->getNumInteriorRings(); ++i)
      polygon->getInteriorRing(i);
  }
}

} // namespace shp
