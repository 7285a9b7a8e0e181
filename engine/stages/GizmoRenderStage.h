#pragma once
// The render stage of the gizmos. Other threads add and remove gizmos at any
// time through two queues; the stage applies them at the start of its next
// update on the render thread (additions first, then removals), updates every
// listed gizmo, draws them in list order and reports their combined depth
// range. A gizmo is identified by its pointer and may be listed twice.
//
// add and remove: any thread. Everything else: the render thread, never
// overlapping each other.

#include "engine/render/RenderStage.h"
#include "engine/stages/GizmoBatch.h"

#include <memory>
#include <mutex>
#include <vector>

class Gizmo;

class GizmoRenderStage : public RenderStage {
public:
  using GizmoPtr = std::shared_ptr<Gizmo>;

  GizmoRenderStage() = default;
  ~GizmoRenderStage() override = default;
  GizmoRenderStage(const GizmoRenderStage&) = delete;
  GizmoRenderStage& operator=(const GizmoRenderStage&) = delete;

  void initializeGLContext(RenderManager* manager) override;
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override { return m_manager != nullptr; }
  // Widens the caller's range by every gizmo that reports one.
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;

  void add(const GizmoPtr& gizmo);
  void remove(const GizmoPtr& gizmo);
  // Drops every listed gizmo at once (their GPU data first); the queues stay.
  void clear();

  // The listed gizmos, for the render thread.
  const std::vector<GizmoPtr>& gizmos() const { return m_gizmos; }
  // Markers are drawn together in a few draw calls (on by default); off,
  // every gizmo draws alone. Render thread.
  void setBatching(bool on) { m_batching = on; }
  // The batch, for benchmarks that keep what it draws.
  GizmoBatch& batch() { return m_batch; }

private:
  mutable std::mutex m_mutex;
  RenderManager* m_manager = nullptr;
  std::vector<GizmoPtr> m_additions;
  std::vector<GizmoPtr> m_removals;
  std::vector<GizmoPtr> m_gizmos;
  GizmoBatch m_batch;
  bool m_batching = true;
};
