/*
 * Keeps stage records in a sorted vector and passes calls on in that order, so a list can itself
 * stand in another list. Updates and draws go through the stages' guarded update and render, so
 * one disabled or uninitialized stage does not stop the rest. Depth range and progress are merged
 * from the stages' answers. Drawing needs a manager, set beforehand by initializeGLContext or
 * setRenderManager.
 */
#include "engine/render/RenderStageList.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cfloat>

void RenderStageList::addStage(int order, RenderStage* stage, unsigned int pass) {
  if (!stage)
    return;
  // upper_bound lands behind records of equal order: with orders 0, 5, 5 a new 5 goes in at index
  // 3 and a new 0 at index 1.
  auto at = std::upper_bound(m_stages.begin(), m_stages.end(), order,
                             [](int o, const StageInfo& info) { return o < info.order; });
  m_stages.insert(at, StageInfo{order, stage, pass});
}

void RenderStageList::removeStage(RenderStage* stage) {
  m_stages.erase(std::remove_if(m_stages.begin(), m_stages.end(),
                                [stage](const StageInfo& info) { return info.stage == stage; }),
                 m_stages.end());
}

// The walks go over a copy: a stage may add or remove stages of this list
// from inside its own call without pulling the vector from under the loop.

void RenderStageList::initializeGLContext(RenderManager* manager) {
  m_manager = manager;
  const std::vector<StageInfo> stages = m_stages;
  for (const StageInfo& info : stages)
    info.stage->initializeGLContext(manager);
}

void RenderStageList::deinitializeGLContext() {
  const std::vector<StageInfo> stages = m_stages;
  for (const StageInfo& info : stages)
    info.stage->deinitializeGLContext();
}

bool RenderStageList::isGLContextInitialized() const {
  // An empty list therefore counts as initialized.
  bool initialized = true;
  for (const StageInfo& info : m_stages)
    initialized = info.stage->isGLContextInitialized() && initialized; // ask every stage
  return initialized;
}

bool RenderStageList::getNearFarPlaneDistances(float& nearDistance, float& farDistance) const {
  // Ranges 1 to 10 and 0.5 to 4 merge into 0.5 to 10. When no stage reports, the outputs keep
  // these start values and the result is false.
  nearDistance = FLT_MAX;
  farDistance = 0;
  bool reported = false;
  for (const StageInfo& info : m_stages) {
    float stageNear = 0, stageFar = 0;
    if (info.stage->getNearFarPlaneDistances(stageNear, stageFar)) {
      nearDistance = std::min(nearDistance, stageNear);
      farDistance = std::max(farDistance, stageFar);
      reported = true;
    }
  }
  return reported;
}

void RenderStageList::onUpdate(const Camera& camera, const RenderingOptions& options) {
  const std::vector<StageInfo> stages = m_stages;
  for (const StageInfo& info : stages)
    if (info.pass == 0)
      info.stage->update(camera, options);
}

void RenderStageList::onRender(const Camera& camera, unsigned int) {
  if (!m_manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return;
  }
  // Must come before the stages draw. Each stage then gets the pass of its own record, not the one
  // this list was called with.
  camera.activate(*m_manager);
  const std::vector<StageInfo> stages = m_stages;
  for (const StageInfo& info : stages)
    info.stage->render(camera, info.pass);
}

bool RenderStageList::onReportProgress(std::pair<float, float>& progress) const {
  progress = {0.0f, 0.0f};
  bool reported = false;
  for (const StageInfo& info : m_stages) {
    // A stage listed under passes 0 and 1 is thus counted once in the sums.
    if (info.pass != 0 || !info.stage->enabled)
      continue;
    std::pair<float, float> stageProgress{0.0f, 0.0f};
    if (info.stage->onReportProgress(stageProgress)) {
      progress.first += stageProgress.first;
      progress.second += stageProgress.second;
      reported = true;
    }
  }
  return reported;
}
