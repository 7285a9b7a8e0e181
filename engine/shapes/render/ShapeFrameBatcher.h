#pragma once
// The shape stage's frame draws: the visible lines' and icons' draws
// gathered into a key, built into one batch (ShapeFrameBatch) when the key
// changed and drawn. A steady view draws what it built before, without a
// rebuild or an upload.
//
// Threads: the render thread, under the stage's lock.

#include "engine/foundation/math/Vector.h"

#include <memory>
#include <vector>

class Camera;
class IconRenderable;
class LineStringRenderableExtruded;
class OpenGLFontEngine;
class RenderManager;
struct ShapeFrameBatch;

class ShapeFrameBatcher {
public:
  // What a frame is drawn with besides its renderables.
  struct View {
    RenderManager& manager;
    const Camera& local; // activated, in the stage's render space
    bool in2D;
    float pixelScale;
    OpenGLFontEngine* fonts; // null: no labels
    int displayOrientation;
  };

  ShapeFrameBatcher();
  ~ShapeFrameBatcher();
  ShapeFrameBatcher(const ShapeFrameBatcher&) = delete;
  ShapeFrameBatcher& operator=(const ShapeFrameBatcher&) = delete;

  // Draws the frame's visible lines and icons, in their order.
  void draw(const View& view, const std::vector<LineStringRenderableExtruded*>& lines,
            const std::vector<IconRenderable*>& icons);
  // Drops the batch: it names textures and holds buffers of the context.
  void reset();

private:
  void prepareLineStrings(const View& view, const std::vector<LineStringRenderableExtruded*>& lines);
  void prepareIcons(const View& view, const std::vector<IconRenderable*>& icons);
  void build(const View& view);
  void drawBatch(const View& view);

  // This frame's drawn lines with their colours, drawn icons, ground lines
  // and labelled icons, in drawing order, for the batch.
  struct LineDraw {
    LineStringRenderableExtruded* line;
    Vector3<float> rgb;
    float ribbonAlpha, curtainAlpha;
  };
  std::vector<LineDraw> m_lineDraws;
  std::vector<IconRenderable*> m_iconDraws;
  std::vector<float> m_groundPoints, m_groundColours;
  std::vector<IconRenderable*> m_labelDraws;
  std::unique_ptr<ShapeFrameBatch> m_batch;
};
