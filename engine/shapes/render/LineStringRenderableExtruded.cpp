/*
 * Turns a line into vertices for a ribbon with a hanging curtain, uploads them and draws them.
 * Points are first smoothed or thinned into m_source, then laid on the ground and extruded, and
 * the result is kept both in m_VertexArray and in m_vertices. Short lines do all this inside
 * updateVBO; long ones in a job that postBuild starts and adopt takes over on a later call. A new
 * line, ground or style raises m_wanted, and a finished job is used only if it was started for the
 * current count. Drawing needs updateVBO, then setupGL, then drawNearer, in that order.
 */
#include "engine/shapes/render/LineStringRenderableExtruded.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/ClipSpace.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/render/LineBuildThread.h"
#include "engine/shapes/render/LineGeometry.h"
#include "engine/shapes/render/ShapeRenderStage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

const std::string LineStringRenderableExtruded::DesiredFragmentShader = "ColorGradient";

// The style snapshot starts out equal to the present style, so styleChanged reports nothing until
// the style really moves.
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

namespace {
// Lines of more points than this are built on the line builder thread; a
// shorter one costs a frame no more than a few milliseconds.
constexpr unsigned kBuiltAwayFrom = 20000;
// Points transformed under one taking of the stage's lock away from the
// render thread, so that a frame never waits long for it.
constexpr std::size_t kSlice = 8192;
} // namespace

// A build on the line builder thread: what it starts from, and what it made
// once done is set. The renderable and the job share it; neither reads
// the other's half while the job runs.
struct LineStringRenderableExtruded::AwayBuild {
  // Set by cancelBuild, or by the job itself once the builder thread is stopping.
  std::atomic<bool> cancelled{false};
  // Stored with release by the job and loaded with acquire in buildAway, so whoever sees it true
  // also sees everything under Made complete.
  std::atomic<bool> done{false};
  // The value of m_wanted when the build was posted; if the two differ on completion, the result
  // is out of date and is dropped.
  std::uint64_t wanted = 0;
  // From: the ready points, or the line's vertices to make them from.
  std::shared_ptr<const linegeometry::Source> source;
  // Set only when no ready source could be reused; the job moves it into the source it makes.
  std::shared_ptr<LineString3<float>> geometry;
  linegeometry::SourceParameters parameters;
  groundfollowing::Ground ground;
  linegeometry::Look look;
  // Worked out when the build is posted, so the job needs nothing from the renderable itself; the
  // identity on a flat map.
  Matrix3x3T<float> orientation;
  // Made.
  std::size_t pointsRead = 0;
  // Filled only when the job had to make a source itself, so that adopt can keep it for the next
  // build.
  std::shared_ptr<const linegeometry::Source> madeSource;
  std::vector<Vector4<float>> vertices;
  std::vector<Vector3<float>> centreLine;
  OBB<float> box;
};

// A running job holds its own share of the AwayBuild, so the renderable can go away without
// waiting for it.
LineStringRenderableExtruded::~LineStringRenderableExtruded() { cancelBuild(); }

// Resetting m_source matters even when the pointer is the same: the reuse test compares pointer,
// count and parameters, and would miss points moved in place.
bool LineStringRenderableExtruded::update(std::shared_ptr<LineString3<float>> geometry) {
  if (geometry != m_geometry)
    m_geometry = std::move(geometry);
  // The same line may come back changed in place.
  m_source.reset();
  ++m_wanted;
  m_desiresGeometryUpdate = true;
  return true;
}

// Keeps m_source, so the rebuild can skip smoothing and only lay the line again. Raising m_wanted
// also makes a build in flight out of date.
void LineStringRenderableExtruded::dropGeometry() {
  m_boundingBoxValid = false;
  m_requiresGeometryUpdate = true;
  m_VertexArray.reset();
  m_vertices.clear();
  ++m_wanted;
}

void LineStringRenderableExtruded::invalidateGeometry() { dropGeometry(); }

// A long line only gets a new m_wanted and keeps its buffer, because dropping it would leave
// nothing to draw until the job is done.
void LineStringRenderableExtruded::groundChanged() {
  if (!buildsAway()) {
    dropGeometry();
    return;
  }
  ++m_wanted;
  m_desiresGeometryUpdate = true;
}

void LineStringRenderableExtruded::releaseGL() { dropGeometry(); }

// For a long line, false usually means that the build is still under way, not that it failed. A
// short line is dropped first, since updateVBO would otherwise return early with the old buffer.
bool LineStringRenderableExtruded::updateGeometry() {
  if (buildsAway())
    return buildAway();
  dropGeometry();
  return updateVBO(m_geometry);
}

std::size_t LineStringRenderableExtruded::vertexCount() const {
  return m_VertexArray ? m_VertexArray->size() : 0;
}

// The limit itself still counts as short: 20000 points are built by the caller, 20001 on the
// builder thread. Without a builder thread every line is built by the caller.
bool LineStringRenderableExtruded::buildsAway() const {
  return m_geometry && m_geometry->getVertexCount() > kBuiltAwayFrom &&
         getShapeRenderStage().lineBuilds() != nullptr;
}

void LineStringRenderableExtruded::takeStyleSnapshot() {
  m_builtHighlighted = isHighlighted();
  m_builtBold = hasStyleFlags(ShapeStyle::Bold);
  m_builtSuperBold = hasStyleFlags(ShapeStyle::SuperBold);
  m_builtScale = getStyle().scale;
}

bool LineStringRenderableExtruded::styleChanged() const {
  // Fade and ForcedColor act when drawing; these change the shape.
  return m_builtHighlighted != isHighlighted() || m_builtBold != hasStyleFlags(ShapeStyle::Bold) ||
         m_builtSuperBold != hasStyleFlags(ShapeStyle::SuperBold) ||
         m_builtScale != getStyle().scale;
}

// Returns whether there is a buffer to draw, which for a long line may still be the old one.
// Geometry other than m_geometry is built at once whatever its length, since jobs read m_geometry.
bool LineStringRenderableExtruded::updateVBO(const std::shared_ptr<LineString3<float>>& geometry) {
  if (geometry == m_geometry && buildsAway()) {
    // The old buffer stays drawn until the new one is ready; the snapshot
    // is of the style the newest build is made for.
    if (styleChanged()) {
      // Counted once per change: buildAway below posts a build for the new count, and postBuild
      // renews the snapshot, so the next frame finds the style unchanged.
      ++m_wanted;
      m_desiresGeometryUpdate = true;
    }
    // Both flags stay set until adopt succeeds, so each draw in between comes here and picks up a
    // finished job.
    if (m_requiresGeometryUpdate || m_desiresGeometryUpdate)
      buildAway();
    return static_cast<bool>(m_VertexArray);
  }
  // A short line is cheap enough to rebuild on the spot, so a new style drops the old buffer
  // straight away.
  if (styleChanged())
    dropGeometry();
  // m_desiresGeometryUpdate alone does not rebuild here; the old buffer is drawn until
  // updateGeometry is called.
  if (!m_requiresGeometryUpdate)
    return true;
  // A job may still be running from when the line was long; its result must not replace the one
  // built here.
  cancelBuild();
  std::vector<Vector4<float>> vertices = createExtrudedLineStringGeometry(geometry, &m_centreLine);
  // On this and the next failures m_requiresGeometryUpdate stays set, so the following call tries
  // again.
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
  // Moved only after the upload has read the data. From here on m_vertices mirrors m_VertexArray,
  // and the new generation tells batches that their copy is old.
  m_vertices = std::move(vertices);
  ++m_geometryGeneration;
  takeStyleSnapshot();
  m_requiresGeometryUpdate = false;
  m_desiresGeometryUpdate = false;
  return true;
}

// Does not wait: the job sees the flag at its next check, and whatever it still makes goes with
// its own share of the build.
void LineStringRenderableExtruded::cancelBuild() {
  if (m_away)
    m_away->cancelled.store(true);
  m_away.reset();
}

// Order matters: first take a finished build, then drop one made for an older wish, then post a
// new one if none is left. True comes back only from a successful adopt.
bool LineStringRenderableExtruded::buildAway() {
  if (m_away && m_away->done.load(std::memory_order_acquire)) {
    // Moving out empties m_away, so the steps below see no build in flight and may post the next
    // one.
    const std::shared_ptr<AwayBuild> build = std::move(m_away);
    m_sourcePointsRead += build->pointsRead;
    if (build->wanted == m_wanted) {
      if (adopt(*build))
        return true;
      // Remembers the count that failed, so that a line that yields no vertices is not posted
      // again every frame. Any later raise of m_wanted lifts the block.
      m_failedWanted = m_wanted;
    }
  }
  if (m_away && m_away->wanted != m_wanted)
    cancelBuild();
  if (!m_away && m_failedWanted != m_wanted)
    postBuild();
  return false;
}

// Gathers on the calling thread all that the job reads from the renderable, because style,
// geometry pointer and source may change while it runs.
void LineStringRenderableExtruded::postBuild() {
  ShapeRenderStage& stage = getShapeRenderStage();
  LineBuildThread* builder = stage.lineBuilds();
  if (!builder)
    return;
  auto build = std::make_shared<AwayBuild>();
  build->wanted = m_wanted;
  const bool flat = stage.uses2DMapRendering();
  float support = 0, exponent = 0;
  stage.getLineStringSmoothingParameters(support, exponent);
  // A flat map takes heights times zero, so its sources differ in parameters from those of the
  // terrain view and the two are not mixed up.
  build->parameters.zScale = flat ? 0.0f : stage.getZScale();
  build->parameters.support = support;
  build->parameters.exponent = exponent;
  build->parameters.error = stage.getLineStringSimplificationError();
  // Disconnected lines are not smoothed, whatever m_simplify says.
  build->parameters.smooth = m_simplify && !m_disconnected;
  const unsigned count = m_geometry->getVertexCount();
  // A ready source is shared only if line, point count and all parameters match. After a mere
  // ground or style change they do, and the job goes straight to laying.
  if (m_source && m_source->geometry == m_geometry && m_source->count == count &&
      m_source->parameters == build->parameters) {
    build->source = m_source;
  } else {
    // Read by the job: a copy of a million points made here cost the frame
    // a tenth of a second in fresh pages alone.
    build->geometry = m_geometry;
  }
  if (!flat)
    build->ground = stage.ground();
  build->look = look();
  build->orientation = flat ? Matrix3x3T<float>::identity() : getLocalRenderSpaceOrientation();
  // Taken at posting, not at adoption, so a style changed while the job runs differs from the
  // snapshot and brings about a newer build.
  takeStyleSnapshot();
  m_away = build;
  // The captured share keeps the build alive after a cancel. The stage and the builder are held by
  // address, so both must outlive the job.
  builder->post([build, &stage, builder]() {
    const std::atomic<bool>& cancelled = build->cancelled;
    // Stopping builder or dropped build: nothing is wanted any more.
    const auto over = [&]() {
      // Stopping is turned into a cancel because makeSource and lay are handed only that flag.
      if (builder->stopping())
        build->cancelled.store(true);
      return cancelled.load();
    };
    std::shared_ptr<const linegeometry::Source> source = build->source;
    if (!source && !over()) {
      LineStringData3<float> data = build->geometry->toLineStringData();
      build->pointsRead = data.vertices.size();
      // Counted before the vector is moved into makeSource, which leaves nothing reliable to
      // count.
      const std::size_t count = data.vertices.size();
      auto made = count >= 2 ? linegeometry::makeSource(std::move(data.vertices),
                                                        std::move(data.srs), build->parameters,
                                                        &cancelled)
                             : nullptr;
      if (made) {
        // Line and count are recorded with the source as the key that later builds compare
        // against.
        made->geometry = std::move(build->geometry);
        made->count = static_cast<unsigned>(count);
        source = made;
        build->madeSource = source;
      }
    }
    if (source && !over()) {
      build->vertices = linegeometry::lay(*source, build->ground, build->look, stage, kSlice,
                                          &build->centreLine, &cancelled);
      if (!build->vertices.empty())
        linegeometry::boundingBox(build->vertices, build->orientation, build->box);
    }
    // Set even after a cancel or with nothing made; otherwise buildAway would wait for this build
    // as long as it is wanted. An empty vertex list then tells adopt that it failed.
    build->done.store(true, std::memory_order_release);
  });
}

// Needs a build made for the current m_wanted, which buildAway checks. On failure the old buffer,
// vertices and box stay as they are and remain drawable.
bool LineStringRenderableExtruded::adopt(AwayBuild& build) {
  // Kept even if the rest fails, so the smoothing already paid for is not repeated.
  if (build.madeSource)
    m_source = build.madeSource;
  if (build.vertices.empty())
    return false;
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager)
    return false;
  std::shared_ptr<VertexArray> array = manager->createStaticArray(
      static_cast<unsigned>(build.vertices.size()), 4, GL_FLOAT, build.vertices.data());
  if (!array)
    return false;
  m_VertexArray = std::move(array);
  m_vertices = std::move(build.vertices);
  m_centreLine = std::move(build.centreLine);
  // Read from the member, as the build's own vector has just been moved from.
  m_pointsBuiltAway += m_centreLine.size();
  m_boundingBox = build.box;
  m_boundingBoxValid = true;
  ++m_geometryGeneration;
  m_requiresGeometryUpdate = false;
  m_desiresGeometryUpdate = false;
  return true;
}

linegeometry::Look LineStringRenderableExtruded::look() const {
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
  // At scale 3 the width triples while the height factor is (3 - 1) * 0.5 + 1 = 2; at 0.5 both are
  // halved.
  const float scale = getStyle().scale;
  // Wide lines grow only half as much in height, so a scaled band does not
  // tower over the terrain.
  height *= scale > 1.0f ? (scale - 1.0f) * 0.5f + 1.0f : scale;
  width *= scale;
  linegeometry::Look look;
  look.width = width;
  look.height = height;
  look.flat = getShapeRenderStage().uses2DMapRendering();
  look.highlighted = isHighlighted();
  return look;
}

// Fills in the stage's present settings; width and height come from the style through look.
std::vector<Vector4<float>> LineStringRenderableExtruded::createExtrudedLineStringGeometry(
    const std::shared_ptr<LineString3<float>>& geometry, std::vector<Vector3<float>>* centreLine) {
  const ShapeRenderStage& stage = getShapeRenderStage();
  float support = 0, exponent = 0;
  stage.getLineStringSmoothingParameters(support, exponent);
  return createExtrudedTriangleStrip(geometry, stage.getZScale(), support, exponent,
                                     stage.getLineStringSimplificationError(),
                                     stage.uses2DMapRendering(), centreLine);
}

// The caller's counterpart of the job in postBuild, with the same two steps and the same source
// cache. It replaces m_source when the line or settings differ, but uploads nothing and leaves
// m_vertices alone.
std::vector<Vector4<float>> LineStringRenderableExtruded::createExtrudedTriangleStrip(
    const std::shared_ptr<LineString3<float>>& geometry, float zScale, float smoothingSupport,
    float smoothingExponent, float simplificationError, bool flat,
    std::vector<Vector3<float>>* centreLine) {
  if (centreLine)
    centreLine->clear();
  const unsigned count = geometry ? geometry->getVertexCount() : 0;
  linegeometry::SourceParameters parameters;
  parameters.zScale = flat ? 0.0f : zScale;
  parameters.support = smoothingSupport;
  parameters.exponent = smoothingExponent;
  parameters.error = simplificationError;
  parameters.smooth = m_simplify && !m_disconnected;

  // Smoothing and simplifying a long line costs far more than laying it on
  // the ground; a new ground (every view change) reuses the last result.
  if (!(m_source && m_source->geometry == geometry && m_source->count == count &&
        m_source->parameters == parameters)) {
    m_source.reset();
    // One point has no direction to extrude along, so the result is empty, and m_source is already
    // cleared.
    if (count < 2) {
      if (parameters.smooth)
        LOG_WARNING(50, "Invalid linestring.");
      return {};
    }
    LineStringData3<float> data = geometry->toLineStringData();
    m_sourcePointsRead += data.vertices.size();
    std::shared_ptr<linegeometry::Source> source =
        linegeometry::makeSource(std::move(data.vertices), std::move(data.srs), parameters);
    // These two fields are part of the test above; without them the source would be made anew on
    // every call.
    source->geometry = geometry;
    source->count = count;
    m_source = std::move(source);
  }
  linegeometry::Look shape = look();
  // The flat argument overrides the stage's map mode that look filled in, keeping it in step with
  // the height scale and ground chosen here.
  shape.flat = flat;
  const groundfollowing::Ground ground = flat ? groundfollowing::Ground() : getShapeRenderStage().ground();
  std::vector<Vector3<float>> laid;
  std::vector<Vector4<float>> vertices =
      linegeometry::lay(*m_source, ground, shape, getShapeRenderStage(), 0, &laid);
  m_pointsBuiltHere += laid.size();
  if (centreLine)
    *centreLine = std::move(laid);
  return vertices;
}

// Each centre point gets its own up direction from the local normal there, so up and centre match
// index by index.
void LineStringRenderableExtruded::extrudeLineString(const std::vector<Vector3<float>>& centre,
                                                     float width, std::vector<Vector3<float>>& left,
                                                     std::vector<Vector3<float>>& right) const {
  std::vector<Vector3<float>> up(centre.size());
  for (std::size_t i = 0; i < centre.size(); ++i)
    up[i] = getLocalRenderSpaceNormal(centre[i]);
  linegeometry::extrudeEdges(centre, up, width, left, right);
}

// An empty list leaves both the box and m_boundingBoxValid as they were.
void LineStringRenderableExtruded::calculateOBB(const std::vector<Vector4<float>>& vertices,
                                                OBB<float>& obb) {
  if (vertices.empty()) {
    LOG_ERROR("Failed condition: lineString.size()");
    return;
  }
  const Matrix3x3T<float> orientation = getShapeRenderStage().uses2DMapRendering()
                                            ? Matrix3x3T<float>::identity()
                                            : getLocalRenderSpaceOrientation();
  linegeometry::boundingBox(vertices, orientation, obb);
  m_boundingBoxValid = true;
}

bool LineStringRenderableExtruded::isVisibleFrom(const Camera& camera) const {
  // Before the first build there is no box to test; answering true lets the line be drawn and so
  // built.
  if (!m_boundingBoxValid)
    return true;
  // Corner 8 is taken as the middle of the box, here and in prepareRender, so culling and fading
  // measure the same distance.
  const Vector3<double> centre(m_boundingBox.getCorner(8));
  if ((camera.getPosition() - centre).length() > static_cast<double>(m_fadeDistance))
    return false;
  unsigned mask = 15;
  return m_boundingBox.isVisibleFrom(camera, mask);
}

// Full up to nine tenths of the fade distance, then linear down to zero. With 1000, a distance of
// 900 gives 1, 950 gives 50 / 100 = 0.5, and 1000 gives 0.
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
  // The plain matrix; drawNearer must come after this call, or its matrix would be overwritten.
  manager->setUniform("mvp", manager->modelViewProjectionMatrix());
  const float pixelScale = getShapeRenderStage().getPixelScale();
  korvaneGL::gl().LineWidth(pixelScale * (isHighlighted() ? 6.0f : 3.75f));
}

bool LineStringRenderableExtruded::prepareRender(const Camera& camera, Vector3<float>& rgb,
                                                 float& ribbonAlpha, float& curtainAlpha) {
  // Highlighting wins over disabled rendering: such a line is still drawn.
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
  // A forced colour replaces the alpha too, while highlighting changes only the red, green and
  // blue taken below.
  const Vector4<float> colour = hasStyleFlags(ShapeStyle::ForcedColor) ? getStyle().color : m_color;
  // Colour alpha 0.8 at a fade factor of 0.5 gives 0.4, and Fade makes it 0.1; an extrusion
  // opacity of 0.5 then leaves the curtain 0.05.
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

// The vertices are k for the ribbon, then 2k + 2 for the curtain. Three centre points give 20
// vertices and k = 6: the curtain strip of 14 needs 36 indices, the ribbon strip of 6 needs 12, 48
// in all. Must agree with appendTriangles, as callers reserve by it.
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
  // Four floats make a vertex, so this is the number already in the batch; it must be read before
  // any are added.
  const unsigned base = static_cast<unsigned>(positions.size() / 4);
  // Curtain vertices go in even when flat, where no index refers to them, so the number added
  // stays equal to triangleVertexCount.
  for (unsigned i = 0; i < size; ++i) {
    const Vector4<float>& v = m_vertices[i];
    positions.insert(positions.end(), {v.x, v.y, v.z, v.w});
    const float a = i < k ? ribbonAlpha : curtainAlpha;
    colours.insert(colours.end(), {rgb.x, rgb.y, rgb.z, a});
  }
  // A strip's triangles, every other one turned back so that all wind as
  // the strip's do.
  const auto strip = [&](unsigned first, unsigned count) {
    // Written as t + 2 < count because count - 2 would wrap round for an empty strip. A strip of
    // four gives 0, 1, 2 and then 2, 1, 3.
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

// Each of the points - 1 steps takes four indices and the two ends four more, hence 4 * points: 12
// for three points.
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
  // One segment of each edge per step. With three points and base 0 this gives 0-2, 1-3, 2-4 and
  // 3-5; the line after it closes the ends with 0-1 and 4-5.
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
  // A fraction of one or more would put the line at or behind the eye, and the negated test also
  // catches a NaN. Without perspective, scaling would shift the line across the screen, so the
  // plain matrix is used there too.
  if (!(pixelsPerRadian > pixels) || camera.getOrthogonal() > 0.0)
    return manager.modelViewProjectionMatrix();
  // With 1000 pixels per radian and 4 pixels f is 0.996: a vertex 500 units away comes 2 units
  // nearer, one 5 units away only 0.02.
  const float f = static_cast<float>(1.0 - pixels / pixelsPerRadian);
  // The scaling stands between view and projection, where the eye is the origin, so vertices move
  // along their own line of sight.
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
  // Same layout as in triangleIndexCount, taken from the uploaded buffer. For 20 vertices the
  // ribbon is 0 to 5 and the curtain starts at 6 with 14 vertices.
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

// Uses the given colour at full alpha and passes over style colours, distance fade and the
// rendering-enabled check of prepareRender.
void LineStringRenderableExtruded::renderSolidColor(const Camera& camera, const Vector3<float>& rgb) {
  if (!updateVBO(m_geometry))
    return;
  setupGL();
  // Picked where it shows: as near the eye as it is drawn.
  drawNearer(camera);
  renderBoundaries(rgb, 1.0f, 1.0f);
}

// Measures to sampled centre points, not to the segments between them, so the result can be larger
// than the true distance but not smaller than that to the nearest centre point. With no geometry
// built yet it is 0.
float LineStringRenderableExtruded::getEstimatedDistance(const Vector3<double>& position) {
  if (m_centreLine.empty())
    return 0.0f;
  // 1000 points give a step of 1000 >> 7 = 7 and 143 samples; 200 points give a step of 1, so each
  // is looked at.
  const std::size_t n = m_centreLine.size();
  // About 128 samples are enough for an estimate.
  const std::size_t step = n > 128 ? n >> 7 : 1;
  const Vector3<float> p(position);
  // Squared lengths are compared, which leaves a single square root for the end.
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
  // A long line answers from the geometry drawn; building it afresh would
  // cost the caller seconds.
  const std::vector<Vector4<float>> vertices =
      buildsAway() ? m_vertices : createExtrudedLineStringGeometry(m_geometry, nullptr);
  // Also the way out for a long line whose first build is not finished, as m_vertices is still
  // empty then.
  if (vertices.size() < 6)
    return false;
  camera.update();
  const Matrix4x4T<double>& m = camera.getViewProjectionMatrix();
  int x0 = 0, y0 = 0, w = 1, h = 1;
  camera.getViewport(x0, y0, w, h);
  const double width = w, height = h;
  // The reference counts y from the top, the projected points from the bottom, so y is flipped;
  // the half moves to the pixel's middle. At height 600, y = 100 becomes 499.5.
  const double tx = reference.x + 0.5, ty = height - reference.y - 0.5;
  double best = std::numeric_limits<float>::max();
  bool found = false;
  Vector2<float> out = position;
  const std::size_t segments = (vertices.size() - 2) / 3;
  for (std::size_t i = 0; i + 1 <= segments; ++i) {
    // Within the ribbon the vertices alternate between its two edges, so the middle of two
    // neighbours falls inside it rather than on an edge.
    const Vector3<double> q((vertices[i].x + vertices[i + 1].x) * 0.5,
                            (vertices[i].y + vertices[i + 1].y) * 0.5,
                            (vertices[i].z + vertices[i + 1].z) * 0.5);
    const Vector4<double> c = clipspace::transform(m, q);
    // Joins the perspective division with the halving from the -1 to 1 range: at width 800, x / w
    // = 0.5 lands at 400 + 200 = 600, plus the viewport's offset.
    const double s = 0.5 / c.w;
    const double sx = 0.5 * width + c.x * s * width + x0;
    const double sy = 0.5 * height + c.y * s * height + y0;
    // Written as a negation so that a NaN or infinity from a zero w is skipped as well.
    if (!(sx > 0 && sy > 0 && sx < width && sy < height))
      continue;
    const double d = (sx - tx) * (sx - tx) + (sy - ty) * (sy - ty);
    if (d < best) {
      best = d;
      out = Vector2<float>(static_cast<float>(sx), static_cast<float>(sy));
      found = true;
    }
  }
  // With no candidate on the screen the caller's position is left untouched.
  if (!found)
    return false;
  // Back to counting y from the top, as the reference does.
  position = Vector2<float>(out.x, static_cast<float>(height) - out.y);
  return true;
}
