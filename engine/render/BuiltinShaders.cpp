// The engine's built-in shaders. Their names, attribute names and uniform
// names are what every stage and gizmo pairs and feeds; sources are written
// for OpenGL ES 2.0 and compile as desktop GLSL through the precision prelude.

#include "engine/render/RenderManager.h"

#include <stdexcept>

namespace {

// One table entry: the name under which the manager files the shader, and its GLSL text. Both are
// string literals, so the pointers stay valid for the whole run.
struct Source {
  const char* name;
  const char* text;
};

// The five vertex shaders all write camDistance, so PackedDepth can be paired with each of them.
// It is clip-space w over far: under a perspective projection w is the depth, so a vertex at depth
// 250 with far = 1000 gets 0.25. WorldTransformOffset adds its offset before the matrix, which
// lets one mesh be drawn in several places by changing a uniform.
const Source s_vertexShaders[] = {
    {"WorldTransform",
     "uniform highp mat4 mvp;\n"
     "uniform float far;\n"
     "attribute vec3 vertex_pos;\n"
     "varying float camDistance;\n"
     "void main() {\n"
     "  vec4 p = mvp * vec4(vertex_pos, 1.0);\n"
     "  camDistance = p.w / far;\n"
     "  gl_Position = p;\n"
     "}\n"},
    {"WorldTransformColor",
     "uniform highp mat4 mvp;\n"
     "uniform float far;\n"
     "attribute vec3 vertex_pos;\n"
     "attribute vec4 vertex_color;\n"
     "varying float camDistance;\n"
     "varying vec4 color;\n"
     "void main() {\n"
     "  vec4 p = mvp * vec4(vertex_pos, 1.0);\n"
     "  camDistance = p.w / far;\n"
     "  color = vertex_color;\n"
     "  gl_Position = p;\n"
     "}\n"},
    {"WorldTransformTexcoord",
     "uniform highp mat4 mvp;\n"
     "uniform float far;\n"
     "attribute vec3 vertex_pos;\n"
     "attribute vec2 uv;\n"
     "varying vec2 tex_coord;\n"
     "varying float camDistance;\n"
     "void main() {\n"
     "  vec4 p = mvp * vec4(vertex_pos, 1.0);\n"
     "  tex_coord = uv;\n"
     "  camDistance = p.w / far;\n"
     "  gl_Position = p;\n"
     "}\n"},
    {"WorldTransformGradient",
     // The fourth component blends the two colours; the depth is taken from
     // the attribute as it stands, its w included.
     "uniform highp mat4 mvp;\n"
     "uniform float far;\n"
     "uniform vec4 solidColor;\n"
     "uniform vec4 otherColor;\n"
     "attribute vec4 vertex_pos;\n"
     "varying vec4 color;\n"
     "varying float camDistance;\n"
     "void main() {\n"
     "  float w = vertex_pos.w;\n"
     "  color = (1.0 - w) * solidColor + w * otherColor;\n"
     "  gl_Position = mvp * vec4(vertex_pos.xyz, 1.0);\n"
     "  camDistance = (mvp * vertex_pos).w / far;\n"
     "}\n"},
    {"WorldTransformOffset",
     "uniform highp mat4 mvp;\n"
     "uniform float far;\n"
     "uniform highp vec3 offset;\n"
     "attribute vec3 vertex_pos;\n"
     "attribute vec2 uv;\n"
     "varying vec2 tex_coord;\n"
     "varying float camDistance;\n"
     "void main() {\n"
     "  vec4 p = mvp * vec4(vertex_pos + offset, 1.0);\n"
     "  tex_coord = uv;\n"
     "  camDistance = p.w / far;\n"
     "  gl_Position = p;\n"
     "}\n"},
};

// A fragment shader links only with a vertex shader that writes the varyings it reads:
// ColorGradient needs color, the texture shaders need tex_coord, and SolidColor reads none and
// fits them all. The precision word comes first because OpenGL ES has no default float precision
// in fragment shaders; only an #extension line stands before it, as GLSL wants those ahead of
// other code. In SingleTextureModulate a texel of (1, 0, 0, 1) shows the uniform colour unchanged,
// while (0, 1, 1, 0) gives opaque white whatever the colour.
const Source s_fragmentShaders[] = {
    {"PackedDepth",
     // Red carries the least significant byte, alpha the most significant.
     "HIGHP_FLOAT\n"
     "varying float camDistance;\n"
     "vec4 float_to_rgb8888(float value) {\n"
     "  vec4 v = fract(value * vec4(16777216.0, 65536.0, 256.0, 1.0));\n"
     "  v = v - v.yzww * vec4(1.0 / 256.0, 1.0 / 256.0, 1.0 / 256.0, 0.0);\n"
     "  return v;\n"
     "}\n"
     "void main() {\n"
     "  gl_FragColor = float_to_rgb8888(camDistance);\n"
     "}\n"},
    {"SolidColor",
     "MEDIUMP_FLOAT\n"
     "uniform vec4 solidColor;\n"
     "void main() {\n"
     "  gl_FragColor = solidColor;\n"
     "}\n"},
    {"ColorGradient",
     "MEDIUMP_FLOAT\n"
     "varying vec4 color;\n"
     "void main() {\n"
     "  gl_FragColor = color;\n"
     "}\n"},
    {"ScaledColorGradient",
     "#extension GL_OES_standard_derivatives : enable\n"
     "MEDIUMP_FLOAT\n"
     "uniform float pixelWidth;\n"
     "varying vec4 color;\n"
     "varying vec2 tex_coord;\n"
     "void main() {\n"
     "  float d = fwidth(tex_coord.x);\n"
     "  float a = 1.0 - smoothstep(0.0, d, abs(tex_coord.x) / pixelWidth);\n"
     "  if (a < 0.1)\n"
     "    discard;\n"
     "  gl_FragColor = vec4(color.rgb, a);\n"
     "}\n"},
    {"SingleTexture",
     "MEDIUMP_FLOAT\n"
     "uniform sampler2D texture;\n"
     "varying vec2 tex_coord;\n"
     "void main() {\n"
     "  gl_FragColor = texture2D(texture, tex_coord);\n"
     "}\n"},
    {"SingleTextureModulate",
     // Red and alpha of the texel scale the colour, green and blue add to it.
     "MEDIUMP_FLOAT\n"
     "uniform sampler2D texture;\n"
     "uniform vec4 color;\n"
     "varying vec2 tex_coord;\n"
     "void main() {\n"
     "  vec4 t = texture2D(texture, tex_coord);\n"
     "  gl_FragColor = color * vec4(t.r, t.r, t.r, t.a) + vec4(t.g, t.g, t.g, t.b);\n"
     "}\n"},
};

} // namespace

// Fills the manager with the shaders of both tables, then makes sure that two programs can be had.
// A failure throws with the name of the shader; shaders created before it stay in the manager.
void RenderManager::createDefaultPrograms() {
  for (const Source& source : s_vertexShaders) {
    std::shared_ptr<GLSLVertexShader> shader;
    // Creation is tried only when the name isn't known yet, so a repeated call does no work twice,
    // and a shader already stored under that name is kept.
    if (!findGLSLVertexShader(source.name, shader) &&
        !createGLSLVertexShader(source.name, source.text))
      throw std::runtime_error(std::string("Failed to create ") + source.name +
                               " vertex shader");
  }
  for (const Source& source : s_fragmentShaders) {
    std::shared_ptr<GLSLFragmentShader> shader;
    if (!findGLSLFragmentShader(source.name, shader) &&
        !createGLSLFragmentShader(source.name, source.text))
      throw std::runtime_error(std::string("Failed to create ") + source.name +
                               " fragment shader");
  }
  // Must come after the loops: these names are looked up without checking the result, because the
  // loops have either found or created them or thrown.
  std::shared_ptr<GLSLVertexShader> texcoord;
  std::shared_ptr<GLSLFragmentShader> solid, modulate;
  findGLSLVertexShader("WorldTransformTexcoord", texcoord);
  findGLSLFragmentShader("SolidColor", solid);
  findGLSLFragmentShader("SingleTextureModulate", modulate);
  // Asks for two pairs up front, so that a program that can't be built is noticed here and not at
  // the first draw. SolidColor simply ignores the texture coordinate that this vertex shader
  // passes on.
  if (!retrieveGLSLProgram(texcoord, solid))
    throw std::runtime_error("Failed to create program");
  if (!retrieveGLSLProgram(texcoord, modulate))
    throw std::runtime_error("Failed to create program");
}
