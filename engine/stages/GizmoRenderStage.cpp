/*
 * Owns the list of gizmos and drives them through each frame. Changes queued by add and remove
 * reach the list only in onUpdate, which then updates the gizmos; onRender draws them afterwards,
 * through the batch when it can start. The mutex guards the queues, while the list relies on being
 * used by one thread.
 */
#include "engine/stages/GizmoRenderStage.h"

#include "engine/stages/Gizmo.h"
#include "engine/stages/GizmoBatch.h"

#include <algorithm>

void GizmoRenderStage::initializeGLContext(RenderManager* manager) {
  m_manager = manager;
  for (const GizmoPtr& gizmo : m_gizmos)
    gizmo->initializeGLContext(manager);
}

void GizmoRenderStage::deinitializeGLContext() {
  for (const GizmoPtr& gizmo : m_gizmos)
    gizmo->deinitializeGLContext();
  m_manager = nullptr;
}

bool GizmoRenderStage::getNearFarPlaneDistances(float& nearDistance, float& farDistance) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  bool any = false;
  for (const GizmoPtr& gizmo : m_gizmos) {
    float n = 0, f = 0;
    if (!gizmo->getNearFarPlaneDistances(n, f))
      continue;
    // The caller supplies the starting range: 10 to 100 joined with a gizmo's 5 to 50 becomes 5 to
    // 100. With no range reported, both values stay as they were.
    nearDistance = std::min(nearDistance, n);
    farDistance = std::max(farDistance, f);
    any = true;
  }
  return any;
}

void GizmoRenderStage::onUpdate(const Camera& camera, const RenderingOptions& options) {
  std::vector<GizmoPtr> additions, removals;
  {
    // Swapping keeps the lock short, so gizmo code below runs without the mutex held.
    std::lock_guard<std::mutex> lock(m_mutex);
    additions.swap(m_additions);
    removals.swap(m_removals);
  }
  // The list itself belongs to the render thread; only the queues are shared.
  for (const GizmoPtr& gizmo : additions) {
    m_gizmos.push_back(gizmo);
    if (m_manager)
      gizmo->initializeGLContext(m_manager);
  }
  for (const GizmoPtr& gizmo : removals) {
    auto it = std::find(m_gizmos.begin(), m_gizmos.end(), gizmo);
    // A pointer that is not listed is ignored; otherwise one entry is erased per removal.
    if (it == m_gizmos.end())
      continue;
    (*it)->deinitializeGLContext();
    m_gizmos.erase(it);
  }
  for (const GizmoPtr& gizmo : m_gizmos)
    gizmo->update(camera, options);
}

void GizmoRenderStage::onRender(const Camera& camera, unsigned int pass) {
  GizmoBatch* batch = m_batching && m_batch.begin(m_manager, camera) ? &m_batch : nullptr;
  for (const GizmoPtr& gizmo : m_gizmos)
    gizmo->render(camera, pass, batch);
  // Draws what was gathered since the last gizmo that drew alone.
  if (batch)
    batch->flush();
}

void GizmoRenderStage::add(const GizmoPtr& gizmo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_additions.push_back(gizmo);
}

void GizmoRenderStage::remove(const GizmoPtr& gizmo) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_removals.push_back(gizmo);
}

void GizmoRenderStage::clear() {
  // The manager itself is kept, so gizmos added later are still attached on arrival.
  if (m_manager)
    for (const GizmoPtr& gizmo : m_gizmos)
      gizmo->deinitializeGLContext();
  while (!m_gizmos.empty())
    m_gizmos.pop_back();
}
