#pragma once
// The renderer service: what the viewer, the navigation, the shape database
// and layers, the regions, the track manager and the bridge types call to
// reach the 3D view. An abstract interface without data; the operations
// keep their order, which other services' fakes and the implementation
// share.
//
// Threads: configuration and streaming calls from any thread; OpenGL set-up,
// the frame and the queries used while drawing on the render thread.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Gizmo;
class RenderManager;
// engine/shapes/render: LineStringRenderSettings.h and ShapeStyle.h, which
// also names renderables by ShapeRenderableID the same way.
class LineStringRenderSettings;
class ShapeStyle;
template <typename T> class LineString3;

// A drawn shape or track renderable, as returned by picking.
using ShapeRenderableID = unsigned long long;

// The geographic point under a pixel; latitude 91 and longitude 181 with
// everything else 0 when no terrain lies there.
struct TerrainCoordinates {
  double latitude = 91;
  double longitude = 181;
  double height = 0;
  double utmEasting = 0;
  double utmNorthing = 0;
  std::uint32_t utmZone = 0;
};

class KorvaneRendererAPI {
public:
  // Display options; other bits are ignored when set and never returned.
  using RenderFlags = unsigned int;
  static constexpr RenderFlags RenderDecorators = 256;
  static constexpr RenderFlags ShadeDecorators = 512;
  static constexpr RenderFlags SteepIndicator = 1024;

  virtual ~KorvaneRendererAPI() = default;

  virtual void initializeGLContext() = 0;
  virtual void deinitializeGLContext() = 0;
  // The manager of the attached GL context; null while none is attached.
  // Render thread only.
  virtual RenderManager* getRenderManager() const = 0;
  virtual float getPixelError() const = 0;
  virtual void setPixelError(float pixels) = 0;
  virtual float getVerticalFoV() const = 0;
  virtual void setVerticalFoV(float degrees) = 0;
  virtual RenderFlags getRenderFlags() const = 0;
  virtual void setRenderFlags(RenderFlags flags) = 0;
  virtual bool enableNetworkStreaming() = 0;
  virtual void disableNetworkStreaming() = 0;
  virtual void interruptConnections() = 0;
  virtual bool isNetworkStreamingEnabled() const = 0;
  virtual bool isNetworkStreamingAvailable() const = 0;
  // The frame lock, for callers that change what a frame reads.
  virtual void beginSynchronization() = 0;
  virtual void endSynchronization() = 0;
  // True when another frame is wanted.
  virtual bool render() = 0;
  virtual void setTerrainBrightnessCorrection(bool on) = 0;
  virtual std::string getDefaultRegionName() const = 0;
  virtual void enable2DMapRendering(bool on) = 0;
  virtual bool is2DMapRenderingEnabled() const = 0;
  virtual void enableCompass(bool on) = 0;
  // The compass rectangle in pixels.
  virtual void setCompassPosition(unsigned int x, unsigned int y, unsigned int width,
                                  unsigned int height) = 0;
  virtual bool isCompassEnabled() const = 0;
  virtual void enableUserPositionMarker(bool on) = 0;
  virtual bool isUserPositionMarkerEnabled() const = 0;
  virtual bool addUserPositionMarker(const std::string& name, const Vector4<float>* color) = 0;
  virtual bool removeUserPositionMarker(const std::string& name) = 0;
  virtual bool updateUserPosition(const std::string& name, const GeodCoordT<float>& position,
                                  float bearing) = 0;
  virtual bool enableUserPositionMarker(const std::string& name, bool on) = 0;
  virtual bool isUserPositionMarkerEnabled(const std::string& name) const = 0;
  virtual bool setUserPositionMarkerColor(const Vector4<float>& color) = 0;
  virtual void clearGizmos() = 0;
  virtual void addGizmo(const std::shared_ptr<Gizmo>& gizmo) = 0;
  virtual void removeGizmo(const std::shared_ptr<Gizmo>& gizmo) = 0;
  virtual float getProgress() const = 0;
  virtual bool getNeedsStreaming() const = 0;
  virtual bool redrawRequested() const = 0;
  virtual void requestRedraw() = 0;
  // Called on the asking thread whenever a redraw is requested while none
  // was pending, so that a viewer drawing on demand can schedule the frame
  // (work finished on other threads asks so); empty for none. Once this
  // returns, the listener it replaced is no longer running.
  virtual void setRedrawListener(std::function<void()> listener) = 0;
  // Colour picking in the square of half-width radius around (x, y).
  virtual std::vector<ShapeRenderableID> pickShapeRenderable(unsigned int x, unsigned int y,
                                                             unsigned int radius) = 0;
  virtual ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line) = 0;
  virtual ShapeRenderableID createLineStringRenderable(
      std::shared_ptr<LineString3<float>> line,
      std::shared_ptr<LineStringRenderSettings> settings) = 0;
  // An icon with its label at a geographic point.
  virtual ShapeRenderableID createShapeIcon(float longitude, float latitude,
                                            const std::string& icon, const std::string& label,
                                            const std::string& s3, const std::string& s4,
                                            const std::string& s5, float extent, float elevation,
                                            float nearCull, float farCull, int fontSize,
                                            const Vector4<float>& fontColour, bool hasLine,
                                            bool elevationIsAbsolute) = 0;
  virtual void updateLineStringRenderable(ShapeRenderableID id,
                                          std::shared_ptr<LineString3<float>> line) = 0;
  virtual void addToParent(ShapeRenderableID parent, ShapeRenderableID child) = 0;
  virtual bool enableShapeRenderable(ShapeRenderableID id) = 0;
  virtual void disableShapeRenderable(ShapeRenderableID id) = 0;
  virtual bool isShapeRenderableEnabled(ShapeRenderableID id) const = 0;
  virtual void deleteShapeRenderable(ShapeRenderableID id) = 0;
  virtual void highlightShapeRenderable(ShapeRenderableID id) = 0;
  virtual std::vector<ShapeRenderableID> getHighlightedShapeRenderables() const = 0;
  virtual void unhighlightShapeRenderables() = 0;
  virtual void unhighlightShapeRenderable(ShapeRenderableID id) = 0;
  virtual void enableShapeFade(ShapeRenderableID id) = 0;
  virtual void disableShapeFade(ShapeRenderableID id) = 0;
  virtual bool isShapeFadeEnabled(ShapeRenderableID id) const = 0;
  virtual void enableShapeBold(ShapeRenderableID id) = 0;
  virtual void disableShapeBold(ShapeRenderableID id) = 0;
  virtual bool isShapeBoldEnabled(ShapeRenderableID id) const = 0;
  virtual const ShapeStyle& getShapeStyle(ShapeRenderableID id) const = 0;
  virtual void setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) = 0;
  // Drawn in the last frame.
  virtual bool isShapeVisible(ShapeRenderableID id) const = 0;
  // Changes whenever a frame draws another set of shapes than the one before.
  virtual std::uint64_t shapeVisibilityGeneration() const { return 0; }
  // Every renderable isShapeVisible answers true for, ascending and each
  // once; none by default.
  virtual std::vector<ShapeRenderableID> listVisibleShapeRenderables() const { return {}; }
  // The renderables made after the one given that are still there,
  // ascending (identifiers only grow); none by default.
  virtual std::vector<ShapeRenderableID> listShapeRenderablesMadeAfter(ShapeRenderableID) const { return {}; }
  virtual float getEstimatedDistance(ShapeRenderableID id, const Vector3<double>& from) const = 0;
  // A screen position for a callout.
  virtual bool suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float& x,
                                                    float& y) const = 0;
  // The same, near a given screen point.
  virtual bool suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float nearX, float nearY,
                                                    float& x, float& y) const = 0;
  virtual float getShapeZScale() const = 0;
  virtual bool hasMapData(const GeodCoordT<float>& position) const = 0;
  virtual bool hasOfflineMapData(const GeodCoordT<float>& position) const = 0;
  // markerMs non-zero also shows a height marker there for that long.
  virtual TerrainCoordinates getTerrainCoordinates(int x, int y, ShapeRenderableID markerMs) = 0;
  virtual double getCameraHeight() const = 0;
  virtual std::string renderScreenshot() = 0;
};
