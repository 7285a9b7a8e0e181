/*
 * Supplies two vertex shaders and the transforms that feed them, so that patch vertices are placed
 * on the GPU. Activation finds or compiles the shader by name, sets the uniforms of that
 * transform, then hands over to a common step that sets the matrix, binds the vertex positions and
 * enables the shader. The curved transform blends corner normals and scales the result by a radius
 * shared by its instances; the planar one applies a matrix built once in its constructor. Uniform
 * names in the sources and in the activation code must stay the same.
 */
#include "engine/geodata/geo/GLSLTransform.h"

#include "engine/render/RenderManager.h"

// Read afresh by each activate and applyTo, so a change through setRadius also reaches transforms
// that already exist, at their next use.
float CurvedGLSLTransform::s_Radius = 63700.0f;
const char* const CurvedGLSLTransform::ShaderName = "curved_transform_shader";
const char* const PlanarGLSLTransform::ShaderName = "planar_transform_shader";

// The normal is blended along x, then y, and normalized before it is stretched to radius plus
// scaled z. With a nonzero discardDistance, vertices on the positive side of all four planes sink
// by 0.2 * radius times the smallest dot product: 0.1 at radius 63700 lowers them by 1274.
// activate does not set far, discardDistance or discardPlanes.
const std::string CurvedGLSLTransform::s_CurvedTransformSource =
    "/* Vertex shader */\n"
    "attribute vec3 vertex_pos;\n"
    "uniform vec3 cornerNormal0;\n"
    "uniform vec3 cornerNormal1;\n"
    "uniform vec3 cornerNormal2;\n"
    "uniform vec3 cornerNormal3;\n"
    "uniform vec3 clip_xy_z_scale;\n"
    "uniform float radius;\n"
    "uniform highp mat4 mvp;\n"
    "uniform highp float discardDistance;\n"
    "uniform highp vec3 discardPlanes[4];\n"
    "uniform float far;\n"
    "varying vec2 tex_coord;\n"
    "varying vec3 local_coordinate;\n"
    "varying vec3 relativePosition;\n"
    "varying vec4 ndcPosition;\n"
    "varying float camDistance;\n"
    "void main(void)\n"
    "{\n"
    "vec3 lc = vertex_pos * clip_xy_z_scale;\n"
    "tex_coord = vec2(vertex_pos.x, -vertex_pos.y);\n"
    "vec3 interpX0 = mix(cornerNormal0, cornerNormal1, lc.x);\n"
    "vec3 interpX1 = mix(cornerNormal2, cornerNormal3, lc.x);\n"
    "highp vec3 n = vec3(normalize(mix(interpX0, interpX1, lc.y)));\n"
    "highp float height = lc.z + radius;\n"
    "if (discardDistance != 0.0)\n"
    "{\n"
    "float factor = 0.2 * radius;\n"
    "height -= factor * max(0.0, min(min(dot(discardPlanes[0], n), dot(discardPlanes[1], n)),\n"
    "min(dot(discardPlanes[2], n), dot(discardPlanes[3], n))));\n"
    "}\n"
    "n = height * n;\n"
    "local_coordinate = vertex_pos;\n"
    "relativePosition = n;\n"
    "vec4 pos = mvp*vec4(n, 1.0);\n"
    "ndcPosition = pos;\n"
    "camDistance = pos.w / far;\n"
    "gl_Position = mvp*vec4(n, 1.0);\n"
    "}\n";

// The two matrices stay separate because relativePosition needs the result of the first, before
// projection. Texture y is the negated vertex y, as in the curved shader.
const std::string PlanarGLSLTransform::s_PlanarTransformSource =
    "/* Vertex shader */\n"
    "attribute vec3 vertex_pos;\n"
    "uniform highp mat4 relative;\n"
    "uniform highp mat4 mvp;\n"
    "uniform float far;\n"
    "varying vec2  tex_coord;\n"
    "varying vec3  local_coordinate;\n"
    "varying vec3  relativePosition;\n"
    "varying float camDistance;\n"
    "varying vec4  ndcPosition;\n"
    "void main(void)\n"
    "{\n"
    "tex_coord = vec2(vertex_pos.x, -vertex_pos.y);\n"
    "local_coordinate = vertex_pos;\n"
    "vec4 pos = relative * vec4(vertex_pos, 1.0);\n"
    "relativePosition = pos.xyz;\n"
    "pos = mvp * pos;\n"
    "ndcPosition = pos;\n"
    "camDistance = pos.w / far;\n"
    "gl_Position = pos;\n"
    "}\n";

namespace {

// The named shader, compiled from source the first time; null when the
// render manager cannot compile it.
std::shared_ptr<GLSLVertexShader> vertexShader(RenderManager* rm, const char* name,
                                               const std::string& source) {
  std::shared_ptr<GLSLVertexShader> shader;
  // The source counts only when the name is not yet known; a different source under a known name
  // would have no effect.
  if (!rm->findGLSLVertexShader(name, shader)) shader = rm->createGLSLVertexShader(name, source);
  return shader;
}

// Old attribute bindings are cleared first so that vertex_pos is the only one this step leaves
// bound. The matrix is read at this moment, so a later camera change needs another activation.
void bindAndEnable(RenderManager* rm, const std::shared_ptr<GLSLVertexShader>& shader) {
  rm->setUniform("mvp", rm->modelViewProjectionMatrix());
  rm->clearAttributeBindings();
  rm->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  rm->enableGLSLVertexShader(shader);
}

} // namespace

// Neither extent may be 0, since activate divides by both. The corner normals should have equal
// length, because they are blended before being normalized and a longer one would pull the
// direction towards itself.
CurvedGLSLTransform::CurvedGLSLTransform(const Vector3<float>& c0, const Vector3<float>& c1,
                                         const Vector3<float>& c2, const Vector3<float>& c3,
                                         float elevationOffset, float zScale, float extentX,
                                         float extentY)
    : m_extentX(extentX), m_extentY(extentY), m_c0(c0), m_c1(c1), m_c2(c2), m_c3(c3),
      m_zScale(zScale), m_elevationOffset(elevationOffset) {}

void CurvedGLSLTransform::activate(RenderManager* rm) const {
  const std::shared_ptr<GLSLVertexShader> shader = vertexShader(rm, ShaderName, s_CurvedTransformSource);
  // Leaves before any uniform is touched when there is no shader.
  if (!shader) return;
  rm->setUniform("manualTexCoords", 0);
  rm->setUniform("cornerNormal0", m_c0);
  rm->setUniform("cornerNormal1", m_c1);
  rm->setUniform("cornerNormal2", m_c2);
  rm->setUniform("cornerNormal3", m_c3);
  rm->setUniform("radius", s_Radius + m_elevationOffset);
  // The negative y factor maps vertex y from 0 down to -extentY onto 0 to 1. With extents 2 and 4
  // the factors are 0.5 and -0.25, so vertex (2, -4) lands on (1, 1), which is corner 3.
  rm->setUniform("clip_xy_z_scale", Vector3<float>(1.0f / m_extentX, -1.0f / m_extentY, m_zScale));
  bindAndEnable(rm, shader);
}

// Expects x and y already as blend weights from 0 to 1: (1, 0) gives the direction of corner 1,
// (0, 1) that of corner 2. The shader's sinking at the discard planes is not reproduced.
Vector3<float> CurvedGLSLTransform::applyTo(const Vector3<float>& p) const {
  const float a = p.x;
  const float b = p.y;
  const Vector3<float> n =
      ((m_c0 * (1 - a) + m_c1 * a) * (1 - b) + (m_c2 * (1 - a) + m_c3 * a) * b).normalized();
  const float height = p.z * m_zScale + (s_Radius + m_elevationOffset);
  return n * height;
}

// The z scale is folded into the normal column, so local (1, 0, 2) maps to offset + xAxis + 2 *
// zScale * normal. The origin is not part of the matrix; results are relative to it, and callers
// get it from getOrigin.
PlanarGLSLTransform::PlanarGLSLTransform(const Vector3<float>& origin, const Vector3<float>& offset,
                                         const Vector3<float>& xAxis, const Vector3<float>& yAxis,
                                         const Vector3<float>& normal, float elevationOffset,
                                         float zScale, float /*extentX*/, float /*extentY*/)
    : m_relative(xAxis.x, xAxis.y, xAxis.z, 0, yAxis.x, yAxis.y, yAxis.z, 0, normal.x * zScale,
                 normal.y * zScale, normal.z * zScale, 0, offset.x, offset.y, offset.z, 1),
      m_origin(origin), m_elevationOffset(elevationOffset) {}

void PlanarGLSLTransform::activate(RenderManager* rm) const {
  const std::shared_ptr<GLSLVertexShader> shader = vertexShader(rm, ShaderName, s_PlanarTransformSource);
  if (!shader) return;
  rm->setUniform("manualTexCoords", 0);
  rm->setUniform("relative", m_relative);
  bindAndEnable(rm, shader);
}
