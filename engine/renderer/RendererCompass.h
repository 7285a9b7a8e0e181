#pragma once
// The compass of the 3D view: its stage in the renderer's stage list and
// what the viewer asked of it (shown or not, where on the screen), kept
// while no stage is there and handed to each stage made.
//
// Threads and locks: every method is called under the renderer's frame
// lock, which the renderer takes (the user's calls from the GUI thread, the
// frame's apply() and the GL calls on the render thread, the set-up on the
// start-up thread). The compass takes no lock of its own and calls nothing
// that locks: its state is what a frame reads, which the frame lock guards.

#include <memory>

class AssetLoaderAPI;
class CompassRenderStage;
class RenderManager;
class RenderStageList;

class RendererCompass {
public:
  // The compass's place in the stage list: drawn last.
  static constexpr int StageOrder = 100;

  RendererCompass();
  ~RendererCompass();
  RendererCompass(const RendererCompass&) = delete;
  RendererCompass& operator=(const RendererCompass&) = delete;

  // A new stage in place of the old one (which leaves `list`); false, and no
  // stage, when its image cannot be loaded.
  bool makeStage(const std::shared_ptr<AssetLoaderAPI>& loader, RenderStageList& list);
  // The stage leaves without leaving the list (the list is emptied first).
  void dropStage();
  CompassRenderStage* stage() const { return m_stage.get(); }

  // What is asked of the compass; it reaches the stage with apply().
  void enable(bool on) { m_enabled = on; }
  bool enabled() const { return m_enabled; }
  void setPosition(unsigned x, unsigned y, unsigned width, unsigned height);
  // The asked-for state and the camera's heading onto the stage, if any.
  void apply(float heading);

  void setDisplayOrientation(unsigned code);
  void initializeGLContext(RenderManager* manager);
  void deinitializeGLContext();

private:
  std::unique_ptr<CompassRenderStage> m_stage;
  bool m_enabled = false;
  unsigned m_rectangle[4] = {0, 0, 0, 0};
};
