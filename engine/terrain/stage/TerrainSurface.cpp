/*
 * Picks the fragment shader that colours terrain and binds the textures it reads. Both activation
 * functions first look the shader up by name in the render manager, and create it from the source
 * held here only when that fails. The textured path points its sampler at unit 0, where
 * MultiTexture puts the first map.
 */
#include "engine/terrain/stage/TerrainSurface.h"

#include "engine/render/RenderManager.h"
#include "engine/terrain/texture/TextureMap.h"

TerrainSurface::~TerrainSurface() = default;

// Order counts, because a channel's index is its texture unit: a, b does not match b, a. Two
// surfaces without channels match.
bool TerrainSurface::usesSameTextureChannels(const TerrainSurface& other) const {
  const unsigned count = getTextureChannelCount();
  if (count != other.getTextureChannelCount())
    return false;
  for (unsigned i = 0; i < count; ++i)
    if (getTextureChannelName(i) != other.getTextureChannelName(i))
      return false;
  return true;
}

const char* const SingleTexturedTerrainSurface::ShaderName = "single_texture";

const std::string SingleTexturedTerrainSurface::s_SingleTextureShaderSource =
    "MEDIUMP_FLOAT\n"
    "varying vec2 tex_coord;\n"
    "varying vec3 local_coordinate;\n"
    "uniform sampler2D texture;\n"
    "uniform int steepIndicator;\n"
    "uniform int brightnessCorrection;\n"
    "uniform vec4 shadingColor;\n"
    "void main(void)\n"
    "{\n"
    "  vec3 base = texture2D(texture, tex_coord).rgb;\n"
    "  vec4 colour = vec4(mix(base, shadingColor.rgb, shadingColor.a), 1.0);\n"
    "  if (steepIndicator > 0)\n"
    "  {\n"
    "    vec3 n = normalize(cross(dFdx(local_coordinate), dFdy(local_coordinate)));\n"
    "    if (n.z < 0.5)\n"
    "      colour = vec4(sqrt(mix(vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), 2.0 * n.z)), 1.0);\n"
    "  }\n"
    "  gl_FragColor = colour;\n"
    "}\n";

SingleTexturedTerrainSurface::SingleTexturedTerrainSurface(const std::string& channelName)
    : m_channelName(channelName) {}

void SingleTexturedTerrainSurface::setTextureChannelName(const std::string& name) {
  // Setting the same name again must not raise the changed flag.
  if (name == m_channelName)
    return;
  m_channelName = name;
  Invalidate();
}

bool SingleTexturedTerrainSurface::activate(RenderManager* manager) {
  if (!manager)
    return false;
  std::shared_ptr<GLSLFragmentShader> shader;
  if (!manager->findGLSLFragmentShader(ShaderName, shader))
    shader = manager->createGLSLFragmentShader(ShaderName, s_SingleTextureShaderSource);
  if (!shader)
    return false;
  manager->setUniform("texture", 0);
  manager->enableGLSLFragmentShader(shader);
  return true;
}

// Brightness is 0.75 on level ground and 0.35 on a vertical face; abs makes the sign of the
// derived normal irrelevant.
bool activateUntexturedShader(RenderManager* manager) {
  static const char* const name = "terrain_untextured";
  static const char* const source =
      "MEDIUMP_FLOAT\n"
      "varying vec3 local_coordinate;\n"
      "void main(void)\n"
      "{\n"
      "  vec3 n = normalize(cross(dFdx(local_coordinate), dFdy(local_coordinate)));\n"
      "  gl_FragColor = vec4(vec3(0.35 + 0.4 * abs(n.z)), 1.0);\n"
      "}\n";
  if (!manager)
    return false;
  std::shared_ptr<GLSLFragmentShader> shader;
  if (!manager->findGLSLFragmentShader(name, shader))
    shader = manager->createGLSLFragmentShader(name, source);
  if (!shader)
    return false;
  manager->enableGLSLFragmentShader(shader);
  return true;
}

void MultiTexture::bind(RenderManager* manager, const std::vector<TextureMap*>& maps) {
  for (unsigned i = 0; i < maps.size(); ++i) {
    // A null entry still uses up its index: a, null, b go to units 0 and 2, and unit 1 keeps its
    // binding.
    if (!maps[i])
      continue;
    manager->activateTextureUnit(i);
    maps[i]->bind();
  }
}
