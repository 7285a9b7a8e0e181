/*
 * Draws line strings, icons, ground lines and labels, in that order, from GL arrays that are
 * rebuilt only when the frame's key differs from that of the last build. draw() first lets
 * prepareLineStrings and prepareIcons write the key and fill the draw lists. build() turns those
 * lists into arrays, so it has to follow them within the same frame, and drawBatch() then issues
 * the GL calls. The renderables are asked again in each frame: a steady view saves the building
 * and the upload, not the preparation.
 */
#include "engine/shapes/render/ShapeFrameBatcher.h"

#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/ShapeFrameBatch.h"
#include "engine/shapes/render/ShapePrograms.h"
#include "engine/terrain/texture/TextureMap.h"

namespace {

// A batch's icons carry their fade in the vertex colour.
const char* const s_iconBatchFragmentShader = "BillboardAlphaBatch";
// Only the alpha of the vertex colour is used; the texture alone gives the rgb.
const char* const s_iconBatchFragmentSource = "MEDIUMP_FLOAT\n"
                                              "uniform sampler2D texture;\n"
                                              "varying vec2 tex_coord;\n"
                                              "varying vec4 color;\n"
                                              "void main() {\n"
                                              "  vec4 t = texture2D(texture, tex_coord);\n"
                                              "  gl_FragColor = vec4(t.rgb, t.a * color.a);\n"
                                              "}\n";

} // namespace

// Defined here and not in the header, where ShapeFrameBatch is only declared: the unique_ptr needs
// the complete type to delete it.
ShapeFrameBatcher::ShapeFrameBatcher() = default;

ShapeFrameBatcher::~ShapeFrameBatcher() = default;

// The next draw() makes a new batch, whose valid is false, and so builds again whatever its key.
void ShapeFrameBatcher::reset() { m_batch.reset(); }

void ShapeFrameBatcher::draw(const View& view, const std::vector<LineStringRenderableExtruded*>& lines,
                             const std::vector<IconRenderable*>& icons) {
  if (!m_batch)
    m_batch = std::make_unique<ShapeFrameBatch>();
  // Gathered in place in the batch's next key. clear() keeps the capacity, so a steady view writes
  // its key without allocating.
  ShapeFrameBatch::Key& key = m_batch->next;
  key.clear();
  key.put(view.in2D);
  // The matrices belong to the key because the icon quads and ground lines are drawn with the
  // projection alone: their vertices already hold the view, and a camera move makes them stale.
  key.put(view.manager.modelViewMatrix());
  key.put(view.manager.projectionMatrix());
  prepareLineStrings(view, lines);
  prepareIcons(view, icons);
  if (!m_batch->valid || !(m_batch->key == key)) {
    build(view);
    // Swapped, not copied: the old key's bytes land in next, where the following frame clears and
    // reuses them. From here on the reference named key holds the old values.
    m_batch->key.swap(key);
    m_batch->valid = true;
  }
  drawBatch(view);
}

void ShapeFrameBatcher::prepareLineStrings(const View& view,
                                           const std::vector<LineStringRenderableExtruded*>& lines) {
  ShapeFrameBatch::Key& key = m_batch->next;
  // The count goes before the records but is known only after them, as prepareRender may turn
  // lines down: of five lines with two refused, the count is 3.
  const std::size_t countAt = key.reserveCount();
  m_lineDraws.clear();
  for (LineStringRenderableExtruded* line : lines) {
    LineDraw draw{line, {}, 0, 0};
    if (!line->prepareRender(view.local, draw.rgb, draw.ribbonAlpha, draw.curtainAlpha))
      continue;
    m_lineDraws.push_back(draw);
    // The ID and the generation stand for the geometry, whose vertices are not in the key. A
    // geometry change has to alter the generation, or the old buffers are drawn on.
    key.put(line->getID());
    key.put(line->geometryGeneration());
    key.put(draw.rgb);
    key.put(draw.ribbonAlpha);
    key.put(draw.curtainAlpha);
    key.put(line->isHighlighted());
  }
  key.fillCount(countAt, m_lineDraws.size());
}

// Goes over the icons once each for quads, ground lines and labels. Each pass has its own test, so
// an icon may be in one list and missing from another.
void ShapeFrameBatcher::prepareIcons(const View& view, const std::vector<IconRenderable*>& icons) {
  ShapeFrameBatch::Key& key = m_batch->next;
  std::size_t countAt = key.reserveCount();
  m_iconDraws.clear();
  for (IconRenderable* icon : icons) {
    if (!icon->prepareIcon(view.local))
      continue;
    m_iconDraws.push_back(icon);
    key.put(icon->getID());
    key.put(icon->drawnTexture());
    key.putFloats(icon->drawnTexCoords(), 8);
    key.put(icon->getBillboardMatrix());
    key.put(icon->getIconAlpha());
  }
  key.fillCount(countAt, m_iconDraws.size());

  // Ground lines take the alpha of the labels of the frame before, which
  // follow them.
  m_groundPoints.clear();
  m_groundColours.clear();
  // On the map both arrays stay empty, which gives a count of 0 in the key and no ground buffers
  // in build().
  if (!view.in2D)
    for (IconRenderable* icon : icons) {
      float points[6];
      Vector4<float> colour;
      if (!icon->prepareLine(view.local, points, colour))
        continue;
      m_groundPoints.insert(m_groundPoints.end(), points, points + 6);
      const float c[4] = {colour.x, colour.y, colour.z, colour.w};
      // Once for each end of the line, as GL takes a colour per vertex: a ground line adds 6
      // position floats and 8 colour floats.
      m_groundColours.insert(m_groundColours.end(), c, c + 4);
      m_groundColours.insert(m_groundColours.end(), c, c + 4);
    }
  // One count serves both arrays, since the colours follow from it: 18 position floats are 3 lines
  // and so 24 colour floats. Unlike the line strings, the ground lines go into the key whole.
  key.put(m_groundPoints.size());
  key.putFloats(m_groundPoints.data(), m_groundPoints.size());
  key.putFloats(m_groundColours.data(), m_groundColours.size());

  m_labelDraws.clear();
  // Reserved even without a font engine, so that such a frame records 0 labels.
  countAt = key.reserveCount();
  OpenGLFontEngine* const fonts = view.fonts;
  if (fonts) {
    // Set before the labels are prepared and before the values are read back into the key, so that
    // the key tells what build() will use.
    fonts->setDisplayOrientation(view.displayOrientation);
    fonts->setEffectColor(0xAA000000u);
    key.put(fonts->getDisplayOrientation());
    key.put(fonts->getEffectColor());
    key.put(static_cast<const OpenGLFontRenderer*>(fonts)->getAdditionalFontScale());
    key.put(fonts->getRelativeEffectOffset());
    for (IconRenderable* icon : icons) {
      Vector3<double> anchor;
      // A successful call leaves this label's font and colours current in the engine. They have to
      // be read into the key before the next icon's call replaces them.
      if (!icon->prepareTextLabel(view.local, false, anchor))
        continue;
      m_labelDraws.push_back(icon);
      const OpenGLFontResource* resource = fonts->currentResource();
      key.put(icon->getID());
      key.put(resource);
      // The texture of one glyph goes in beside the resource's address, so that the key changes
      // when the same resource has a new texture. Without a resource 0 takes its place.
      key.put(resource ? (*const_cast<OpenGLFontResource*>(resource))['a'].texture : 0u);
      key.put(anchor);
      key.put(fonts->getFontColor());
      key.put(fonts->getFontEffect());
    }
  }
  key.fillCount(countAt, m_labelDraws.size());
}

void ShapeFrameBatcher::build(const View& view) {
  RenderManager* manager = &view.manager;
  const bool in2D = view.in2D;
  ShapeFrameBatch& batch = *m_batch;
  std::vector<float> positions, colours, texCoords;
  // Uploads floats as vertices of the given number of components: 24 floats of 4 make 6 vertices.
  // An empty array gives null, so drawBatch() tests a count or the runs before it enables one.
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
    const auto outlined = [in2D](const LineDraw& draw) {
      // On the map a ribbon of alpha 0.5 gets no outline, one of alpha 1 does; in 3D both do.
      return !in2D || draw.ribbonAlpha >= 1.0f;
    };
    // These sums only size the reservations. The counts drawn are taken from the filled arrays
    // further down, so a wrong sum would cost memory or a reallocation, not a wrong draw.
    for (const LineDraw& draw : m_lineDraws) {
      lineVertices += draw.line->triangleVertexCount();
      lineIndexCount += draw.line->triangleIndexCount(in2D);
      edgeIndexCount += outlined(draw) ? draw.line->edgeIndexCount() : 0;
    }
    std::vector<float> linePositions, lineColours;
    std::vector<unsigned> lineIndices, edgeIndices;
    linePositions.reserve(4 * lineVertices);
    lineColours.reserve(4 * lineVertices);
    lineIndices.reserve(lineIndexCount);
    edgeIndices.reserve(edgeIndexCount);
    for (const LineDraw& draw : m_lineDraws) {
      // The edges come before the triangles because they index the vertices appendTriangles is
      // about to add. If the lines so far left 40 floats, this line's first vertex is number 10;
      // taken after the append, the base would point past its vertices.
      if (outlined(draw))
        draw.line->appendEdgeLines(static_cast<unsigned>(linePositions.size() / 4), edgeIndices);
      draw.line->appendTriangles(draw.rgb, draw.ribbonAlpha, draw.curtainAlpha, in2D,
                                 linePositions, lineColours, lineIndices);
    }
    // Each copy let go once uploaded.
    batch.linePositions = array(linePositions, 4);
    // Swapping with an empty vector frees the storage, which clear() would keep until the end of
    // the block.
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
    // The quad's vertex count is measured around the append, so nothing here depends on how many
    // vertices an icon adds.
    const unsigned first = static_cast<unsigned>(positions.size() / 4);
    icon->appendIconQuad(positions, texCoords, colours);
    const unsigned count = static_cast<unsigned>(positions.size() / 4) - first;
    // Only neighbours with the same texture share a run, which keeps the drawing order. Icons with
    // textures A, A, B, A make three runs; at 6 vertices each they start at 0, 12 and 18 and count
    // 12, 6 and 6.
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
  // Labels are laid out one after the other into shared arrays, with each label's colours in its
  // vertices, so that drawing needs no font state per label.
  for (IconRenderable* icon : m_labelDraws) {
    // Again for each label: the font and colours are the engine's current.
    Vector3<double> anchor;
    if (icon->prepareTextLabel(view.local, false, anchor))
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

// Runs in each frame, after a build or without one. Every begin call is paired with its end call
// even where the batch has nothing of that kind; only the draws between them are skipped.
void ShapeFrameBatcher::drawBatch(const View& view) {
  RenderManager* manager = &view.manager;
  const Camera& local = view.local;
  const bool in2D = view.in2D;
  OpenGLFontEngine* const fonts = view.fonts;
  auto& gl = korvaneGL::gl();
  const ShapeFrameBatch& batch = *m_batch;

  shapeprograms::beginLineStrings(*manager, "WorldTransformColor", "ColorGradient", in2D);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  if (batch.lineIndexCount > 0) {
    // The outlines rely on the depth the ribbons leave (the renderer draws
    // with it on anyway).
    if (!in2D)
      manager->enableState(GL_DEPTH_TEST);
    manager->setUniform("mvp", LineStringRenderableExtruded::nearerMatrix(local, *manager));
    manager->enableVertexArray(batch.linePositions, RenderManager::PositionArray);
    manager->enableVertexArray(batch.lineColours, RenderManager::ColorArray);
    manager->drawIndexedArrays(batch.lineIndices, GL_TRIANGLES, 0, batch.lineIndexCount);
    if (batch.edgeIndexCount > 0) {
      // Same vertex arrays as the ribbons, still enabled, but another matrix, which gives the
      // outline its own depth.
      manager->setUniform("mvp", LineStringRenderableExtruded::outlineMatrix(local, *manager));
      gl.LineWidth(view.pixelScale);
      // Strictly nearer: where the depth cannot tell it from its ribbon, the
      // ribbon is there.
      gl.DepthFunc(GL_LESS);
      manager->drawIndexedArrays(batch.edgeIndices, GL_LINES, 0, batch.edgeIndexCount);
      // Under GL_LESS, later fragments at a depth equal to the stored one would be dropped.
      gl.DepthFunc(GL_LEQUAL);
    }
  }
  if (!m_lineDraws.empty()) {
    // Each line used to set the width, and the ground lines kept the last.
    const float pixelScale = view.pixelScale;
    // Read from this frame's list, which is filled even when the batch was not rebuilt. At a pixel
    // scale of 2 the width is 12 if the last line is highlighted, else 7.5.
    gl.LineWidth(pixelScale * (m_lineDraws.back().line->isHighlighted() ? 6.0f : 3.75f));
  }
  // The icons need depth writes on again, whatever the map setup of the line strings left.
  if (in2D)
    gl.DepthMask(GL_TRUE);
  shapeprograms::endDraws(*manager);

  // Has to come before beginIcons, which refers to this shader by name. The icons can share the
  // labels' vertex shader because their arrays have the same layout: 4 position, 2 texture and 4
  // colour components.
  shapeprograms::ensureVertexShader(*manager, OpenGLFontRenderer::BatchVertexShaderName,
                                    OpenGLFontRenderer::BatchVertexShaderSource);
  shapeprograms::beginIcons(*manager, s_iconBatchFragmentShader, s_iconBatchFragmentSource,
                            OpenGLFontRenderer::BatchVertexShaderName);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  if (!batch.iconRuns.empty()) {
    manager->setUniform("mvp", manager->projectionMatrix());
    manager->enableVertexArray(batch.iconPositions, RenderManager::PositionArray);
    manager->enableVertexArray(batch.iconTexCoords, RenderManager::TexCoordArray);
    manager->enableVertexArray(batch.iconColours, RenderManager::ColorArray);
    for (const ShapeFrameBatch::IconRun& run : batch.iconRuns) {
      // One bind and one draw call for each run, however many icons it joins.
      run.texture->bind();
      manager->drawArrays(GL_TRIANGLES, static_cast<int>(run.first), static_cast<int>(run.count));
    }
  }
  shapeprograms::endDraws(*manager);

  if (!in2D) {
    shapeprograms::beginLines(*manager, "WorldTransformColor", "ColorGradient");
    manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
    if (batch.groundVertexCount > 0) {
      manager->setUniform("mvp", manager->projectionMatrix());
      manager->enableVertexArray(batch.groundPositions, RenderManager::PositionArray);
      manager->enableVertexArray(batch.groundColours, RenderManager::ColorArray);
      manager->drawArrays(GL_LINES, 0, static_cast<int>(batch.groundVertexCount));
    }
    shapeprograms::endDraws(*manager);
  }

  if (fonts) {
    fonts->beginBatchRender(manager);
    // The runs outlive the upload, unlike the vertex arrays, so they tell whether there are labels
    // to draw.
    if (!batch.labels.runs.empty()) {
      manager->enableVertexArray(batch.labelPositions, RenderManager::PositionArray);
      manager->enableVertexArray(batch.labelTexCoords, RenderManager::TexCoordArray);
      manager->enableVertexArray(batch.labelColours, RenderManager::ColorArray);
      fonts->drawTextBatchRuns(batch.labels);
      manager->disableVertexArrays();
    }
    fonts->endRender();
  }
}
