/*
 * Gathers the geometry of many gizmos into one line stream and one triangle stream that share a
 * single matrix. begin prepares the camera matrices, the add methods multiply a gizmo's matrix by
 * the inverse view-projection and store the resulting camera-relative vertices, and flush draws
 * and empties both streams. begin must succeed before anything is added, since the add methods
 * rely on its matrices. A flush leaves the batch active, so gathering can go on with the same
 * camera afterwards.
 */
#include "engine/stages/GizmoBatch.h"

#include "engine/geodata/geo/GeoReferencedFrame.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"

namespace {

template <typename To, typename From> Matrix4x4T<To> narrowed(const Matrix4x4T<From>& m) {
  Matrix4x4T<To> out;
  for (int i = 0; i < 16; ++i)
    out.m[i] = static_cast<To>(m.m[i]);
  return out;
}

} // namespace

bool GizmoBatch::begin(RenderManager* manager, const Camera& camera) {
  // A null manager marks the batch inactive. It is set again only at the end, so a failed begin
  // leaves a batch whose flush does nothing.
  m_manager = nullptr;
  for (Stream* stream : {&m_lines, &m_triangles}) {
    stream->positions.clear();
    stream->colours.clear();
  }
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager || !manager->findGLSLVertexShader("WorldTransformColor", vertex) ||
      !manager->findGLSLFragmentShader("ColorGradient", fragment))
    return false;
  // The camera moved to the origin: positions stay small, and single
  // precision keeps them to a fraction of a millimetre near the viewer.
  Camera relative(camera);
  relative.setPosition(Vector3<double>(0, 0, 0));
  relative.update();
  const Matrix4x4T<double> viewProjection =
      relative.getModelViewMatrix() * relative.getProjectionMatrix();
  m_mvp = narrowed<float>(relative.getModelViewMatrix()) *
          narrowed<float>(relative.getProjectionMatrix());
  // The inverse is taken in double precision, as toRelative multiplies by it for every add and its
  // rounding would move the vertices.
  m_inverse = viewProjection.inverse();
  // This is the real camera's matrix, with its translation, unlike the one used for m_mvp:
  // relativeModelView needs that translation to shift the camera by a frame's origin.
  m_modelView = camera.getModelViewMatrix();
  m_projection = relative.getProjectionMatrix();
  // Only the address is kept, and billboardMvp reads through it, so the camera has to outlive the
  // gathering.
  m_camera = &camera;
  m_manager = manager;
  return true;
}

Matrix4x4T<double> GizmoBatch::relativeModelView(const GeoReferencedFrame& frame) const {
  // A camera at p - o: each row's translation -axis.(p - o) is the
  // camera's own plus axis.o.
  const Vector3<double> o(frame.getTransform().getOrigin());
  Matrix4x4T<double> m = m_modelView;
  // With unrotated axes, a camera at x = 1000 and an origin at x = 990, m[12] goes from -1000 to
  // -1000 + 990 = -10. The sum is done in double because a float near 6 million moves in steps of
  // 0.5.
  for (int row = 0; row < 3; ++row)
    m.m[12 + row] += m.m[row] * o.x + m.m[4 + row] * o.y + m.m[8 + row] * o.z;
  return m;
}

Matrix4x4T<float> GizmoBatch::mvp(const GeoReferencedFrame& frame) const {
  return frame.mvpMatrix(relativeModelView(frame), m_projection);
}

Matrix4x4T<float> GizmoBatch::billboardMvp(const GeoReferencedFrame& frame, float size,
                                           float minPixels, const Vector3<float>& offset,
                                           float pixelScale) const {
  double px = 0, py = 0;
  // The pixel scale is taken at the distance from the camera to the frame's origin; the local
  // offset plays no part in it.
  m_camera->getPixelProjection(px, py,
                               (m_camera->getPosition() - frame.getCartesianOrigin()).length());
  return frame.billboardMvpMatrix(relativeModelView(frame), m_projection, px, py, size, minPixels,
                                  offset, pixelScale);
}

Matrix4x4T<double> GizmoBatch::toRelative(const Matrix4x4T<float>& mvp) const {
  // Matrices apply left to right here: mvp takes a local vertex to clip space and the inverse
  // takes it back to camera-relative space. Drawing the result with m_mvp therefore lands where
  // the gizmo's own matrix would have put it.
  return narrowed<double>(mvp) * m_inverse;
}

namespace {

// A local vertex carried by m (local to camera-relative, homogeneous).
void carry(const Matrix4x4T<double>& m, const float* v, float out[3]) {
  const double x = v[0], y = v[1], z = v[2];
  const double* a = m.m;
  const double w = a[3] * x + a[7] * y + a[11] * z + a[15];
  // Rounding in the single-precision mvp can leave w slightly off 1, so it is divided out, because
  // the stream stores only x, y and z. A w of zero keeps the scale at 1 and avoids a division by
  // zero.
  const double scale = w != 0 ? 1.0 / w : 1.0;
  out[0] = static_cast<float>((a[0] * x + a[4] * y + a[8] * z + a[12]) * scale);
  out[1] = static_cast<float>((a[1] * x + a[5] * y + a[9] * z + a[13]) * scale);
  out[2] = static_cast<float>((a[2] * x + a[6] * y + a[10] * z + a[14]) * scale);
}

} // namespace

void GizmoBatch::put(Stream& stream, const Matrix4x4T<double>& m, const Vector4<float>& colour,
                     const float* v) {
  float p[3];
  carry(m, v, p);
  append(stream, p, colour);
}

void GizmoBatch::append(Stream& stream, const float* p, const Vector4<float>& colour) {
  // Both streams grow in step, three floats of position and four of colour, so vertex k starts at
  // positions[3k] and colours[4k]. draw takes its vertex count from the positions alone and
  // depends on this.
  const std::size_t at = stream.positions.size();
  stream.positions.resize(at + 3);
  std::copy(p, p + 3, stream.positions.data() + at);
  const std::size_t c = stream.colours.size();
  stream.colours.resize(c + 4);
  float* out = stream.colours.data() + c;
  out[0] = colour.x;
  out[1] = colour.y;
  out[2] = colour.z;
  out[3] = colour.w;
}

void GizmoBatch::addLines(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                          const float* xyz, int first, int count) {
  const Matrix4x4T<double> m = toRelative(mvp);
  // An odd vertex at the end is dropped: a count of 5 stores 4 vertices. Left in, it would pair
  // with the next gizmo's first vertex and shift every later line in the stream.
  for (int i = first; i < first + count - count % 2; ++i)
    put(m_lines, m, colour, xyz + 3 * i);
}

void GizmoBatch::addTriangles(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                              const float* xyz, int first, int count,
                              const unsigned short* indices) {
  const Matrix4x4T<double> m = toRelative(mvp);
  // With indices, first and count run over the index list, not the vertices; an index of 4 reads
  // the floats at 12 to 14. A remainder of the count by 3 is dropped, so that later triangles keep
  // their grouping.
  for (int i = first; i < first + count - count % 3; ++i)
    put(m_triangles, m, colour, xyz + 3 * (indices ? indices[i] : i));
}

void GizmoBatch::addTriangleFan(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                                const float* xyz, int first, int count) {
  if (count < 3)
    return;
  const Matrix4x4T<double> m = toRelative(mvp);
  // Each vertex carried once; the fan's triangles share them.
  m_fan.resize(3 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    carry(m, xyz + 3 * (first + i), &m_fan[3 * i]);
  // A fan of n vertices becomes n - 2 separate triangles around vertex 0: a count of 4 gives (0,
  // 1, 2) and (0, 2, 3). Separate triangles let fans from different gizmos share one draw call.
  for (int i = 1; i + 1 < count; ++i) {
    append(m_triangles, &m_fan[0], colour);
    append(m_triangles, &m_fan[3 * i], colour);
    append(m_triangles, &m_fan[3 * (i + 1)], colour);
  }
}

void GizmoBatch::draw(Stream& stream, unsigned mode) {
  const auto count = static_cast<unsigned>(stream.positions.size() / 3);
  if (count == 0)
    return;
  // The arrays are passed by pointer into the stream's vectors, so these must stay unchanged until
  // drawArrays has returned; they are cleared only after that.
  m_manager->enableVertexArray(count, 3, GL_FLOAT, stream.positions.data(),
                               RenderManager::PositionArray);
  m_manager->enableVertexArray(count, 4, GL_FLOAT, stream.colours.data(),
                               RenderManager::ColorArray);
  m_manager->drawArrays(mode, 0, static_cast<int>(count));
  stream.positions.clear();
  stream.colours.clear();
}

void GizmoBatch::flush() {
  if (!m_manager || (m_lines.positions.empty() && m_triangles.positions.empty()))
    return;
  // The markers' own drawing state, with per-vertex colours.
  korvaneGL::gl().DepthMask(GL_FALSE);
  m_manager->enableState(GL_BLEND);
  m_manager->disableState(GL_CULL_FACE);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  std::shared_ptr<GLSLVertexShader> vertex;
  std::shared_ptr<GLSLFragmentShader> fragment;
  // The results go unchecked because begin found both names with this manager, or m_manager would
  // be null.
  m_manager->findGLSLVertexShader("WorldTransformColor", vertex);
  m_manager->findGLSLFragmentShader("ColorGradient", fragment);
  m_manager->enableGLSLVertexShader(vertex);
  m_manager->enableGLSLFragmentShader(fragment);
  m_manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  m_manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  m_manager->setUniform("mvp", m_mvp);
  // The copy comes before the draws, as draw empties the streams. Each flush replaces the previous
  // copy, so after several flushes in a frame only the last one's geometry remains.
  if (m_keep)
    *m_keep = Drawn{m_lines.positions, m_lines.colours, m_triangles.positions,
                    m_triangles.colours, m_mvp};
  draw(m_lines, GL_LINES);
  draw(m_triangles, GL_TRIANGLES);
  m_manager->disableVertexArrays();
  // These are fixed values, not the state found on entry: culling on, blending off, depth writes
  // on. With the depth mask left off, later draws and depth clears would not write depth.
  m_manager->enableState(GL_CULL_FACE);
  m_manager->disableState(GL_BLEND);
  korvaneGL::gl().DepthMask(GL_TRUE);
}
