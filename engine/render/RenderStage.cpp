/*
 * The non-virtual update and render check the context first, then the enabled flag, and only then
 * call the stage's own onUpdate or onRender; the two queries report nothing unless a stage
 * overrides them.
 */
#include "engine/render/RenderStage.h"

#include "engine/foundation/util/Log.h"

bool RenderStage::getNearFarPlaneDistances(float&, float&) const { return false; }

bool RenderStage::onReportProgress(std::pair<float, float>&) const { return false; }

void RenderStage::update(const Camera& camera, const RenderingOptions& options) {
  if (!isGLContextInitialized()) {
    LOG_ERROR("Update called on uninitialized context.");
    return;
  }
  if (enabled)
    onUpdate(camera, options);
}

void RenderStage::render(const Camera& camera, unsigned int pass) {
  if (!isGLContextInitialized()) {
    LOG_ERROR("Render called on uninitialized context.");
    return;
  }
  if (enabled)
    onRender(camera, pass);
}
