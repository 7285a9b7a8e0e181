#pragma once
// The depth under a pixel of the last drawn frame, read on the render
// thread. The renderer service implements it next to its API; navigation
// finds it by a cast on the renderer it is given, so it never links the
// renderer.

class ScreenDepthSource {
public:
  // False when no terrain was drawn under (x, y).
  virtual bool renderDepth(unsigned x, unsigned y, float& depth) = 0;

protected:
  ~ScreenDepthSource() = default;
};
