#pragma once
// The shape stage's colour picking: an offscreen buffer for a window
// rectangle, into which the terrain's depth is drawn first (by the
// renderer) and the visible renderables then in colours that number them;
// the numbers read back nearest the rectangle's centre first.
//
// Threads: the render thread, context current, under the stage's lock.

#include <vector>

class Camera;
class IconRenderable;
class LineStringRenderableExtruded;
class OpenGLFontEngine;
class RenderManager;

class ShapePicking {
public:
  // Binds and clears the buffer for the rectangle (the corners inclusive),
  // remembering the framebuffer the frame is drawn into; false, with that
  // one bound again, when the buffer cannot be made.
  bool setup(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
  // Draws the renderables with the picking camera and binds the frame's
  // framebuffer again: 1 + the index of a line, or 1 + the lines' count +
  // the index of an icon, for each one seen. Empty when there are too many
  // to number.
  std::vector<unsigned> pick(RenderManager& manager, const Camera& picking,
                             const std::vector<LineStringRenderableExtruded*>& lines,
                             const std::vector<IconRenderable*>& icons, OpenGLFontEngine* fonts,
                             int displayOrientation, bool in2D);
  // The buffer goes with its context.
  void release();

private:
  bool makeBuffer(unsigned width, unsigned height);
  std::vector<unsigned> readBack(unsigned width, unsigned height);
  static void drainGLErrors();

  unsigned m_colorBuffer = 0;
  unsigned m_depthBuffer = 0;
  unsigned m_width = 0;
  unsigned m_height = 0;
  unsigned m_framebuffer = 0;
  // The framebuffer the frame is drawn into (Qt's, not always 0), bound
  // again after a pick.
  unsigned m_frameFramebuffer = 0;
};
