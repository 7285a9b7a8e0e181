/*
 * Draws strings as textured quads, two triangles per character, from the atlas that fontChanged
 * made current. Text is either drawn at once, between beginRender and endRender, or collected by
 * appendTextIn3DSpace into a TextBatch whose vertices are already in eye space and drawn later
 * with beginBatchRender and drawTextBatchRuns. Both ways share createArrays for the layout,
 * textToEye for the placement and effectPasses for outlines and shadows. m_rendering tells whether
 * the shaders are in place; the drawing calls do nothing while it is false.
 */
#include "engine/render/fonts/OpenGLFontRenderer.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/FontProvider.h"
#include "engine/render/gl/GLFunctions.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

using korvaneGL::gl;

// The manager is asked for the shader by this name first, and the source below is compiled only
// when it has none.
const char* const OpenGLFontRenderer::FragmentShaderName = "SingleTextureAlphaModulate";

// Alpha 0 in the colour draws the glyphs opaque: the picking pass writes
// identifier colours that way.
const char* const OpenGLFontRenderer::FragmentShaderSource =
    "MEDIUMP_FLOAT\n"
    "uniform sampler2D texture;\n"
    "uniform vec4 fontColor;\n"
    "varying vec2 tex_coord;\n"
    "void main() {\n"
    "  float a = texture2D(texture, tex_coord).a;\n"
    "  if (a <= 1.0 / 255.0)\n"
    "    discard;\n"
    "  if (fontColor.a > 0.0)\n"
    "    gl_FragColor = vec4(fontColor.rgb, fontColor.a * a);\n"
    "  else\n"
    "    gl_FragColor = vec4(fontColor.rgb, 1.0);\n"
    "}\n";

// A batch carries the colour per vertex; the rest is as above.
const char* const OpenGLFontRenderer::BatchVertexShaderName = "WorldTransformTexcoordColor";
// vertex_pos is already in eye space, so mvp carries the projection alone.
const char* const OpenGLFontRenderer::BatchVertexShaderSource =
    "uniform highp mat4 mvp;\n"
    "uniform float far;\n"
    "attribute vec4 vertex_pos;\n"
    "attribute vec2 uv;\n"
    "attribute vec4 vertex_color;\n"
    "varying vec2 tex_coord;\n"
    "varying vec4 color;\n"
    "varying float camDistance;\n"
    "void main() {\n"
    "  vec4 p = mvp * vertex_pos;\n"
    "  tex_coord = uv;\n"
    "  color = vertex_color;\n"
    "  camDistance = p.w / far;\n"
    "  gl_Position = p;\n"
    "}\n";
const char* const OpenGLFontRenderer::BatchFragmentShaderName = "SingleTextureAlphaModulateColor";
const char* const OpenGLFontRenderer::BatchFragmentShaderSource =
    "MEDIUMP_FLOAT\n"
    "uniform sampler2D texture;\n"
    "varying vec2 tex_coord;\n"
    "varying vec4 color;\n"
    "void main() {\n"
    "  float a = texture2D(texture, tex_coord).a;\n"
    "  if (a <= 1.0 / 255.0)\n"
    "    discard;\n"
    "  if (color.a > 0.0)\n"
    "    gl_FragColor = vec4(color.rgb, color.a * a);\n"
    "  else\n"
    "    gl_FragColor = vec4(color.rgb, 1.0);\n"
    "}\n";

// The runs index into the three arrays, so all four are emptied together. The vectors keep their
// capacity for the next fill.
void TextBatch::clear() {
  positions.clear();
  texCoords.clear();
  colours.clear();
  runs.clear();
}

namespace {

// Red is in the lowest byte and alpha in the highest: 0x800000FF becomes red 1, green 0, blue 0
// and alpha 128 / 255, about 0.5.
Vector4<float> colourVector(std::uint32_t colour) {
  return Vector4<float>(static_cast<float>(colour & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
}

// Vertices are sent as GL_SHORT. A very long text is pinned at the limit, 40000 becoming 32767,
// where a plain cast would wrap it round to the negative side.
std::int16_t toShort(long value) {
  return static_cast<std::int16_t>(std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(),
                                                    std::numeric_limits<std::int16_t>::max()));
}

} // namespace

OpenGLFontRenderer::OpenGLFontRenderer() = default;

OpenGLFontRenderer::~OpenGLFontRenderer() { clearFontCache(); }

// Takes ownership in every case. An allocator of another kind is deleted and leaves the renderer
// with none, after which fontChanged throws for a font that is not cached yet.
void OpenGLFontRenderer::setFontAllocator(FontAllocator* allocator) {
  auto* openGL = dynamic_cast<OpenGLFontAllocator*>(allocator);
  if (!openGL)
    delete allocator; // ours to keep, but of no use here
  // Resetting a unique_ptr to the pointer it already holds would delete the object and keep a
  // dangling pointer, so the same allocator passed again is left alone.
  if (openGL != m_allocator.get())
    m_allocator.reset(openGL);
}

// Destroying the resources deletes their textures, so the context must still be current. The
// current resource points into the map and is cleared with it; text is then skipped until the next
// fontChanged.
void OpenGLFontRenderer::clearFontCache() {
  m_manager = nullptr; // its context is going
  m_currentResource = nullptr;
  m_resources.clear();
}

// Makes the atlas for the provider's font current, creating it the first time. The scale is not
// part of the key, so one atlas serves the font at every scale. If creation fails, the exception
// leaves the previous font current.
void OpenGLFontRenderer::fontChanged(FontProvider* provider) {
  CHECK_CONDITION(provider);
  const FontDescriptor key(provider->getFontName(), provider->getFontSize(),
                           provider->getFontStyle());
  const auto cached = m_resources.find(key);
  if (cached != m_resources.end()) {
    m_currentResource = cached->second.get();
  } else {
    FontResource* made = m_allocator ? m_allocator->createFontResource(*provider) : nullptr;
    auto* resource = dynamic_cast<OpenGLFontResource*>(made);
    if (!resource) {
      delete made;
      throw std::runtime_error("Allocating OpenGL font resource failed!");
    }
    // createFontResource builds fontInfo from the same name, size and style as the key above, so
    // the next lookup finds this slot.
    std::unique_ptr<OpenGLFontResource>& slot = m_resources[resource->fontInfo()];
    slot.reset(resource);
    m_currentResource = resource;
  }
  m_additionalFontScale = provider->getAdditionalFontScale();
}

void OpenGLFontRenderer::beginRender(RenderManager* manager) {
  m_manager = manager;
  beginRender();
}

// Prepares state and shaders for drawing text at once. It also resets the effect to None, so an
// effect has to be set after this call.
void OpenGLFontRenderer::beginRender() {
  // Cleared first, so that each early return below leaves the drawing calls switched off.
  m_rendering = false;
  m_fontEffect = None;
  RenderManager* manager = m_manager;
  CHECK_CONDITION(manager);

  manager->activateTextureUnit(0);
  manager->enableState(GL_BLEND, false);
  // textToEye mirrors the quads, and the caller's matrix can turn them either way, so culling
  // could drop them.
  manager->disableState(GL_CULL_FACE, false);
  gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  std::shared_ptr<GLSLVertexShader> vertexShader;
  // There is no source for this shader here. It must already be known to the manager, whereas the
  // fragment shader is created on first use.
  if (!manager->findGLSLVertexShader("WorldTransformOffset", vertexShader) || !vertexShader) {
    LOG_ERROR("Failed to select world transform shader.");
    return;
  }
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager->findGLSLFragmentShader(FragmentShaderName, fragmentShader) || !fragmentShader)
    fragmentShader = manager->createGLSLFragmentShader(FragmentShaderName, FragmentShaderSource);
  if (!fragmentShader) {
    LOG_ERROR("Failed to select program.");
    return;
  }

  manager->resetUniforms();
  manager->enableGLSLVertexShader(vertexShader);
  manager->enableGLSLFragmentShader(fragmentShader);
  manager->setUniform("offset", Vector3<float>(0, 0, 0));
  manager->setUniform("fontColor", Vector4<float>(1, 1, 1, 1));
  manager->setUniform("texture", 0);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  m_rendering = true;
}

// Closes a pass opened by beginRender or by beginBatchRender, as both set m_rendering. Without an
// open pass it leaves the GL state alone.
void OpenGLFontRenderer::endRender() {
  if (!m_rendering)
    return;
  RenderManager* manager = m_manager;
  manager->disableState(GL_BLEND, false);
  manager->enableState(GL_CULL_FACE, false);
  m_rendering = false;
  manager->resetUniforms();
}

// Lays the text out on one line in font pixels, with the pen starting at 0, the baseline at y 0
// and y growing downward. Each byte gives 6 vertices, even a blank one, whose triangles merely
// cover nothing. width is the sum of the advances, not the extent of the quads. startX is always
// 0.
void OpenGLFontRenderer::createArrays(const std::string& text, std::vector<std::int16_t>& vertices,
                                      std::vector<float>& texCoords, int& startX,
                                      int& width) const {
  vertices.clear();
  texCoords.clear();
  startX = 0;
  width = 0;
  if (!m_currentResource)
    return;
  vertices.reserve(text.size() * 12);
  texCoords.reserve(text.size() * 12);
  long pen = 0;
  for (const char byte : text) {
    // Without the cast, Latin-1 codes above 127 would be negative where char is signed and would
    // index before the array.
    const OpenGLFontResource::Entry& e = (*m_currentResource)[static_cast<unsigned char>(byte)];
    // yOffset counts upward from the baseline, hence the sign: yOffset 11 and quadHeight 13 give a
    // quad from -11 to 2.
    const long x0 = pen + e.xOffset, y0 = -static_cast<long>(e.yOffset);
    const long x1 = x0 + e.quadWidth, y1 = y0 + e.quadHeight;
    const std::int16_t quad[12] = {toShort(x0), toShort(y0), toShort(x1), toShort(y0),
                                   toShort(x1), toShort(y1), toShort(x0), toShort(y0),
                                   toShort(x1), toShort(y1), toShort(x0), toShort(y1)};
    const float uv[12] = {e.texLeft,  e.texTop,    e.texRight, e.texTop,
                          e.texRight, e.texBottom, e.texLeft,  e.texTop,
                          e.texRight, e.texBottom, e.texLeft,  e.texBottom};
    vertices.insert(vertices.end(), quad, quad + 12);
    texCoords.insert(texCoords.end(), uv, uv + 12);
    pen += e.xAdvance;
  }
  width = static_cast<int>(std::clamp<long>(pen, std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max()));
}

// Fills passes with the shifts at which the text is drawn in the effect colour and returns how
// many there are, at most 8. In space the distance grows with the rendered glyph size: 0.04 at
// size 35 gives 1.4 font pixels. Otherwise it is fixed at 1 for outlines and 2 for shadows.
std::size_t OpenGLFontRenderer::effectPasses(bool inSpace, Pass (&passes)[8]) const {
  float d = 0;
  if (inSpace)
    d = m_relativeEffectOffset *
        static_cast<float>(m_currentResource ? m_currentResource->fontInfo().size : 0);
  else
    d = (m_fontEffect == Outline || m_fontEffect == DiagonalOutline) ? 1.0f : 2.0f;
  const Pass outline[] = {{-d, -d, 0}, {0, -d, 0}, {d, -d, 0}, {-d, 0, 0},
                          {d, 0, 0},   {-d, d, 0}, {0, d, 0},  {d, d, 0}};
  const Pass diagonal[] = {{-d, -d, 0}, {d, -d, 0}, {-d, d, 0}, {d, d, 0}};
  // The shadow is the one effect also shifted in z, which sets it apart from the text in depth.
  const Pass shadow[] = {{d, d, -d}};
  const Pass soft[] = {{0.5f * d, d, 0}, {1.5f * d, d, 0}, {d, 0.5f * d, 0}, {d, 0, 0}};
  const Pass* chosen = nullptr;
  std::size_t count = 0;
  switch (m_fontEffect) {
  case Outline:
    chosen = outline, count = 8;
    break;
  case DiagonalOutline:
    chosen = diagonal, count = 4;
    break;
  case Shadow:
    chosen = shadow, count = 1;
    break;
  case SoftShadow:
    chosen = soft, count = 4;
    break;
  case None:
    break;
  }
  // For None, chosen is null and count 0, so the empty range copies nothing.
  std::copy(chosen, chosen + count, passes);
  return count;
}

// Draws the effect passes first and the text itself last, so the text blends over its outline or
// shadow. The vertices stay the same; only the offset and the colour change between draws.
void OpenGLFontRenderer::paintText2d(const std::vector<std::int16_t>& vertices,
                                     const std::vector<float>& texCoords, bool inSpace) {
  RenderManager* manager = m_manager;
  const unsigned count = static_cast<unsigned>(vertices.size() / 2);
  if (count == 0)
    return;
  manager->enableVertexArray(count, 2, GL_SHORT, vertices.data(), RenderManager::PositionArray);
  manager->enableVertexArray(count, 2, GL_FLOAT, texCoords.data(), RenderManager::TexCoordArray);

  const std::uint32_t fontAlpha = m_fontColor >> 24, effectAlpha = m_effectColor >> 24;
  // The effect fades along with the text: font alpha 128 and effect alpha 128 give 128 * 128 / 255
  // = 64.
  const std::uint32_t passAlpha = fontAlpha * effectAlpha / 255u;
  manager->setUniform("fontColor", colourVector((m_effectColor & 0x00FFFFFFu) | (passAlpha << 24)));

  Pass passes[8];
  const std::size_t passCount = effectPasses(inSpace, passes);
  for (std::size_t i = 0; i < passCount; ++i) {
    manager->setUniform("offset", Vector3<float>(passes[i].x, passes[i].y, passes[i].z));
    manager->drawArrays(GL_TRIANGLES, 0, static_cast<int>(count));
  }
  manager->setUniform("offset", Vector3<float>(0, 0, 0));
  manager->setUniform("fontColor", colourVector(m_fontColor));
  manager->drawArrays(GL_TRIANGLES, 0, static_cast<int>(count));
  // The arrays point into our buffers, which the next text reuses.
  manager->disableVertexArrays();
}

// Builds the matrix from createArrays' font pixels to eye space. dx and dy are in font pixels too,
// because they are subtracted before the scaling.
Matrix4x4T<float> OpenGLFontRenderer::textToEye(double x, double y, double z, int dx, int dy,
                                                int width, float scale,
                                                const Matrix4x4T<float>& matrix) const {
  // Local transform, row-vector form (p * L): centre on the anchor, then
  // flip y upward and turn by the display orientation.
  const float s = scale * m_additionalFontScale;
  using M = Matrix4x4T<float>;
  // Centres the text horizontally on the anchor: a width of 40 with dx 0 runs from -20 to 20, and
  // at scale 0.5 from -10 to 10.
  const M centre = M::translation(-static_cast<float>(dx) - static_cast<float>(width) / 2.0f,
                                  -static_cast<float>(dy), 0.0f);
  M turn = M::identity();
  switch (m_displayOrientation) {
  case 1: // (s uy, s ux)
    turn.m[0] = 0, turn.m[1] = s, turn.m[4] = s, turn.m[5] = 0;
    break;
  case 2: // (-s ux, s uy)
    turn.m[0] = -s, turn.m[5] = s;
    break;
  case 3: // (-s uy, -s ux)
    turn.m[0] = 0, turn.m[1] = -s, turn.m[4] = -s, turn.m[5] = 0;
    break;
  default: // (s ux, -s uy)
    turn.m[0] = s, turn.m[5] = -s;
    break;
  }
  const M local = centre * turn;
  const M place = M::translation(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  // With row vectors the leftmost matrix applies first. The caller's matrix therefore turns the
  // text about its anchor, and only then is the anchor moved to (x, y, z).
  return local * matrix * place;
}

void OpenGLFontRenderer::renderTextIn3DSpace(double x, double y, double z, const std::string& text,
                                             int dx, int dy, float scale,
                                             const Matrix4x4T<float>& matrix) {
  if (text.empty() || !m_currentResource)
    return;
  // Without our shaders the quads would go through whatever program was
  // selected last.
  if (!m_rendering)
    return;
  RenderManager* manager = m_manager;
  manager->activateTextureUnit(0);
  // All characters lie in the same atlas, so any entry could supply the texture name.
  gl().BindTexture(GL_TEXTURE_2D, (*m_currentResource)['a'].texture);

  int startX = 0, width = 0;
  createArrays(text, m_vertices, m_texCoords, startX, width);

  const Matrix4x4T<float> toEye = textToEye(x, y, z, dx, dy, width, scale, matrix);
  // The point is given in eye space, so only the projection follows and no world matrix takes
  // part.
  manager->setUniform("mvp", toEye * manager->projectionMatrix());

  paintText2d(m_vertices, m_texCoords, true);
}

// Opens a pass itself when none is open, using the manager from an earlier beginRender, and leaves
// it open for endRender. The position arguments are not used. It binds no texture and sets no mvp,
// so the text is drawn with whatever is in place.
void OpenGLFontRenderer::renderText(int, int, const std::string& text) {
  if (!m_rendering)
    beginRender();
  if (text.empty() || !m_rendering)
    return;
  m_manager->setUniform("fontColor", colourVector(m_fontColor));
  int startX = 0, width = 0;
  createArrays(text, m_vertices, m_texCoords, startX, width);
  paintText2d(m_vertices, m_texCoords, false);
}

// Does on the CPU what renderTextIn3DSpace leaves to the shader, using the current font, colours,
// effect and orientation. It makes no GL calls and needs no open pass. Its own local arrays keep
// m_vertices and m_texCoords untouched.
void OpenGLFontRenderer::appendTextIn3DSpace(double x, double y, double z, const std::string& text,
                                             int dx, int dy, float scale,
                                             const Matrix4x4T<float>& matrix,
                                             TextBatch& batch) const {
  if (text.empty() || !m_currentResource)
    return;
  std::vector<std::int16_t> vertices;
  std::vector<float> texCoords;
  int startX = 0, width = 0;
  createArrays(text, vertices, texCoords, startX, width);
  const unsigned count = static_cast<unsigned>(vertices.size() / 2);
  if (count == 0)
    return;
  const Matrix4x4T<float> toEye = textToEye(x, y, z, dx, dy, width, scale, matrix);
  const unsigned texture = (*m_currentResource)['a'].texture;
  // Consecutive texts from the same atlas share a run. Only the last run is compared, so atlases
  // A, B, A give three runs and the order of appending is kept. The start must be read before this
  // text's vertices are added.
  if (batch.runs.empty() || batch.runs.back().texture != texture)
    batch.runs.push_back({texture, batch.vertexCount(), 0});

  Pass passes[8];
  const std::size_t passCount = effectPasses(true, passes);
  const std::uint32_t fontAlpha = m_fontColor >> 24, effectAlpha = m_effectColor >> 24;
  const Vector4<float> effect =
      colourVector((m_effectColor & 0x00FFFFFFu) | ((fontAlpha * effectAlpha / 255u) << 24));
  const Vector4<float> font = colourVector(m_fontColor);
  const auto m = toEye.m;
  // The extra round after the effect passes is the text itself, unshifted and in the font colour,
  // so it is drawn over its effect. An outline thus makes 9 copies, or 54 vertices per character.
  for (std::size_t pass = 0; pass <= passCount; ++pass) {
    const Pass offset = pass < passCount ? passes[pass] : Pass{0, 0, 0};
    const Vector4<float>& colour = pass < passCount ? effect : font;
    for (unsigned i = 0; i < count; ++i) {
      const float px = static_cast<float>(vertices[2 * i]) + offset.x;
      const float py = static_cast<float>(vertices[2 * i + 1]) + offset.y;
      const float pz = offset.z;
      // Row vector times matrix, with the pass offset added beforehand as the offset is in font
      // pixels. All four components are stored, and the batch shader multiplies them by the
      // projection.
      const float p[4] = {px * m[0] + py * m[4] + pz * m[8] + m[12],
                          px * m[1] + py * m[5] + pz * m[9] + m[13],
                          px * m[2] + py * m[6] + pz * m[10] + m[14],
                          px * m[3] + py * m[7] + pz * m[11] + m[15]};
      batch.positions.insert(batch.positions.end(), p, p + 4);
      batch.texCoords.push_back(texCoords[2 * i]);
      batch.texCoords.push_back(texCoords[2 * i + 1]);
      const float c[4] = {colour.x, colour.y, colour.z, colour.w};
      batch.colours.insert(batch.colours.end(), c, c + 4);
    }
    batch.runs.back().count += count;
  }
}

// Prepares state and shaders for drawing a TextBatch. Colours and effect offsets are already in
// the vertices, so neither a fontColor nor an offset uniform is set.
void OpenGLFontRenderer::beginBatchRender(RenderManager* manager) {
  m_rendering = false;
  m_manager = manager;
  CHECK_CONDITION(manager);
  manager->activateTextureUnit(0);
  manager->enableState(GL_BLEND, false);
  manager->disableState(GL_CULL_FACE, false);
  gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  std::shared_ptr<GLSLVertexShader> vertexShader;
  if (!manager->findGLSLVertexShader(BatchVertexShaderName, vertexShader) || !vertexShader)
    vertexShader = manager->createGLSLVertexShader(BatchVertexShaderName, BatchVertexShaderSource);
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager->findGLSLFragmentShader(BatchFragmentShaderName, fragmentShader) || !fragmentShader)
    fragmentShader =
        manager->createGLSLFragmentShader(BatchFragmentShaderName, BatchFragmentShaderSource);
  if (!vertexShader || !fragmentShader) {
    LOG_ERROR("Failed to select program.");
    return;
  }
  manager->enableGLSLVertexShader(vertexShader);
  manager->enableGLSLFragmentShader(fragmentShader);
  manager->setUniform("texture", 0);
  // The appended positions are in eye space, so the projection is all that is left to apply.
  manager->setUniform("mvp", manager->projectionMatrix());
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  m_rendering = true;
}

// Draws the runs in order, binding each one's atlas. The batch's position, texture coordinate and
// colour arrays are not set here and must be enabled beforehand, after beginBatchRender has bound
// the attributes. run.first counts vertices from the start of the whole batch.
void OpenGLFontRenderer::drawTextBatchRuns(const TextBatch& batch) {
  if (!m_rendering)
    return;
  for (const TextBatch::Run& run : batch.runs) {
    m_manager->activateTextureUnit(0);
    gl().BindTexture(GL_TEXTURE_2D, run.texture);
    m_manager->drawArrays(GL_TRIANGLES, static_cast<int>(run.first), static_cast<int>(run.count));
  }
}
