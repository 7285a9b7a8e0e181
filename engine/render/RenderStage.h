#pragma once
// Everything the renderer draws in the 3D view is a render stage. Its GL
// resources are made by initializeGLContext on the render thread once the
// context exists and released by deinitializeGLContext before it goes;
// update() and render() refuse to run (with an error line) until then.
// All GL work of a stage runs on the render thread.

#include <utility>

class Camera;
class RenderManager;
class RenderingOptions;

class RenderStage {
public:
  RenderStage() = default;
  virtual ~RenderStage() = default;

  virtual void initializeGLContext(RenderManager* manager) = 0;
  virtual void deinitializeGLContext() = 0;
  virtual bool isGLContextInitialized() const = 0;
  // True when the stage reports a depth range.
  virtual bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const;
  virtual void onUpdate(const Camera& camera, const RenderingOptions& options) = 0;
  virtual void onRender(const Camera& camera, unsigned int pass) = 0;
  // True when the stage has work to report, as a pair of amounts (such as
  // done and total).
  virtual bool onReportProgress(std::pair<float, float>& progress) const;

  // Callers always go through these two: they guard against a missing
  // context and skip a disabled stage.
  void update(const Camera& camera, const RenderingOptions& options);
  void render(const Camera& camera, unsigned int pass);

  // When false, update and render skip the stage silently.
  bool enabled = true;
};
