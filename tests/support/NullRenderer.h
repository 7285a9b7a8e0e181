/*
 * Satisfies code that drives the renderer without a graphics context or a scene. Calls that
 * create, enable or set something leave no trace, and the matching queries keep giving the same
 * constant, so a shape that was just created is neither enabled nor visible. The class has no data
 * members, so a deriving test adds whatever storage its overrides need. Two answers stand apart:
 * the z scale is 1, and asking for a style throws.
 */
#pragma once
// A renderer service that draws nothing: every operation does nothing and
// answers empty (no renderables, nothing enabled, a z scale of 1). Tests
// derive from it and override only what they record or answer.
//
// Header only, over the renderer interface alone, so that every test above
// the interfaces may use it. Threads: as the deriving test's fake.

#include "engine/interfaces/KorvaneRendererAPI.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Several names here are overloaded, such as enableUserPositionMarker and
// createLineStringRenderable. A derived class that overrides one overload hides the others for
// calls through its own type; calls through an interface reference still reach them.
class NullRenderer : public KorvaneRendererAPI {
public:
  void initializeGLContext() override {}
  void deinitializeGLContext() override {}
  // Null, so code that goes on to the render manager must check the pointer or be given an
  // override.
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
  // This and endSynchronization are empty and take no lock, so a fake used from two threads gets
  // no mutual exclusion from the pair.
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
  // Returns false like the remove and update calls below, so a caller that checks the result sees
  // the marker as not added.
  bool addUserPositionMarker(const std::string&, const Vector4<float>*) override { return false; }
  bool removeUserPositionMarker(const std::string&) override { return false; }
  bool updateUserPosition(const std::string&, const GeodCoordT<float>&, float) override { return false; }
  bool enableUserPositionMarker(const std::string&, bool) override { return false; }
  bool isUserPositionMarkerEnabled(const std::string&) const override { return false; }
  bool setUserPositionMarkerColor(const Vector4<float>&) override { return false; }
  void clearGizmos() override {}
  void addGizmo(const std::shared_ptr<Gizmo>&) override {}
  void removeGizmo(const std::shared_ptr<Gizmo>&) override {}
  // Stays at 0 however often it is polled; a test that waits for progress has to supply its own
  // values.
  float getProgress() const override { return 0; }
  bool getNeedsStreaming() const override { return false; }
  bool redrawRequested() const override { return false; }
  void requestRedraw() override {}
  // The listener is discarded and requestRedraw calls nothing. A test that counts redraws through
  // it overrides both: one to keep the function, the other to call it.
  void setRedrawListener(std::function<void()>) override {}
  std::vector<ShapeRenderableID> pickShapeRenderable(unsigned int, unsigned int, unsigned int) override { return {}; }
  // Every creation call answers 0, so two lines created in a row share one ID. A test that tells
  // shapes apart must hand out IDs itself, for example from a counter. The shared pointer isn't
  // kept, so the line string lives on only through its other owners.
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>>) override { return 0; }
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>>,
                                               std::shared_ptr<LineStringRenderSettings>) override {
    return 0;
  }
  ShapeRenderableID createShapeIcon(float, float, const std::string&, const std::string&, const std::string&,
                                    const std::string&, const std::string&, float, float, float, float, int,
                                    const Vector4<float>&, bool, bool) override {
    return 0;
  }
  void updateLineStringRenderable(ShapeRenderableID, std::shared_ptr<LineString3<float>>) override {}
  void addToParent(ShapeRenderableID, ShapeRenderableID) override {}
  // False here and in isShapeRenderableEnabled, so the two agree that nothing was switched on.
  bool enableShapeRenderable(ShapeRenderableID) override { return false; }
  void disableShapeRenderable(ShapeRenderableID) override {}
  bool isShapeRenderableEnabled(ShapeRenderableID) const override { return false; }
  void deleteShapeRenderable(ShapeRenderableID) override {}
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
  // Styles belong to the shapes, above the interfaces: a test that asks for
  // one keeps its own.
  const ShapeStyle& getShapeStyle(ShapeRenderableID) const override {
    throw std::logic_error("no shape styles in the null renderer");
  }
  void setShapeStyle(ShapeRenderableID, const ShapeStyle&) override {}
  bool isShapeVisible(ShapeRenderableID) const override { return false; }
  float getEstimatedDistance(ShapeRenderableID, const Vector3<double>&) const override { return 0; }
  // With false the two output references are left unwritten, so a caller may use them only after
  // checking the result or setting them beforehand.
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID, float&, float&) const override { return false; }
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID, float, float, float&, float&) const override {
    return false;
  }
  // One is the neutral factor: a height of 250 multiplied by it stays 250, where the 0 used for
  // other numbers here would flatten it to 0.
  float getShapeZScale() const override { return 1; }
  bool hasMapData(const GeodCoordT<float>&) const override { return false; }
  bool hasOfflineMapData(const GeodCoordT<float>&) const override { return false; }
  TerrainCoordinates getTerrainCoordinates(int, int, ShapeRenderableID) override { return {}; }
  double getCameraHeight() const override { return 0; }
  // An empty string, with no image data in it, so a test that decodes or stores a screenshot must
  // supply one.
  std::string renderScreenshot() override { return {}; }
};

} // namespace testsupport
