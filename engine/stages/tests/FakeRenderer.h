#pragma once
// A renderer service for tests: the null renderer, but the shape-renderable
// switches are written into a journal; deleteShapeRenderable can be told to
// throw. Its provider registers it with the service framework like the real
// one, and TestApplication leases it the way the engine facade does.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "tests/support/NullRenderer.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace stagetest {

class RecordingRenderer : public testsupport::NullRenderer {
public:
  std::vector<std::string> journal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
  }
  void throwOnDelete(bool on) { m_throwOnDelete = on; }

  bool enableShapeRenderable(ShapeRenderableID id) override {
    note("enable " + std::to_string(id));
    return true;
  }
  void disableShapeRenderable(ShapeRenderableID id) override { note("disable " + std::to_string(id)); }
  void deleteShapeRenderable(ShapeRenderableID id) override {
    note("delete " + std::to_string(id));
    if (m_throwOnDelete)
      throw std::runtime_error("renderer is shutting down");
  }

private:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journal.push_back(line);
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_journal;
  bool m_throwOnDelete = false;
};

class RecordingRendererProvider : public SubsystemAPIProvider<KorvaneRendererAPI> {
public:
  RecordingRendererProvider() : SubsystemAPIProvider("KorvaneRendererAPI", "vanilla") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>,
                         std::shared_ptr<KorvaneRendererAPI>& out) override {
    out = std::make_shared<RecordingRenderer>();
    return true;
  }
};

// The part of the engine facade that gizmos use: a started engine of the
// registered providers and a cached lease of the renderer.
class TestApplication {
public:
  TestApplication() : m_manager(SubsystemProvider::createSubsystemManager()) {
    if (!m_manager->startupSubsystem("KorvaneRendererAPI"))
      throw std::runtime_error("the renderer service did not start");
  }
  KorvaneRendererAPI* getKorvaneRendererAPI() {
    if (!m_renderer)
      m_renderer = m_manager->leaseAPI<KorvaneRendererAPI>();
    return m_renderer.get();
  }
  RecordingRenderer& renderer() { return static_cast<RecordingRenderer&>(*getKorvaneRendererAPI()); }

private:
  std::unique_ptr<SubsystemManager> m_manager;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
};

} // namespace stagetest
