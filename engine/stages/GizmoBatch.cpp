#include "engine/stages/GizmoBatch.h"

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
  m_inverse = viewProjection.inverse();
  m_manager = manager;
  return true;
}

Matrix4x4T<double> GizmoBatch::toRelative(const Matrix4x4T<float>& mvp) const {
  return narrowed<double>(mvp) * m_inverse;
}

void GizmoBatch::put(Stream& stream, const Matrix4x4T<double>& m, const Vector4<float>& colour,
                     const float* v) {
  const double x = v[0], y = v[1], z = v[2];
  const double* a = m.m;
  const double w = a[3] * x + a[7] * y + a[11] * z + a[15];
  const double scale = w != 0 ? 1.0 / w : 1.0;
  stream.positions.push_back(static_cast<float>((a[0] * x + a[4] * y + a[8] * z + a[12]) * scale));
  stream.positions.push_back(static_cast<float>((a[1] * x + a[5] * y + a[9] * z + a[13]) * scale));
  stream.positions.push_back(static_cast<float>((a[2] * x + a[6] * y + a[10] * z + a[14]) * scale));
  stream.colours.insert(stream.colours.end(), {colour.x, colour.y, colour.z, colour.w});
}

void GizmoBatch::addLines(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                          const float* xyz, int first, int count) {
  const Matrix4x4T<double> m = toRelative(mvp);
  for (int i = first; i < first + count - count % 2; ++i)
    put(m_lines, m, colour, xyz + 3 * i);
}

void GizmoBatch::addTriangles(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                              const float* xyz, int first, int count,
                              const unsigned short* indices) {
  const Matrix4x4T<double> m = toRelative(mvp);
  for (int i = first; i < first + count - count % 3; ++i)
    put(m_triangles, m, colour, xyz + 3 * (indices ? indices[i] : i));
}

void GizmoBatch::addTriangleFan(const Matrix4x4T<float>& mvp, const Vector4<float>& colour,
                                const float* xyz, int first, int count) {
  const Matrix4x4T<double> m = toRelative(mvp);
  for (int i = first + 1; i + 1 < first + count; ++i) {
    put(m_triangles, m, colour, xyz + 3 * first);
    put(m_triangles, m, colour, xyz + 3 * i);
    put(m_triangles, m, colour, xyz + 3 * (i + 1));
  }
}

void GizmoBatch::draw(Stream& stream, unsigned mode) {
  const auto count = static_cast<unsigned>(stream.positions.size() / 3);
  if (count == 0)
    return;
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
  m_manager->findGLSLVertexShader("WorldTransformColor", vertex);
  m_manager->findGLSLFragmentShader("ColorGradient", fragment);
  m_manager->enableGLSLVertexShader(vertex);
  m_manager->enableGLSLFragmentShader(fragment);
  m_manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  m_manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  m_manager->setUniform("mvp", m_mvp);
  draw(m_lines, GL_LINES);
  draw(m_triangles, GL_TRIANGLES);
  m_manager->disableVertexArrays();
  m_manager->enableState(GL_CULL_FACE);
  m_manager->disableState(GL_BLEND);
  korvaneGL::gl().DepthMask(GL_TRUE);
}
