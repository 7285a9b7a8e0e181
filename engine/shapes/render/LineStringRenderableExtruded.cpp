#include "engine/shapes/render/LineStringRenderableExtruded.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/ClipSpace.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPSimplify.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

const std::string LineStringRenderableExtruded::DesiredFragmentShader = "ColorGradient";

LineStringRenderableExtruded::LineStringRenderableExtruded(
    std::shared_ptr<LineString3<float>> geometry, const Vector4<float>& color,
    const Vector4<float>& highlightColor, float extrusionOpacity, float extrusionHeight,
    float extrusionWidth, float cullDistance, float fadeDistance, bool simplify, bool disconnected,
    ShapeRenderableID id, ShapeRenderStage& stage)
    : ShapeRenderable(id, stage), m_builtHighlighted(isHighlighted()),
      m_builtBold(hasStyleFlags(ShapeStyle::Bold)),
      m_builtSuperBold(hasStyleFlags(ShapeStyle::SuperBold)), m_builtScale(getStyle().scale),
      m_color(color), m_highlightColor(highlightColor), m_extrusionOpacity(extrusionOpacity),
      m_cullDistance(cullDistance), m_fadeDistance(fadeDistance),
      m_extrusionHeight(extrusionHeight), m_extrusionWidth(extrusionWidth), m_simplify(simplify),
      m_disconnected(disconnected), m_geometry(std::move(geometry)) {}

LineStringRenderableExtruded::~LineStringRenderableExtruded() = default;

bool LineStringRenderableExtruded::update(std::shared_ptr<LineString3<float>> geometry) {
  if (geometry != m_geometry)
    m_geometry = std::move(geometry);
  // The same line may come back changed in place.
  m_source = Source();
  m_desiresGeometryUpdate = true;
  return true;
}

void LineStringRenderableExtruded::dropGeometry() {
  m_boundingBoxValid = false;
  m_requiresGeometryUpdate = true;
  m_VertexArray.reset();
  m_vertices.clear();
}

void LineStringRenderableExtruded::invalidateGeometry() { dropGeometry(); }

void LineStringRenderableExtruded::releaseGL() { dropGeometry(); }

bool LineStringRenderableExtruded::updateGeometry() {
  dropGeometry();
  return updateVBO(m_geometry);
}

std::size_t LineStringRenderableExtruded::vertexCount() const {
  return m_VertexArray ? m_VertexArray->size() : 0;
}

bool LineStringRenderableExtruded::updateVBO(const std::shared_ptr<LineString3<float>>& geometry) {
  // Fade and ForcedColor act when drawing; these change the shape.
  if (m_builtHighlighted != isHighlighted() || m_builtBold != hasStyleFlags(ShapeStyle::Bold) ||
      m_builtSuperBold != hasStyleFlags(ShapeStyle::SuperBold) || m_builtScale != getStyle().scale)
    dropGeometry();
  if (!m_requiresGeometryUpdate)
    return true;
  std::vector<Vector4<float>> vertices = createExtrudedLineStringGeometry(geometry, &m_centreLine);
  if (vertices.empty())
    return false;
  calculateOBB(vertices, m_boundingBox);
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager)
    return false;
  m_VertexArray = manager->createStaticArray(static_cast<unsigned>(vertices.size()), 4, GL_FLOAT,
                                             vertices.data());
  if (!m_VertexArray)
    return false;
  m_vertices = std::move(vertices);
  ++m_geometryGeneration;
  m_builtHighlighted = isHighlighted();
  m_builtBold = hasStyleFlags(ShapeStyle::Bold);
  m_builtSuperBold = hasStyleFlags(ShapeStyle::SuperBold);
  m_builtScale = getStyle().scale;
  m_requiresGeometryUpdate = false;
  m_desiresGeometryUpdate = false;
  return true;
}

std::vector<Vector4<float>> LineStringRenderableExtruded::createExtrudedLineStringGeometry(
    const std::shared_ptr<LineString3<float>>& geometry, std::vector<Vector3<float>>* centreLine) {
  const ShapeRenderStage& stage = getShapeRenderStage();
  float support = 0, exponent = 0;
  stage.getLineStringSmoothingParameters(support, exponent);
  return createExtrudedTriangleStrip(geometry, stage.getZScale(), support, exponent,
                                     stage.getLineStringSimplificationError(),
                                     stage.uses2DMapRendering(), centreLine);
}

std::vector<Vector4<float>> LineStringRenderableExtruded::createExtrudedTriangleStrip(
    const std::shared_ptr<LineString3<float>>& geometry, float zScale, float smoothingSupport,
    float smoothingExponent, float simplificationError, bool flat,
    std::vector<Vector3<float>>* centreLine) {
  if (centreLine)
    centreLine->clear();
  const bool valid = geometry && geometry->getVertexCount() >= 2;
  const float effectiveZScale = flat ? 0.0f : zScale;

  // Smoothing and simplifying a long line costs far more than laying it on
  // the ground; a new ground (every view change) reuses the last result.
  Source& source = m_source;
  if (!(source.geometry == geometry && source.count == (geometry ? geometry->getVertexCount() : 0) &&
        source.zScale == effectiveZScale &&
        source.support == smoothingSupport && source.exponent == smoothingExponent &&
        source.error == simplificationError && source.valid)) {
    source = Source();
    if (m_simplify && !m_disconnected) {
      if (!valid) {
        LOG_WARNING(50, "Invalid linestring.");
        return {};
      }
      source.srs = geometry->getSRS();
      std::vector<Vector3<float>> raw(geometry->getVertexCount());
      for (unsigned i = 0; i < raw.size(); ++i) {
        raw[i] = geometry->getVertex(i);
        raw[i].z *= effectiveZScale;
      }
      m_sourcePointsRead += raw.size();
      std::vector<Vector3<float>> smoothed;
      shp::SHPSimplify::smooth(raw, smoothed, smoothingSupport, smoothingExponent, false, false,
                               true);
      shp::SHPSimplify::Simplify(smoothed, source.points, simplificationError, true, true, true);
    } else {
      if (!valid)
        return {};
      LineStringData3<float> data = geometry->toLineStringData();
      source.srs = std::move(data.srs);
      source.points = std::move(data.vertices);
      m_sourcePointsRead += source.points.size();
      for (Vector3<float>& p : source.points)
        p.z *= effectiveZScale;
    }
    source.geometry = geometry;
    source.count = geometry->getVertexCount();
    source.zScale = effectiveZScale;
    source.support = smoothingSupport;
    source.exponent = smoothingExponent;
    source.error = simplificationError;
    source.valid = true;
  }
  std::vector<Vector3<float>> points = source.points;
  const std::string srs = source.srs;
  if (points.size() < 2)
    return {};
  if (!flat && groundfollowing::isGeographic(srs))
    points = groundfollowing::followGround(points, getShapeRenderStage().ground());

  float width = m_extrusionWidth, height = m_extrusionHeight;
  if (isHighlighted()) {
    width *= 1.2f;
    height *= 1.2f;
  }
  if (hasStyleFlags(ShapeStyle::Bold)) {
    width *= 2.0f;
    height *= 2.0f;
  }
  if (hasStyleFlags(ShapeStyle::SuperBold)) {
    width *= 2.0f;
    height *= 2.0f;
  }
  const float scale = getStyle().scale;
  // Wide lines grow only half as much in height, so a scaled band does not
  // tower over the terrain.
  height *= scale > 1.0f ? (scale - 1.0f) * 0.5f + 1.0f : scale;
  width *= scale;

  for (Vector3<float>& p : points)
    p.z = flat ? (isHighlighted() ? 3.5f : 2.5f) : p.z + height;

  if (!transformProjectedToLocalRenderSpace(points, points, srs))
    return {};
  if (centreLine)
    *centreLine = points;

  const std::size_t n = points.size();
  std::vector<float> parameter(n, 0.0f);
  double total = 0;
  std::vector<double> along(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    total += static_cast<double>((points[i] - points[i - 1]).length());
    along[i] = total;
  }
  const double divisor = std::max(1.0, total);
  for (std::size_t i = 0; i < n; ++i)
    parameter[i] = static_cast<float>(along[i] / divisor);

  std::vector<Vector3<float>> left, right;
  extrudeLineString(points, width, left, right);

  std::vector<Vector3<float>> up(n);
  for (std::size_t i = 0; i < n; ++i)
    up[i] = getLocalRenderSpaceNormal(points[i]);

  std::vector<Vector4<float>> vertices;
  vertices.reserve(6 * n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    vertices.emplace_back(right[i], parameter[i]);
    vertices.emplace_back(left[i], parameter[i]);
  }
  const float drop = 2.0f * height;
  for (std::size_t i = 0; i < n; ++i) {
    vertices.emplace_back(right[i] - up[i] * drop, parameter[i]);
    vertices.emplace_back(right[i], parameter[i]);
  }
  for (std::size_t k = n; k-- > 0;) {
    vertices.emplace_back(left[k] - up[k] * drop, parameter[k]);
    vertices.emplace_back(left[k], parameter[k]);
  }
  vertices.emplace_back(right[0] - up[0] * drop, parameter[0]);
  vertices.emplace_back(right[0], parameter[0]);
  return vertices;
}

void LineStringRenderableExtruded::extrudeLineString(const std::vector<Vector3<float>>& centre,
                                                     float width, std::vector<Vector3<float>>& left,
                                                     std::vector<Vector3<float>>& right) const {
  left.clear();
  right.clear();
  const std::size_t n = centre.size();
  if (n < 2)
    return;
  const float half = width * 0.5f;
  std::vector<Vector3<float>> side(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vector3<float> direction = (centre[i + 1] - centre[i]).normalized();
    const Vector3<float> up = getLocalRenderSpaceNormal(centre[i]);
    side[i] = direction.cross(up).normalized();
  }
  side[n - 1] = side[n - 2];
  left.resize(n);
  right.resize(n);
  const Vector3<float> first = side[0].normalized();
  right[0] = centre[0] + first * half;
  left[0] = centre[0] - first * half;
  for (std::size_t i = 1; i < n; ++i) {
    if (side[i - 1].dot(side[i]) <= -0.9999f) {
      // The line doubles back: both edges meet at the turning point.
      right[i] = left[i] = centre[i];
      continue;
    }
    // Not lengthened at bends: the ribbon narrows at sharp corners.
    const Vector3<float> m = (side[i - 1] + side[i]).normalized();
    right[i] = centre[i] + m * half;
    left[i] = centre[i] - m * half;
  }
}

void LineStringRenderableExtruded::calculateOBB(const std::vector<Vector4<float>>& vertices,
                                                OBB<float>& obb) {
  if (vertices.empty()) {
    LOG_ERROR("Failed condition: lineString.size()");
    return;
  }
  const Matrix3x3T<float> orientation = getShapeRenderStage().uses2DMapRendering()
                                            ? Matrix3x3T<float>::identity()
                                            : getLocalRenderSpaceOrientation();
  float low[3], high[3];
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = std::numeric_limits<float>::max();
    high[axis] = -std::numeric_limits<float>::max();
  }
  for (const Vector4<float>& v : vertices)
    for (int axis = 0; axis < 3; ++axis) {
      const float d = orientation.at(axis, 0) * v.x + orientation.at(axis, 1) * v.y +
                      orientation.at(axis, 2) * v.z;
      low[axis] = std::min(low[axis], d);
      high[axis] = std::max(high[axis], d);
    }
  obb.orientation = orientation;
  for (int axis = 0; axis < 3; ++axis) {
    obb.centre[axis] = (low[axis] + high[axis]) * 0.5f;
    obb.halfExtents[axis] = std::fabs(high[axis] - low[axis]) * 0.5f;
  }
  m_boundingBoxValid = true;
}

bool LineStringRenderableExtruded::isVisibleFrom(const Camera& camera) const {
  if (!m_boundingBoxValid)
    return true;
  const Vector3<double> centre(m_boundingBox.getCorner(8));
  if ((camera.getPosition() - centre).length() > static_cast<double>(m_fadeDistance))
    return false;
  unsigned mask = 15;
  return m_boundingBox.isVisibleFrom(camera, mask);
}

float LineStringRenderableExtruded::fadeFactor(double distance) const {
  const double fade = m_fadeDistance;
  if (distance > fade)
    return 0.0f;
  if (distance > 0.9 * fade)
    return static_cast<float>((fade - distance) / (0.1 * fade));
  return 1.0f;
}

void LineStringRenderableExtruded::setupGL() {
  if (!m_VertexArray) {
    LOG_ERROR("Failed condition: m_VertexArray");
    return;
  }
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager)
    return;
  manager->enableVertexArray(m_VertexArray, RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->setUniform("mvp", manager->modelViewProjectionMatrix());
  const float pixelScale = getShapeRenderStage().getPixelScale();
  korvaneGL::gl().LineWidth(pixelScale * (isHighlighted() ? 6.0f : 3.75f));
}

bool LineStringRenderableExtruded::prepareRender(const Camera& camera, Vector3<float>& rgb,
                                                 float& ribbonAlpha, float& curtainAlpha) {
  if (!isHighlighted() && !isRenderingEnabled()) {
    LOG_ERROR("Rendering disabled linestring!");
    return false;
  }
  if (!updateVBO(m_geometry))
    return false;
  if (!m_VertexArray) {
    LOG_ERROR("Failed condition: m_VertexArray");
    return false;
  }
  const double distance =
      (camera.getPosition() - Vector3<double>(m_boundingBox.getCorner(8))).length();
  const Vector4<float> colour = hasStyleFlags(ShapeStyle::ForcedColor) ? getStyle().color : m_color;
  float alpha = colour.w * fadeFactor(distance);
  if (hasStyleFlags(ShapeStyle::Fade))
    alpha *= 0.25f;
  rgb = isHighlighted() ? m_highlightColor.xyz() : colour.xyz();
  ribbonAlpha = alpha;
  curtainAlpha = m_extrusionOpacity * alpha;
  return true;
}

void LineStringRenderableExtruded::render(const Camera& camera) {
  Vector3<float> rgb;
  float ribbonAlpha = 0, curtainAlpha = 0;
  if (!prepareRender(camera, rgb, ribbonAlpha, curtainAlpha))
    return;
  setupGL();
  drawNearer(camera);
  renderBoundaries(rgb, ribbonAlpha, curtainAlpha);
}

std::size_t LineStringRenderableExtruded::triangleIndexCount(bool flat) const {
  const std::size_t size = m_vertices.size();
  const std::size_t k = size / 3;
  const auto strip = [](std::size_t count) { return count > 2 ? 3 * (count - 2) : 0; };
  return (flat ? 0 : strip(std::min(2 * k + 2, size - k))) + strip(k);
}

void LineStringRenderableExtruded::appendTriangles(const Vector3<float>& rgb, float ribbonAlpha,
                                                   float curtainAlpha, bool flat,
                                                   std::vector<float>& positions,
                                                   std::vector<float>& colours,
                                                   std::vector<unsigned>& indices) const {
  const unsigned size = static_cast<unsigned>(m_vertices.size());
  const unsigned k = size / 3;
  const unsigned base = static_cast<unsigned>(positions.size() / 4);
  for (unsigned i = 0; i < size; ++i) {
    const Vector4<float>& v = m_vertices[i];
    positions.insert(positions.end(), {v.x, v.y, v.z, v.w});
    const float a = i < k ? ribbonAlpha : curtainAlpha;
    colours.insert(colours.end(), {rgb.x, rgb.y, rgb.z, a});
  }
  // A strip's triangles, every other one turned back so that all wind as
  // the strip's do.
  const auto strip = [&](unsigned first, unsigned count) {
    for (unsigned t = 0; t + 2 < count; ++t) {
      const unsigned a = base + first + t;
      if (t % 2 == 0)
        indices.insert(indices.end(), {a, a + 1, a + 2});
      else
        indices.insert(indices.end(), {a + 1, a, a + 2});
    }
  };
  if (!flat)
    strip(k, std::min(2 * k + 2, size - k));
  strip(0, k);
}

std::size_t LineStringRenderableExtruded::edgeIndexCount() const {
  const std::size_t points = m_vertices.size() / 3 / 2;
  return points > 1 ? 4 * points : 0;
}

void LineStringRenderableExtruded::appendEdgeLines(unsigned base, std::vector<unsigned>& indices) const {
  // The ribbon's vertices come first, right and left of each point in turn.
  // Its whole outline: both edges and both ends, so that no pixel of the
  // ribbon lies beyond the lines' ends.
  const unsigned points = static_cast<unsigned>(m_vertices.size() / 3 / 2);
  if (points < 2)
    return;
  for (unsigned i = 0; i + 1 < points; ++i)
    indices.insert(indices.end(), {base + 2 * i, base + 2 * i + 2, base + 2 * i + 1, base + 2 * i + 3});
  indices.insert(indices.end(), {base, base + 1, base + 2 * points - 2, base + 2 * points - 1});
}

namespace {
// How much nearer to the eye a line is drawn, in pixels at its own
// distance: about twice the error the terrain may show from afar.
constexpr double kNearerByPixels = 4.0;
} // namespace

Matrix4x4T<float> LineStringRenderableExtruded::nearerMatrix(const Camera& camera,
                                                             const RenderManager& manager) {
  return nearerByPixels(camera, manager, kNearerByPixels);
}

Matrix4x4T<float> LineStringRenderableExtruded::outlineMatrix(const Camera& camera,
                                                              const RenderManager& manager) {
  return nearerByPixels(camera, manager, 0.25 * kNearerByPixels);
}

Matrix4x4T<float> LineStringRenderableExtruded::nearerByPixels(const Camera& camera,
                                                               const RenderManager& manager,
                                                               double pixels) {
  // The terrain drawn from afar is coarser than the heights a line lies on
  // and would swallow it. Moving every vertex towards the eye by the same
  // fraction of its distance leaves it on the same pixel and changes only
  // its depth: a few pixels' worth of metres, so next to nothing near by.
  double px = 0, py = 0;
  camera.getPixelProjection(px, py, 1.0);
  const double pixelsPerRadian = std::min(px, py);
  if (!(pixelsPerRadian > pixels) || camera.getOrthogonal() > 0.0)
    return manager.modelViewProjectionMatrix();
  const float f = static_cast<float>(1.0 - pixels / pixelsPerRadian);
  return manager.modelViewMatrix() * RenderManager::Matrix::scale(f, f, f) *
         manager.projectionMatrix();
}

void LineStringRenderableExtruded::drawNearer(const Camera& camera) {
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager)
    return;
  manager->setUniform("mvp", nearerMatrix(camera, *manager));
}

void LineStringRenderableExtruded::renderBoundaries(const Vector3<float>& rgb, float ribbonAlpha,
                                                    float curtainAlpha) {
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager || !m_VertexArray)
    return;
  const int k = static_cast<int>(m_VertexArray->size() / 3);
  if (!getShapeRenderStage().uses2DMapRendering()) {
    const Vector4<float> curtain(rgb, curtainAlpha);
    manager->setUniform("solidColor", curtain);
    manager->setUniform("otherColor", curtain);
    manager->drawArrays(GL_TRIANGLE_STRIP, k, 2 * k + 2);
  }
  const Vector4<float> ribbon(rgb, ribbonAlpha);
  manager->setUniform("solidColor", ribbon);
  manager->setUniform("otherColor", ribbon);
  manager->drawArrays(GL_TRIANGLE_STRIP, 0, k);
}

void LineStringRenderableExtruded::renderSolidColor(const Camera& camera, const Vector3<float>& rgb) {
  if (!updateVBO(m_geometry))
    return;
  setupGL();
  // Picked where it shows: as near the eye as it is drawn.
  drawNearer(camera);
  renderBoundaries(rgb, 1.0f, 1.0f);
}

float LineStringRenderableExtruded::getEstimatedDistance(const Vector3<double>& position) {
  if (m_centreLine.empty())
    return 0.0f;
  const std::size_t n = m_centreLine.size();
  // About 128 samples are enough for an estimate.
  const std::size_t step = n > 128 ? n >> 7 : 1;
  const Vector3<float> p(position);
  float best = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < n; i += step)
    best = std::min(best, (m_centreLine[i] - p).lengthSquared());
  return std::sqrt(best);
}

bool LineStringRenderableExtruded::suggestMarkerPosition(const Camera& camera,
                                                         const Vector2<float>& reference,
                                                         Vector2<float>& position) {
  if (!isVisibleFrom(camera))
    return false;
  const std::vector<Vector4<float>> vertices =
      createExtrudedLineStringGeometry(m_geometry, nullptr);
  if (vertices.size() < 6)
    return false;
  camera.update();
  const Matrix4x4T<double>& m = camera.getViewProjectionMatrix();
  int x0 = 0, y0 = 0, w = 1, h = 1;
  camera.getViewport(x0, y0, w, h);
  const double width = w, height = h;
  const double tx = reference.x + 0.5, ty = height - reference.y - 0.5;
  double best = std::numeric_limits<float>::max();
  bool found = false;
  Vector2<float> out = position;
  const std::size_t segments = (vertices.size() - 2) / 3;
  for (std::size_t i = 0; i + 1 <= segments; ++i) {
    const Vector3<double> q((vertices[i].x + vertices[i + 1].x) * 0.5,
                            (vertices[i].y + vertices[i + 1].y) * 0.5,
                            (vertices[i].z + vertices[i + 1].z) * 0.5);
    const Vector4<double> c = clipspace::transform(m, q);
    const double s = 0.5 / c.w;
    const double sx = 0.5 * width + c.x * s * width + x0;
    const double sy = 0.5 * height + c.y * s * height + y0;
    if (!(sx > 0 && sy > 0 && sx < width && sy < height))
      continue;
    const double d = (sx - tx) * (sx - tx) + (sy - ty) * (sy - ty);
    if (d < best) {
      best = d;
      out = Vector2<float>(static_cast<float>(sx), static_cast<float>(sy));
      found = true;
    }
  }
  if (!found)
    return false;
  position = Vector2<float>(out.x, static_cast<float>(height) - out.y);
  return true;
}
