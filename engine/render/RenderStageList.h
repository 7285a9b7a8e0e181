#pragma once
// A render stage that draws other stages in a fixed order: smaller orders
// first, equal orders in the order they were added. The list never owns its
// stages; an owner removes a stage from every list before deleting it. A
// stage may stand in a list more than once.
//
// No locks: the owner must not add or remove stages while another thread
// updates or draws the list.

#include "engine/render/RenderStage.h"

#include <vector>

class RenderStageList : public RenderStage {
public:
  struct StageInfo {
    int order;
    RenderStage* stage;
    // Handed to the stage's render; only pass-0 records are updated and
    // asked for progress.
    unsigned int pass;
  };

  void addStage(int order, RenderStage* stage, unsigned int pass = 0);
  // Removes every record of the stage; an unknown stage is ignored.
  void removeStage(RenderStage* stage);
  void removeAll() { m_stages.clear(); }
  const std::vector<StageInfo>& stages() const { return m_stages; }

  // Hands the manager to every stage and keeps it for the camera.
  void initializeGLContext(RenderManager* manager) override;
  // For owners that set their stages up one by one: the manager the list
  // makes the camera current in, without touching the stages.
  void setRenderManager(RenderManager* manager) { m_manager = manager; }
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override;
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;
  bool onReportProgress(std::pair<float, float>& progress) const override;

private:
  std::vector<StageInfo> m_stages; // sorted by order
  RenderManager* m_manager = nullptr; // not owned
};
