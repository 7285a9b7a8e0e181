#pragma once
// A gizmo that writes its calls into a journal and draws nothing; the
// stage tests hand the stage a tag pointer for a render manager, which
// such gizmos never touch.

#include "engine/stages/Gizmo.h"

#include <string>
#include <vector>

namespace stagetest {

class RecordingGizmo : public Gizmo {
public:
  RecordingGizmo(std::string name, std::vector<std::string>* journal)
      : m_name(std::move(name)), m_journal(journal) {}

  // Make onUpdate report this range instead of the base behaviour.
  void reportRange(float nearDistance, float farDistance) {
    m_hasRange = true;
    m_near = nearDistance;
    m_far = farDistance;
  }
  void cullEveryFrame() { m_cull = true; }

  int initializes = 0, deinitializes = 0, updates = 0, renders = 0, refreshes = 0;

protected:
  void onInitialize() override { ++initializes, note("initialize"); }
  void onDeinitialize() override { ++deinitializes, note("deinitialize"); }
  void onUpdate(const Camera& camera, const RenderingOptions& options) override {
    ++updates;
    note("update");
    if (m_cull)
      markCulled();
    else if (m_hasRange)
      markVisible(m_near, m_far);
    else
      Gizmo::onUpdate(camera, options);
  }
  void onRender(const Camera&, unsigned) override { ++renders, note("render"); }
  void onRefresh() override { ++refreshes, note("refresh"); }

private:
  void note(const char* what) {
    if (m_journal)
      m_journal->push_back(m_name + "." + what);
  }

  std::string m_name;
  std::vector<std::string>* m_journal;
  bool m_hasRange = false, m_cull = false;
  float m_near = 0, m_far = 0;
};

// Stands for a render manager where no GL is used. It is no manager at all:
// a stage rendered over it must not batch, since a batch asks the manager
// for its shaders.
inline RenderManager* tagManager() {
  alignas(64) static unsigned char storage[64];
  return reinterpret_cast<RenderManager*>(storage);
}

} // namespace stagetest
