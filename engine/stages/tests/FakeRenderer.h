#pragma once
// A renderer service for tests: every operation does nothing and answers
// empty, except the shape-renderable switches, which are written into a
// journal; deleteShapeRenderable can be told to throw. Its provider
// registers it with the service framework like the real one, and
// TestApplication leases it the way the engine facade does.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace stagetest {

class RecordingRenderer : public KorvaneRendererAPI {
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

  void initializeGLContext() override {}
  void deinitializeGLContext() override {}
  RenderManager* getRenderManager() const override { return nullptr; }
  float getPixelError() const override { return 0; }
  void setPixelError(float) override {}
  float getVerticalFoV() const override { return 0; }
  void setVerticalFoV(float) override {}
  RenderFlags getRenderFlags() const override { return 0; }
  void setRenderFlags(RenderFlags) override {}
  bool enableNetworkStreaming() override { return false; }
  void disableNetworkStreaming() override {}
  void interruptConnections() override {}
  bool isNetworkStreamingEnabled() const override { return false; }
  bool isNetworkStreamingAvailable() const override { return false; }
  void beginSynchronization() override {}
  void endSynchronization() override {}
  bool render() override { return false; }
  void setTerrainBrightnessCorrection(bool) override {}
  std::string getDefaultRegionName() const override { return {}; }
  void enable2DMapRendering(bool) override {}
  bool is2DMapRenderingEnabled() const override { return false; }
  void enableCompass(bool) override {}
  void setCompassPosition(unsigned int, unsigned int, unsigned int, unsigned int) override {}
  bool isCompassEnabled() const override { return false; }
  void enableUserPositionMarker(bool) override {}
  bool isUserPositionMarkerEnabled() const override { return false; }
  bool addUserPositionMarker(const std::string&, const Vector4<float>*) override { return false; }
  bool removeUserPositionMarker(const std::string&) override { return false; }
  bool updateUserPosition(const std::string&, const GeodCoordT<float>&, float) override {
    return false;
  }
  bool enableUserPositionMarker(const std::string&, bool) override { return false; }
  bool isUserPositionMarkerEnabled(const std::string&) const override { return false; }
  bool setUserPositionMarkerColor(const Vector4<float>&) override { return false; }
  void clearGizmos() override {}
  void addGizmo(const std::shared_ptr<Gizmo>&) override {}
  void removeGizmo(const std::shared_ptr<Gizmo>&) override {}
  float getProgress() const override { return 0; }
  bool getNeedsStreaming() const override { return false; }
  bool redrawRequested() const override { return false; }
  void requestRedraw() override {}
  void setRedrawListener(std::function<void()>) override {}
  std::vector<ShapeRenderableID> pickShapeRenderable(unsigned int, unsigned int,
                                                     unsigned int) override {
    return {};
  }
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>>) override {
    return 0;
  }
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>>,
                                               std::shared_ptr<LineStringRenderSettings>) override {
    return 0;
  }
  ShapeRenderableID createShapeIcon(float, float, const std::string&, const std::string&,
                                    const std::string&, const std::string&, const std::string&,
                                    float, float, float, float, int, const Vector4<float>&, bool,
                                    bool) override {
    return 0;
  }
  void updateLineStringRenderable(ShapeRenderableID, std::shared_ptr<LineString3<float>>) override {}
  void addToParent(ShapeRenderableID, ShapeRenderableID) override {}
  bool isShapeRenderableEnabled(ShapeRenderableID) const override { return false; }
  void highlightShapeRenderable(ShapeRenderableID) override {}
  std::vector<ShapeRenderableID> getHighlightedShapeRenderables() const override { return {}; }
  void unhighlightShapeRenderables() override {}
  void unhighlightShapeRenderable(ShapeRenderableID) override {}
  void enableShapeFade(ShapeRenderableID) override {}
  void disableShapeFade(ShapeRenderableID) override {}
  bool isShapeFadeEnabled(ShapeRenderableID) const override { return false; }
  void enableShapeBold(ShapeRenderableID) override {}
  void disableShapeBold(ShapeRenderableID) override {}
  bool isShapeBoldEnabled(ShapeRenderableID) const override { return false; }
  // No shape stage here: nobody asks for a style.
  const ShapeStyle& getShapeStyle(ShapeRenderableID) const override {
    throw std::logic_error("no shape styles in the test renderer");
  }
  void setShapeStyle(ShapeRenderableID, const ShapeStyle&) override {}
  bool isShapeVisible(ShapeRenderableID) const override { return false; }
  float getEstimatedDistance(ShapeRenderableID, const Vector3<double>&) const override { return 0; }
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID, float&, float&) const override {
    return false;
  }
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID, float, float, float&,
                                            float&) const override {
    return false;
  }
  float getShapeZScale() const override { return 1; }
  bool hasMapData(const GeodCoordT<float>&) const override { return false; }
  bool hasOfflineMapData(const GeodCoordT<float>&) const override { return false; }
  TerrainCoordinates getTerrainCoordinates(int, int, ShapeRenderableID) override { return {}; }
  double getCameraHeight() const override { return 0; }
  std::string renderScreenshot() override { return {}; }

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
