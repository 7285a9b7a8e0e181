/*
 * Builds and draws three markers: a filled disc, a vertical line with a screen-sized square, and
 * two such posts joined by a line. Each keeps its vertices in a GPU buffer for drawing alone, and
 * hands equivalent vertices from main memory to the batch when one is active. Both paths use the
 * same matrices and colours, so a change to one needs the same change in the other. A missing
 * buffer means there is nothing to draw yet. Direct draws are bracketed by the shared begin and
 * end, which set and reset the GL state.
 */
#include "engine/stages/MarkerGizmos.h"

#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/stages/GizmoBatch.h"
#include "engine/stages/SolidDrawing.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace soliddrawing {

// Every begin needs its end, because blending stays on and depth writes stay off until then.
// Culling is disabled so that the flat shapes show from both sides, and the colour is a uniform
// the caller sets before each draw. Throws when either shader is missing.
void begin(RenderManager* manager) {
  korvaneGL::gl().DepthMask(GL_FALSE);
  manager->enableState(GL_BLEND);
  manager->disableState(GL_CULL_FACE);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  std::shared_ptr<GLSLVertexShader> vertex;
  if (!manager->findGLSLVertexShader("WorldTransform", vertex))
    throw std::runtime_error("cannot retrieve WorldTransform vertex shader");
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager->findGLSLFragmentShader("SolidColor", fragment))
    throw std::runtime_error("cannot retrieve SolidColor fragment shader");
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
}

void end(RenderManager* manager) {
  manager->disableVertexArrays();
  manager->enableState(GL_CULL_FACE);
  manager->disableState(GL_BLEND);
  korvaneGL::gl().DepthMask(GL_TRUE);
}

} // namespace soliddrawing

namespace {

constexpr float s_twoPi = 6.28318530717958647692f;

// The unit square as two triangles, for the line marker's ends.
const float s_square[18] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};

// The point marker's vertical line and square, and the square's triangles.
void pointMarkerVertices(float h, float out[18]) {
  // Vertices 0 and 1 are the line from -h to h on the local z axis; 2 to 5 are the corners of the
  // ±1 square, which a billboard matrix later scales and places.
  const float vertices[18] = {0, 0, -h, 0, 0, h, 1, 1, 0, -1, 1, 0, -1, -1, 0, 1, -1, 0};
  std::copy(vertices, vertices + 18, out);
}
// The two triangles share the diagonal from vertex 2 at (1, 1) to vertex 4 at (-1, -1).
const unsigned short s_pointMarkerIndices[6] = {2, 3, 4, 2, 4, 5};

} // namespace

// ---------------------------------------------------------------- DiscGizmo

DiscGizmo::DiscGizmo(const GeodCoordT<double>& c, float h, float r)
    : centre(c), height(h), radius(r) {
  setOrigin(centre, height);
}

// Vertex 0 is the centre and rim vertex i is stored at i + 1, the order a triangle fan needs. The
// fill with zeros already gives the centre its x and y. m_data is kept after the upload because
// onBatch reads the vertices from it.
void DiscGizmo::updateBuffers() {
  RenderManager* manager = getRenderManager();
  if (!manager)
    return;
  m_data.assign(3 * (RimVertices + 1), 0.0f);
  m_data[2] = lift;
  for (int i = 0; i < RimVertices; ++i) {
    // A step is 1/64 of a turn: i = 16 is a quarter turn and gives (0, radius, lift) up to
    // rounding, and i = 64 would be back at the direction of i = 0.
    const float angle = static_cast<float>(i) * (1.0f / 64.0f) * s_twoPi;
    float* v = &m_data[3 * (i + 1)];
    v[0] = radius * std::cos(angle);
    v[1] = radius * std::sin(angle);
    v[2] = lift;
  }
  m_vertices = manager->createStaticArray(RimVertices + 1, 3, GL_FLOAT, m_data.data());
  m_vertexCount = RimVertices + 1;
}

void DiscGizmo::onDeinitialize() {
  // The empty pointer makes onRender and onBatch skip the disc until updateBuffers has run again.
  m_vertices.reset();
  m_vertexCount = 0;
}

void DiscGizmo::onRender(const Camera& camera, unsigned) {
  RenderManager* manager = getRenderManager();
  if (!manager || !m_vertices)
    return;
  soliddrawing::begin(manager);
  manager->enableVertexArray(m_vertices, RenderManager::PositionArray);
  // The vertices are in metres in the local frame, so the disc keeps its size on the ground and
  // shrinks on screen with distance.
  manager->setUniform("mvp", getMvpMatrix(camera));
  manager->setUniform("solidColor", colour);
  manager->drawArrays(GL_TRIANGLE_FAN, 0, m_vertexCount);
  soliddrawing::end(manager);
}

bool DiscGizmo::onBatch(const Camera&, GizmoBatch& batch) {
  // Returning false sends the base class on to onRender, which finds no buffer either and draws
  // nothing.
  if (!m_vertices)
    return false;
  batch.addTriangleFan(batch.mvp(getFrame()), colour, m_data.data(), 0, m_vertexCount);
  return true;
}

// ---------------------------------------------------------------- PointMarkerGizmo

PointMarkerGizmo::PointMarkerGizmo(const std::tuple<GeodCoordT<double>, float>& positionAndHeight)
    : position(std::get<0>(positionAndHeight)), height(std::get<1>(positionAndHeight)) {
  setOrigin(position, height);
}

void PointMarkerGizmo::updateBuffers() {
  RenderManager* manager = getRenderManager();
  if (!manager)
    return;
  float vertices[18];
  pointMarkerVertices(settings.markerHeight, vertices);
  // Remembers the height the buffer was built with. onBatch makes its line from this value, so the
  // line stays the same in both paths if settings.markerHeight changes before the next rebuild.
  m_builtHeight = settings.markerHeight;
  m_vertices = manager->createStaticArray(6, 3, GL_FLOAT, vertices);
  m_indices = manager->createStaticIndexArray(6, GL_UNSIGNED_SHORT, s_pointMarkerIndices);
}

void PointMarkerGizmo::onDeinitialize() {
  m_vertices.reset();
  m_indices.reset();
}

void PointMarkerGizmo::onRender(const Camera& camera, unsigned) {
  RenderManager* manager = getRenderManager();
  if (!manager || !m_vertices)
    return;
  soliddrawing::begin(manager);
  manager->enableVertexArray(m_vertices, RenderManager::PositionArray);

  manager->setUniform("mvp", getMvpMatrix(camera));
  manager->setUniform("solidColor", settings.lineColour);
  // Only the first two vertices form the line; the square in the same buffer is drawn below
  // through the indices, with another matrix and colour.
  manager->drawArrays(GL_LINES, 0, 2);

  // Zero metres: the square is always exactly the marker size in pixels.
  manager->setUniform("mvp", getBillboardMvpMatrix(camera, 0.0f, settings.markerSize,
                                                   Vector3<float>(0, 0, settings.markerHeight),
                                                   1.0f));
  manager->setUniform("solidColor", settings.markerColour);
  manager->drawIndexedArrays(m_indices, GL_TRIANGLES, 0, 6);
  soliddrawing::end(manager);
}

bool PointMarkerGizmo::onBatch(const Camera&, GizmoBatch& batch) {
  if (!m_vertices)
    return false;
  float vertices[18];
  pointMarkerVertices(m_builtHeight, vertices);
  batch.addLines(batch.mvp(getFrame()), settings.lineColour, vertices, 0, 2);
  // The range 0 to 6 counts indices, which pick vertices 2 to 5. The zero size leaves markerSize
  // as the limit that sets the square's size, as in onRender.
  batch.addTriangles(batch.billboardMvp(getFrame(), 0.0f, settings.markerSize,
                                        Vector3<float>(0, 0, settings.markerHeight), 1.0f),
                     settings.markerColour, vertices, 0, 6, s_pointMarkerIndices);
  return true;
}

// ---------------------------------------------------------------- LineMarkerGizmo

LineMarkerGizmo::LineMarkerGizmo(const std::tuple<GeodCoordT<double>, float>& from,
                                 const std::tuple<GeodCoordT<double>, float>& to)
    : fromPosition(std::get<0>(from)), fromHeight(std::get<1>(from)),
      toPosition(std::get<0>(to)), toHeight(std::get<1>(to)) {
  m_fromFrame.set(fromPosition, fromHeight);
  m_toFrame.set(toPosition, toHeight);
  // The midpoint of the two ends becomes the local origin, which halves the largest coordinate a
  // float must hold. For ends 10 km apart each lies 5 km away, where floats are about half a
  // millimetre apart.
  setCartesianOrigin((m_fromFrame.getCartesianOrigin() + m_toFrame.getCartesianOrigin()) * 0.5);
  // The vertices are made in onRefresh, which render calls only for a dirty gizmo, so without this
  // the first draw would not call it.
  markDirty();
}

void LineMarkerGizmo::onRefresh() {
  const GeoReferencedFrame& frame = getFrame();
  // Each top is its end's geodetic position at a greater height, converted on its own. The post
  // therefore follows the vertical at that end, which differs from the midpoint frame's z axis
  // when the ends are far apart.
  const Vector3<float> fromTop =
      frame.toLocal(fromPosition, static_cast<double>(fromHeight) + fromSettings.markerHeight);
  const Vector3<float> toTop =
      frame.toLocal(toPosition, static_cast<double>(toHeight) + toSettings.markerHeight);
  // The points are read in pairs as three lines: the post at the first end, the post at the
  // second, and the line joining their tops.
  const Vector3<float> points[6] = {frame.toLocal(fromPosition, fromHeight), fromTop,
                                    frame.toLocal(toPosition, toHeight), toTop, fromTop, toTop};
  m_data.assign(3 * 12, 0.0f);
  for (int i = 0; i < 6; ++i) {
    m_data[3 * i + 0] = points[i].x;
    m_data[3 * i + 1] = points[i].y;
    m_data[3 * i + 2] = points[i].z;
  }
  // Float 18 is where vertex 6 begins, so the square fills vertices 6 to 11 behind the six line
  // points. The draws below use these offsets.
  std::copy(s_square, s_square + 18, m_data.begin() + 18);
  // Without a manager only the main-memory copy is filled.
  if (RenderManager* manager = getRenderManager())
    m_vertices = manager->createStaticArray(12, 3, GL_FLOAT, m_data.data());
}

void LineMarkerGizmo::onDeinitialize() { m_vertices.reset(); }

void LineMarkerGizmo::onRender(const Camera& camera, unsigned) {
  RenderManager* manager = getRenderManager();
  if (!manager || !m_vertices)
    return;
  soliddrawing::begin(manager);
  manager->enableVertexArray(m_vertices, RenderManager::PositionArray);

  // One matrix serves all three lines because their points are in the midpoint frame; only the
  // colour changes between them.
  manager->setUniform("mvp", getMvpMatrix(camera));
  manager->setUniform("solidColor", fromSettings.lineColour);
  manager->drawArrays(GL_LINES, 0, 2);
  manager->setUniform("solidColor", toSettings.lineColour);
  manager->drawArrays(GL_LINES, 2, 2);
  manager->setUniform("solidColor", lineColour);
  manager->drawArrays(GL_LINES, 4, 2);

  manager->setUniform("solidColor", fromSettings.markerColour);
  // Both ends reuse the same square vertices, each with the matrix of its own frame. The offset
  // along that frame's z axis puts the square at the top of the post, which the midpoint frame
  // would miss for distant ends.
  manager->setUniform("mvp", m_fromFrame.getBillboardMvpMatrix(
                                 camera, 0.0f, fromSettings.markerSize,
                                 Vector3<float>(0, 0, fromSettings.markerHeight), 1.0f));
  manager->drawArrays(GL_TRIANGLES, 6, 6);
  manager->setUniform("solidColor", toSettings.markerColour);
  manager->setUniform("mvp", m_toFrame.getBillboardMvpMatrix(
                                 camera, 0.0f, toSettings.markerSize,
                                 Vector3<float>(0, 0, toSettings.markerHeight), 1.0f));
  manager->drawArrays(GL_TRIANGLES, 6, 6);
  soliddrawing::end(manager);
}

bool LineMarkerGizmo::onBatch(const Camera&, GizmoBatch& batch) {
  // The reads below reach vertex 11, which takes all 36 floats; a shorter array sends the gizmo to
  // onRender instead.
  if (!m_vertices || m_data.size() < 3 * 12)
    return false;
  const Matrix4x4T<float> mvp = batch.mvp(getFrame());
  const float* data = m_data.data();
  batch.addLines(mvp, fromSettings.lineColour, data, 0, 2);
  batch.addLines(mvp, toSettings.lineColour, data, 2, 2);
  batch.addLines(mvp, lineColour, data, 4, 2);
  // Vertices 6 to 11 are already a plain triangle list, so no indices are passed.
  batch.addTriangles(batch.billboardMvp(m_fromFrame, 0.0f, fromSettings.markerSize,
                                        Vector3<float>(0, 0, fromSettings.markerHeight), 1.0f),
                     fromSettings.markerColour, data, 6, 6);
  batch.addTriangles(batch.billboardMvp(m_toFrame, 0.0f, toSettings.markerSize,
                                        Vector3<float>(0, 0, toSettings.markerHeight), 1.0f),
                     toSettings.markerColour, data, 6, 6);
  return true;
}
