// The frame, picking and marker positions of the shape render stage.

#include "engine/shapes/render/ShapeRenderStage.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/PickingIDToColorMapper.h"
#include "engine/shapes/render/ShapeFrameBatch.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

const char* const s_iconFragmentShader = "BillboardAlphaDiscard";
const char* const s_iconPickingFragmentShader = "UntexturedBillboardAlphaDiscard";

// Icons multiply their texture's alpha by a uniform, for the distance fade.
const char* const s_iconFragmentSource = "MEDIUMP_FLOAT\n"
                                         "uniform sampler2D texture;\n"
                                         "uniform float alpha;\n"
                                         "varying vec2 tex_coord;\n"
                                         "void main() {\n"
                                         "  vec4 t = texture2D(texture, tex_coord);\n"
                                         "  gl_FragColor = vec4(t.rgb, t.a * alpha);\n"
                                         "}\n";

// The picking pass writes the pick colour wherever the icon is not clear.
const char* const s_iconPickingFragmentSource =
    "MEDIUMP_FLOAT\n"
    "uniform sampler2D texture;\n"
    "uniform vec3 color;\n"
    "varying vec2 tex_coord;\n"
    "void main() {\n"
    "  if (texture2D(texture, tex_coord).a <= 1.0 / 255.0)\n"
    "    discard;\n"
    "  gl_FragColor = vec4(color, 1.0);\n"
    "}\n";

// A batch's icons carry their fade in the vertex colour.
const char* const s_iconBatchFragmentShader = "BillboardAlphaBatch";
const char* const s_iconBatchFragmentSource = "MEDIUMP_FLOAT\n"
                                              "uniform sampler2D texture;\n"
                                              "varying vec2 tex_coord;\n"
                                              "varying vec4 color;\n"
                                              "void main() {\n"
                                              "  vec4 t = texture2D(texture, tex_coord);\n"
                                              "  gl_FragColor = vec4(t.rgb, t.a * color.a);\n"
                                              "}\n";

Camera movedBy(const Camera& camera, const Vector3<double>& centre) {
  Camera local(camera);
  local.setPosition(camera.getPosition() - centre);
  return local;
}

} // namespace

void ShapeRenderStage::onUpdate(const Camera& camera, const RenderingOptions&) {
  m_centerCamera = movedBy(camera, m_centre);
}

void ShapeRenderStage::markVisible(ShapeRenderableID id) {
  m_visibleIDs.push_back(id);
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return;
  // One level only: a group counts as visible when a direct child was drawn.
  if (const ShapeRenderableID parent = found->second.handle->getParent())
    m_visibleIDs.push_back(parent);
}

void ShapeRenderStage::disableArraysAndBlending() {
  getRenderManager()->disableVertexArrays();
  getRenderManager()->disableState(GL_BLEND);
}

void ShapeRenderStage::ensureVertexShader(const std::string& name, const char* source) {
  std::shared_ptr<GLSLVertexShader> shader;
  if (!getRenderManager()->findGLSLVertexShader(name, shader))
    getRenderManager()->createGLSLVertexShader(name, source);
}

void ShapeRenderStage::ensureFragmentShader(const std::string& name, const char* source) {
  std::shared_ptr<GLSLFragmentShader> shader;
  if (!getRenderManager()->findGLSLFragmentShader(name, shader))
    getRenderManager()->createGLSLFragmentShader(name, source);
}

void ShapeRenderStage::beginLineStringImpl(const std::string& vertexShaderName,
                                           const std::string& fragmentShaderName) {
  RenderManager* manager = getRenderManager();
  auto& gl = korvaneGL::gl();
  manager->enableState(GL_CULL_FACE);
  // The engine's front faces wind clockwise; ribbons, curtains and icon
  // quads are built so.
  gl.FrontFace(GL_CW);
  manager->enableState(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.DepthFunc(GL_LEQUAL);
  if (m_2DMapRendering)
    gl.DepthMask(GL_FALSE);
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager->findGLSLVertexShader(vertexShaderName, vertexShader) ||
      !manager->findGLSLFragmentShader(fragmentShaderName, fragmentShader)) {
    LOG_ERROR("Failed to select program.");
    return;
  }
  manager->enableGLSLVertexShader(vertexShader);
  manager->enableGLSLFragmentShader(fragmentShader);
}

void ShapeRenderStage::beginIconRendering() { beginIconProgram(s_iconFragmentShader, s_iconFragmentSource); }

void ShapeRenderStage::beginGroundLineRendering() {
  beginLinesProgram("WorldTransformColor", "ColorGradient");
  getRenderManager()->bindAttributeArray("vertex_color", RenderManager::ColorArray);
}

void ShapeRenderStage::beginLinesProgram(const std::string& vertexName,
                                         const std::string& fragmentName) {
  RenderManager* manager = getRenderManager();
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager->findGLSLVertexShader(vertexName, vertexShader) ||
      !manager->findGLSLFragmentShader(fragmentName, fragmentShader)) {
    LOG_ERROR("Failed to select program.");
    return;
  }
  manager->enableGLSLVertexShader(vertexShader);
  manager->enableGLSLFragmentShader(fragmentShader);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->enableState(GL_BLEND);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ShapeRenderStage::prepareLineStrings(const Camera& local) {
  ShapeFrameBatch::Key& key = m_batch->next;
  const std::size_t countAt = key.reserveCount();
  m_lineDraws.clear();
  unsigned updates = 0;
  auto stop = m_lineStrings.active.end();
  auto it = m_lineStrings.active.begin();
  while (it != stop) {
    LineStringRenderableExtruded* line = &*it;
    const auto next = std::next(it);
    auto resume = next;
    if (line->requiresGeometryUpdate() || line->desiresGeometryUpdate()) {
      if (updates < 3) {
        if (line->updateGeometry())
          ++updates;
      } else if (!m_redraw) {
        // The waiting lines come first in the next frame; this walk goes
        // through them now and ends where they end.
        stop = m_lineStrings.active.begin();
        m_lineStrings.active.splice(m_lineStrings.active.begin(), m_lineStrings.active, next,
                                   m_lineStrings.active.end());
        resume = m_lineStrings.active.begin();
        m_redraw = true;
      }
    }
    if (line->isVisibleFrom(local)) {
      LineDraw draw{line, {}, 0, 0};
      if (line->prepareRender(local, draw.rgb, draw.ribbonAlpha, draw.curtainAlpha)) {
        m_lineDraws.push_back(draw);
        key.put(line->getID());
        key.put(line->geometryGeneration());
        key.put(draw.rgb);
        key.put(draw.ribbonAlpha);
        key.put(draw.curtainAlpha);
        key.put(line->isHighlighted());
      }
      m_visibleLineStrings.push_back(line);
      markVisible(line->getID());
    }
    it = resume;
  }
  key.fillCount(countAt, m_lineDraws.size());
}

void ShapeRenderStage::prepareIcons(const Camera& local) {
  ShapeFrameBatch::Key& key = m_batch->next;
  std::size_t countAt = key.reserveCount();
  m_iconDraws.clear();
  for (IconRenderable& icon : m_icons.active)
    if (icon.isVisibleFrom(local)) {
      if (icon.prepareIcon(local)) {
        m_iconDraws.push_back(&icon);
        key.put(icon.getID());
        key.put(icon.drawnTexture());
        key.putFloats(icon.drawnTexCoords(), 8);
        key.put(icon.getBillboardMatrix());
        key.put(icon.getIconAlpha());
      }
      m_visibleIcons.push_back(&icon);
      markVisible(icon.getID());
    }
  key.fillCount(countAt, m_iconDraws.size());

  // Ground lines take the alpha of the labels of the frame before, which
  // follow them.
  m_groundPoints.clear();
  m_groundColours.clear();
  if (!m_2DMapRendering)
    for (IconRenderable* icon : m_visibleIcons) {
      float points[6];
      Vector4<float> colour;
      if (!icon->prepareLine(local, points, colour))
        continue;
      m_groundPoints.insert(m_groundPoints.end(), points, points + 6);
      const float c[4] = {colour.x, colour.y, colour.z, colour.w};
      m_groundColours.insert(m_groundColours.end(), c, c + 4);
      m_groundColours.insert(m_groundColours.end(), c, c + 4);
    }
  key.put(m_groundPoints.size());
  key.putFloats(m_groundPoints.data(), m_groundPoints.size());
  key.putFloats(m_groundColours.data(), m_groundColours.size());

  m_labelDraws.clear();
  countAt = key.reserveCount();
  if (m_fontEngine) {
    m_fontEngine->setDisplayOrientation(getDisplayOrientation());
    m_fontEngine->setEffectColor(0xAA000000u);
    key.put(m_fontEngine->getDisplayOrientation());
    key.put(m_fontEngine->getEffectColor());
    key.put(static_cast<const OpenGLFontRenderer*>(m_fontEngine)->getAdditionalFontScale());
    key.put(m_fontEngine->getRelativeEffectOffset());
    for (IconRenderable* icon : m_visibleIcons) {
      Vector3<double> anchor;
      if (!icon->prepareTextLabel(local, false, anchor))
        continue;
      m_labelDraws.push_back(icon);
      const OpenGLFontResource* resource = m_fontEngine->currentResource();
      key.put(icon->getID());
      key.put(resource);
      key.put(resource ? (*const_cast<OpenGLFontResource*>(resource))['a'].texture : 0u);
      key.put(anchor);
      key.put(m_fontEngine->getFontColor());
      key.put(m_fontEngine->getFontEffect());
    }
  }
  key.fillCount(countAt, m_labelDraws.size());
}

void ShapeRenderStage::buildBatch(const Camera& local) {
  RenderManager* manager = getRenderManager();
  ShapeFrameBatch& batch = *m_batch;
  std::vector<float> positions, colours, texCoords;
  const auto array = [manager](const std::vector<float>& values, unsigned components) {
    return values.empty() ? nullptr
                          : manager->createStaticArray(
                                static_cast<unsigned>(values.size() / components), components,
                                GL_FLOAT, values.data());
  };

  // The old line buffers go first, so that they and the new ones are not
  // held at once.
  batch.linePositions.reset();
  batch.lineColours.reset();
  batch.lineIndices.reset();
  batch.edgeIndices.reset();
  {
    // Reserved whole: grown by doubling, a batch of many long lines would
    // touch about twice its size in fresh pages.
    std::size_t lineVertices = 0, lineIndexCount = 0, edgeIndexCount = 0;
    // In 3D the outline lies behind its own ribbon and shows only where the
    // ribbon left a pixel out. On the map, where both lie at one depth, a
    // translucent ribbon would show its outline stronger than itself.
    const auto outlined = [this](const LineDraw& draw) {
      return !m_2DMapRendering || draw.ribbonAlpha >= 1.0f;
    };
    for (const LineDraw& draw : m_lineDraws) {
      lineVertices += draw.line->triangleVertexCount();
      lineIndexCount += draw.line->triangleIndexCount(m_2DMapRendering);
      edgeIndexCount += outlined(draw) ? draw.line->edgeIndexCount() : 0;
    }
    std::vector<float> linePositions, lineColours;
    std::vector<unsigned> lineIndices, edgeIndices;
    linePositions.reserve(4 * lineVertices);
    lineColours.reserve(4 * lineVertices);
    lineIndices.reserve(lineIndexCount);
    edgeIndices.reserve(edgeIndexCount);
    for (const LineDraw& draw : m_lineDraws) {
      if (outlined(draw))
        draw.line->appendEdgeLines(static_cast<unsigned>(linePositions.size() / 4), edgeIndices);
      draw.line->appendTriangles(draw.rgb, draw.ribbonAlpha, draw.curtainAlpha, m_2DMapRendering,
                                 linePositions, lineColours, lineIndices);
    }
    // Each copy let go once uploaded.
    batch.linePositions = array(linePositions, 4);
    std::vector<float>().swap(linePositions);
    batch.lineColours = array(lineColours, 4);
    std::vector<float>().swap(lineColours);
    batch.lineIndexCount = static_cast<unsigned>(lineIndices.size());
    batch.lineIndices = lineIndices.empty()
                            ? nullptr
                            : manager->createStaticIndexArray(batch.lineIndexCount,
                                                              GL_UNSIGNED_INT, lineIndices.data());
    batch.edgeIndexCount = static_cast<unsigned>(edgeIndices.size());
    batch.edgeIndices = edgeIndices.empty()
                            ? nullptr
                            : manager->createStaticIndexArray(batch.edgeIndexCount,
                                                              GL_UNSIGNED_INT, edgeIndices.data());
  }

  positions.clear();
  colours.clear();
  batch.iconRuns.clear();
  for (IconRenderable* icon : m_iconDraws) {
    const unsigned first = static_cast<unsigned>(positions.size() / 4);
    icon->appendIconQuad(positions, texCoords, colours);
    const unsigned count = static_cast<unsigned>(positions.size() / 4) - first;
    if (batch.iconRuns.empty() || batch.iconRuns.back().texture != icon->drawnTexture())
      batch.iconRuns.push_back({icon->drawnTexture(), first, 0});
    batch.iconRuns.back().count += count;
  }
  batch.iconPositions = array(positions, 4);
  batch.iconTexCoords = array(texCoords, 2);
  batch.iconColours = array(colours, 4);

  batch.groundVertexCount = static_cast<unsigned>(m_groundPoints.size() / 3);
  batch.groundPositions = array(m_groundPoints, 3);
  batch.groundColours = array(m_groundColours, 4);

  batch.labels.clear();
  for (IconRenderable* icon : m_labelDraws) {
    // Again for each label: the font and colours are the engine's current.
    Vector3<double> anchor;
    if (icon->prepareTextLabel(local, false, anchor))
      icon->appendTextLabel(anchor, batch.labels);
  }
  batch.labelPositions = array(batch.labels.positions, 4);
  batch.labelTexCoords = array(batch.labels.texCoords, 2);
  batch.labelColours = array(batch.labels.colours, 4);
  // The arrays are in their buffers now.
  batch.labels.positions.clear();
  batch.labels.texCoords.clear();
  batch.labels.colours.clear();
}

void ShapeRenderStage::drawBatch(const Camera& local) {
  RenderManager* manager = getRenderManager();
  auto& gl = korvaneGL::gl();
  const ShapeFrameBatch& batch = *m_batch;

  beginLineStringImpl("WorldTransformColor", "ColorGradient");
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  if (batch.lineIndexCount > 0) {
    // The outlines rely on the depth the ribbons leave (the renderer draws
    // with it on anyway).
    if (!m_2DMapRendering)
      manager->enableState(GL_DEPTH_TEST);
    manager->setUniform("mvp", LineStringRenderableExtruded::nearerMatrix(local, *manager));
    manager->enableVertexArray(batch.linePositions, RenderManager::PositionArray);
    manager->enableVertexArray(batch.lineColours, RenderManager::ColorArray);
    manager->drawIndexedArrays(batch.lineIndices, GL_TRIANGLES, 0, batch.lineIndexCount);
    if (batch.edgeIndexCount > 0) {
      manager->setUniform("mvp", LineStringRenderableExtruded::outlineMatrix(local, *manager));
      gl.LineWidth(getPixelScale());
      // Strictly nearer: where the depth cannot tell it from its ribbon, the
      // ribbon is there.
      gl.DepthFunc(GL_LESS);
      manager->drawIndexedArrays(batch.edgeIndices, GL_LINES, 0, batch.edgeIndexCount);
      gl.DepthFunc(GL_LEQUAL);
    }
  }
  if (!m_lineDraws.empty()) {
    // Each line used to set the width, and the ground lines kept the last.
    const float pixelScale = getPixelScale();
    gl.LineWidth(pixelScale * (m_lineDraws.back().line->isHighlighted() ? 6.0f : 3.75f));
  }
  if (m_2DMapRendering)
    gl.DepthMask(GL_TRUE);
  disableArraysAndBlending();

  ensureVertexShader(OpenGLFontRenderer::BatchVertexShaderName,
                     OpenGLFontRenderer::BatchVertexShaderSource);
  beginIconProgram(s_iconBatchFragmentShader, s_iconBatchFragmentSource,
                   OpenGLFontRenderer::BatchVertexShaderName);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  if (!batch.iconRuns.empty()) {
    manager->setUniform("mvp", manager->projectionMatrix());
    manager->enableVertexArray(batch.iconPositions, RenderManager::PositionArray);
    manager->enableVertexArray(batch.iconTexCoords, RenderManager::TexCoordArray);
    manager->enableVertexArray(batch.iconColours, RenderManager::ColorArray);
    for (const ShapeFrameBatch::IconRun& run : batch.iconRuns) {
      run.texture->bind();
      manager->drawArrays(GL_TRIANGLES, static_cast<int>(run.first), static_cast<int>(run.count));
    }
  }
  disableArraysAndBlending();

  if (!m_2DMapRendering) {
    beginGroundLineRendering();
    if (batch.groundVertexCount > 0) {
      manager->setUniform("mvp", manager->projectionMatrix());
      manager->enableVertexArray(batch.groundPositions, RenderManager::PositionArray);
      manager->enableVertexArray(batch.groundColours, RenderManager::ColorArray);
      manager->drawArrays(GL_LINES, 0, static_cast<int>(batch.groundVertexCount));
    }
    disableArraysAndBlending();
  }

  if (m_fontEngine) {
    m_fontEngine->beginBatchRender(manager);
    if (!batch.labels.runs.empty()) {
      manager->enableVertexArray(batch.labelPositions, RenderManager::PositionArray);
      manager->enableVertexArray(batch.labelTexCoords, RenderManager::TexCoordArray);
      manager->enableVertexArray(batch.labelColours, RenderManager::ColorArray);
      m_fontEngine->drawTextBatchRuns(batch.labels);
      manager->disableVertexArrays();
    }
    m_fontEngine->endRender();
  }
}

void ShapeRenderStage::onRender(const Camera& camera, unsigned int) {
  RenderManager* manager = getRenderManager();
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return;
  }
  m_redraw = false;
  Camera local = movedBy(camera, m_centre);
  local.activate(*manager);

  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& gl = korvaneGL::gl();
  // Lines built on heights that have changed since (a region's heights
  // loaded after them) are built again.
  if (m_ground.revision) {
    const std::uint64_t revision = m_ground.revision();
    if (revision != m_groundRevision) {
      m_groundRevision = revision;
      invalidateLines();
    }
  }
  m_visibleIDs.clear();
  m_visibleLineStrings.clear();
  m_visibleIcons.clear();

  if (!m_batch)
    m_batch = std::make_unique<ShapeFrameBatch>();
  ShapeFrameBatch::Key& key = m_batch->next;
  key.clear();
  key.put(static_cast<bool>(m_2DMapRendering));
  key.put(manager->modelViewMatrix());
  key.put(manager->projectionMatrix());
  prepareLineStrings(local);
  prepareIcons(local);
  // A steady view draws what it built before, without a rebuild or upload.
  if (!m_batch->valid || !(m_batch->key == key)) {
    buildBatch(local);
    m_batch->key.swap(key);
    m_batch->valid = true;
  }
  drawBatch(local);

  gl.DepthMask(GL_TRUE);
  manager->disableVertexArrays();
  std::sort(m_visibleIDs.begin(), m_visibleIDs.end());
  m_lastRenderedCamera = camera;
}

// ---------------------------------------------------------------- picking

bool ShapeRenderStage::setupFBOForPicking(unsigned width, unsigned height) {
  auto& gl = korvaneGL::gl();
  if (!m_pickingColorBuffer)
    gl.GenRenderbuffers(1, &m_pickingColorBuffer);
  if (!m_pickingDepthBuffer)
    gl.GenRenderbuffers(1, &m_pickingDepthBuffer);
  if (width != m_pickingWidth || height != m_pickingHeight) {
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_pickingColorBuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_pickingDepthBuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
    m_pickingWidth = width;
    m_pickingHeight = height;
  }
  if (!m_pickingFramebuffer)
    gl.GenFramebuffers(1, &m_pickingFramebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, m_pickingFramebuffer);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                             m_pickingColorBuffer);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                             m_pickingDepthBuffer);
  if (gl.GetError() != GL_NO_ERROR)
    return false;
  return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void ShapeRenderStage::drainGLErrors() {
  auto& gl = korvaneGL::gl();
  // Bounded: a lost context may report an error for ever.
  for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i)
    LOG_WARNING(1, "GL_ERROR is set after picking");
}

bool ShapeRenderStage::setupPicking(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& gl = korvaneGL::gl();
  GLint bound = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  if (static_cast<unsigned>(bound) != m_pickingFramebuffer || bound == 0)
    m_frameFramebuffer = static_cast<unsigned>(bound);
  if (x1 < x0 || y1 < y0 || !setupFBOForPicking(x1 - x0 + 1, y1 - y0 + 1)) {
    LOG_ERROR("Error setting up FBO for picking.");
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_frameFramebuffer);
    drainGLErrors();
    return false;
  }
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

void ShapeRenderStage::beginLineStringPicking() {
  beginLineStringImpl("WorldTransform", "SolidColor");
}

void ShapeRenderStage::beginIconPicking() {
  beginIconProgram(s_iconPickingFragmentShader, s_iconPickingFragmentSource);
}

// Icons draw textured quads in either pass; only the fragment shader differs.
void ShapeRenderStage::beginIconProgram(const std::string& fragmentName, const char* fragmentSource,
                                        const std::string& vertexName) {
  RenderManager* manager = getRenderManager();
  auto& gl = korvaneGL::gl();
  manager->activateTextureUnit(1);
  manager->enableState(GL_CULL_FACE);
  gl.FrontFace(GL_CW);
  manager->enableState(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  ensureFragmentShader(fragmentName, fragmentSource);
  std::shared_ptr<GLSLVertexShader> vertexShader;
  std::shared_ptr<GLSLFragmentShader> fragmentShader;
  if (!manager->findGLSLVertexShader(vertexName, vertexShader) ||
      !manager->findGLSLFragmentShader(fragmentName, fragmentShader))
    return;
  manager->setUniform("texture", 1);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager->enableGLSLFragmentShader(fragmentShader);
  manager->enableGLSLVertexShader(vertexShader);
}

std::vector<unsigned> ShapeRenderStage::readbackPickingIDs(unsigned width, unsigned height) {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
  auto& gl = korvaneGL::gl();
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB,
                GL_UNSIGNED_SHORT_5_6_5, pixels.data());
  const PickingIDToColorMapper mapper(GL_RGBA);
  std::map<unsigned, double> nearest;
  for (unsigned r = 0; r < height; ++r)
    for (unsigned k = 0; k < width; ++k) {
      const unsigned n =
          PickingIDToColorMapper::pickNumberOf(mapper.lookupID(pixels[r * width + k]));
      if (n == 0)
        continue;
      const double dx = static_cast<double>(width >> 1) - k;
      const double dy = static_cast<double>(height >> 1) - r;
      const double d = dx * dx + dy * dy;
      const auto found = nearest.find(n);
      if (found == nearest.end() || d < found->second)
        nearest[n] = d;
    }
  std::vector<std::pair<double, unsigned>> order;
  order.reserve(nearest.size());
  for (const auto& entry : nearest)
    order.emplace_back(entry.second, entry.first);
  std::sort(order.begin(), order.end());
  std::vector<unsigned> numbers;
  numbers.reserve(order.size());
  for (const auto& entry : order)
    numbers.push_back(entry.second);
  return numbers;
}

std::vector<ShapeRenderableID> ShapeRenderStage::pickShapeID(unsigned x0, unsigned y0, unsigned x1,
                                                             unsigned y1) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const Camera picking = movedBy(m_lastRenderedCamera.getClippedCamera(x0, y0, x1, y1), m_centre);
  RenderManager* manager = getRenderManager();
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return {};
  }
  const PickingIDToColorMapper mapper(GL_RGBA);
  const std::size_t lines = m_visibleLineStrings.size();
  const std::size_t icons = m_visibleIcons.size();
  if (lines + icons > mapper.getHighestID()) {
    LOG_ERROR("Too many visible shapes for picking buffer.");
    return {};
  }
  auto& gl = korvaneGL::gl();
  const auto colourOf = [&mapper](std::size_t pickNumber) {
    return mapper.lookupColor(PickingIDToColorMapper::codeOf(static_cast<unsigned>(pickNumber)));
  };

  picking.activate(*manager);
  beginLineStringPicking();
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  for (std::size_t i = 0; i < lines; ++i)
    m_visibleLineStrings[i]->renderSolidColor(picking, colourOf(i + 1));
  if (m_2DMapRendering)
    gl.DepthMask(GL_TRUE);
  disableArraysAndBlending();

  beginIconPicking();
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  for (std::size_t j = 0; j < icons; ++j)
    m_visibleIcons[j]->renderSolidColorIcon(picking, colourOf(lines + j + 1));
  disableArraysAndBlending();

  if (m_fontEngine) {
    m_fontEngine->setDisplayOrientation(getDisplayOrientation());
    m_fontEngine->setEffectColor(0xAA000000u);
    m_fontEngine->beginRender(manager);
    for (std::size_t j = 0; j < icons; ++j) {
      const Vector3<float> c = colourOf(lines + j + 1);
      const auto byte = [](float v) {
        return static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
      };
      // Alpha 0 draws opaque glyphs in exactly this colour.
      m_fontEngine->setFontColor(byte(c.x), byte(c.y), byte(c.z), 0);
      m_visibleIcons[j]->renderTextLabel(picking, true);
    }
    m_fontEngine->endRender();
  }
  gl.DepthMask(GL_TRUE);
  manager->disableVertexArrays();

  const std::vector<unsigned> numbers = readbackPickingIDs(m_pickingWidth, m_pickingHeight);
  gl.BindFramebuffer(GL_FRAMEBUFFER, m_frameFramebuffer);
  drainGLErrors();

  std::vector<ShapeRenderableID> ids;
  ids.reserve(numbers.size());
  for (unsigned n : numbers) {
    ShapeRenderableID id = 0;
    if (n <= lines) {
      id = m_visibleLineStrings[n - 1]->getID();
      LOG_INFO(1, "Picked linestring " << (n - 1) << "/" << lines);
    } else if (n <= lines + icons) {
      id = m_visibleIcons[n - lines - 1]->getID();
      LOG_INFO(1, "Picked icon " << (n - lines - 1) << "/" << icons);
    } else {
      LOG_ERROR("Picked nonsense " << n);
    }
    // Whole shapes: the top-most ancestor. Cycles are refused when built.
    for (ShapeRenderableHandle* handle = getShapeRenderableHandle(id); handle;) {
      const ShapeRenderableID parent = handle->getParent();
      if (parent == 0)
        break;
      id = parent;
      handle = getShapeRenderableHandle(parent);
    }
    ids.push_back(id);
  }
  return ids;
}

// ---------------------------------------------------------------- marker positions

bool ShapeRenderStage::suggestMarkerPosition(const Camera& camera, ShapeRenderableID id,
                                             Vector2<float>& position) {
  int width = 1, height = 1;
  camera.getResolution(width, height);
  const Vector2<float> centre(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f);
  return suggestMarkerPosition(camera, centre, id, position);
}

bool ShapeRenderStage::suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                                             ShapeRenderableID id, Vector2<float>& position) {
  return suggestMarkerPositionLocalCam(movedBy(camera, m_centre), reference, id, position);
}

bool ShapeRenderStage::suggestMarkerPositionLocalCam(const Camera& camera,
                                                     const Vector2<float>& reference,
                                                     ShapeRenderableID id,
                                                     Vector2<float>& position) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return false;
  return found->second.renderable->suggestMarkerPosition(camera, reference, position);
}
