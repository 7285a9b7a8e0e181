#pragma once
// The renderer service: sets up the stages of the 3D view from the
// configuration and the streamed collections of the dataset and of every
// active region, and keeps the display-dependent state. Built on the
// engine's start-up thread; its GL resources and frames follow on the render
// thread.
//
// The service in four sources: construction and configuration
// (RenderStageKorvaneRenderer.cpp), datasets and stage set-up
// (RendererStages.cpp), the frame with its queries (RendererFrame.cpp) and
// the shape stage's set-up with the shape operations (RendererShapes.cpp).
// Jobs of their own sit in classes it holds: the stages with their list and
// the compass (RendererStageSet), the user's own marker (RendererUserMarker),
// the streamed collections with their connections, the region sink and the
// offline sub-trees (RegionConnections), screenshots (RendererScreenshots),
// the markers with their hide timer (ViewMarkers) and the shape renderables
// with picking, the user's track and the shape stages' host
// (ShapeRenderables). Those interfaces are found with findFacet
// (ServiceFacets.h).
//
// Locks, always taken in this order: the collections' own lock (never held
// while a collection opens); the frame lock, held for a whole frame and for
// every change of what a frame reads (the stage set, which has no lock of
// its own, the terrain stage's datasets, the markers' gizmos); the held
// classes' own locks come last, the collections' names lock and the user
// marker's among them.
// The frame lock is a plain one (FrameMutex): taken once, at the outer call;
// what runs under it calls only the unlocked inner forms. A caller holding it
// through beginSynchronization calls nothing of the renderer but the
// OfflineSubTreeAPI facet, which expects it held.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/math/Vector.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/services/ServiceFacets.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/ScreenDepthSource.h"
#include "engine/render/Camera.h"
#include "engine/renderer/FrameMutex.h"
#include "engine/renderer/RegionConnections.h"
#include "engine/renderer/RendererScreenshots.h"
#include "engine/renderer/RendererStageSet.h"
#include "engine/renderer/RendererUserMarker.h"
#include "engine/renderer/ShapeRenderables.h"
#include "engine/renderer/ViewMarkers.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class AssetLoaderAPI;
class ConfigurationAPI;
class GeoProcessingAPI;
class GeographyAPI;
class INIFile;
class LegacyCollisionAPI;
class NavigationAPI;
class PathConfig;
class RenderManager;
class ShapeRenderStage;
class SkyBoxRenderStage;
class Terrain;
class TerrainRenderStage;
class TrackManagerAPI;
class TrackLineQueue;
struct ProxyInformation;
namespace korvaneNet {
class ClientConnectionData;
class NetworkCollectionManager;
}
namespace shp {
class SHPShapefileRenderer;
}

class RenderStageKorvaneRenderer : public KorvaneRendererAPI, public ScreenDepthSource, public ServiceFacets {
public:
  // Throws std::runtime_error "Failed to initialize RenderStageKorvaneRenderer".
  // contextRenderManager answers the render manager of the GL context that
  // is current when initializeGLContext is called.
  RenderStageKorvaneRenderer(std::shared_ptr<AssetLoaderAPI> assetLoader,
                             std::shared_ptr<LegacyCollisionAPI> collision,
                             std::shared_ptr<ConfigurationAPI> configuration,
                             std::shared_ptr<DisplayInformationAPI> displayInformation,
                             std::shared_ptr<GeographyAPI> geography,
                             std::shared_ptr<NavigationAPI> navigation,
                             std::shared_ptr<GeoProcessingAPI> geoProcessing,
                             std::function<RenderManager*()> contextRenderManager);
  ~RenderStageKorvaneRenderer() override;
  RenderStageKorvaneRenderer(const RenderStageKorvaneRenderer&) = delete;
  RenderStageKorvaneRenderer& operator=(const RenderStageKorvaneRenderer&) = delete;

  // ---- KorvaneRendererAPI ----
  void initializeGLContext() override;
  void deinitializeGLContext() override;
  RenderManager* getRenderManager() const override { return m_renderManager; }
  float getPixelError() const override;
  void setPixelError(float pixels) override;
  float getVerticalFoV() const override;
  void setVerticalFoV(float degrees) override;
  RenderFlags getRenderFlags() const override;
  void setRenderFlags(RenderFlags flags) override;
  bool enableNetworkStreaming() override;
  void disableNetworkStreaming() override;
  void interruptConnections() override;
  bool isNetworkStreamingEnabled() const override { return false; }
  bool isNetworkStreamingAvailable() const override { return false; }
  void beginSynchronization() override;
  void endSynchronization() override;
  bool render() override;
  void setTerrainBrightnessCorrection(bool on) override;
  std::string getDefaultRegionName() const override;
  void enable2DMapRendering(bool on) override;
  bool is2DMapRenderingEnabled() const override;
  void enableCompass(bool on) override;
  void setCompassPosition(unsigned int x, unsigned int y, unsigned int width, unsigned int height) override;
  bool isCompassEnabled() const override { return m_stages.compass().enabled(); }
  void enableUserPositionMarker(bool on) override;
  bool isUserPositionMarkerEnabled() const override { return m_userMarker.enabled(); }
  bool addUserPositionMarker(const std::string& name, const Vector4<float>* color) override;
  bool removeUserPositionMarker(const std::string& name) override;
  bool updateUserPosition(const std::string& name, const GeodCoordT<float>& position, float height) override;
  bool enableUserPositionMarker(const std::string& name, bool on) override;
  bool isUserPositionMarkerEnabled(const std::string& name) const override;
  bool setUserPositionMarkerColor(const Vector4<float>& color) override;
  void clearGizmos() override;
  void addGizmo(const std::shared_ptr<Gizmo>& gizmo) override;
  void removeGizmo(const std::shared_ptr<Gizmo>& gizmo) override;
  float getProgress() const override;
  bool getNeedsStreaming() const override;
  bool redrawRequested() const override;
  void requestRedraw() override;
  void setRedrawListener(std::function<void()> listener) override;
  std::vector<ShapeRenderableID> pickShapeRenderable(unsigned int x, unsigned int y, unsigned int radius) override;
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line) override;
  ShapeRenderableID createLineStringRenderable(std::shared_ptr<LineString3<float>> line,
                                               std::shared_ptr<LineStringRenderSettings> settings) override;
  ShapeRenderableID createShapeIcon(float longitude, float latitude, const std::string& icon,
                                    const std::string& label, const std::string& s3, const std::string& s4,
                                    const std::string& s5, float extent, float elevation, float nearCull,
                                    float farCull, int fontSize, const Vector4<float>& fontColour, bool hasLine,
                                    bool elevationIsAbsolute) override;
  void updateLineStringRenderable(ShapeRenderableID id, std::shared_ptr<LineString3<float>> line) override;
  void addToParent(ShapeRenderableID parent, ShapeRenderableID child) override;
  bool enableShapeRenderable(ShapeRenderableID id) override;
  void disableShapeRenderable(ShapeRenderableID id) override;
  bool isShapeRenderableEnabled(ShapeRenderableID id) const override;
  void deleteShapeRenderable(ShapeRenderableID id) override;
  void highlightShapeRenderable(ShapeRenderableID id) override;
  std::vector<ShapeRenderableID> getHighlightedShapeRenderables() const override;
  void unhighlightShapeRenderables() override;
  void unhighlightShapeRenderable(ShapeRenderableID id) override;
  void enableShapeFade(ShapeRenderableID id) override;
  void disableShapeFade(ShapeRenderableID id) override;
  bool isShapeFadeEnabled(ShapeRenderableID id) const override;
  void enableShapeBold(ShapeRenderableID id) override;
  void disableShapeBold(ShapeRenderableID id) override;
  bool isShapeBoldEnabled(ShapeRenderableID id) const override;
  const ShapeStyle& getShapeStyle(ShapeRenderableID id) const override;
  void setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) override;
  bool isShapeVisible(ShapeRenderableID id) const override;
  std::uint64_t shapeVisibilityGeneration() const override;
  std::vector<ShapeRenderableID> listVisibleShapeRenderables() const override;
  std::vector<ShapeRenderableID> listShapeRenderablesMadeAfter(ShapeRenderableID after) const override;
  float getEstimatedDistance(ShapeRenderableID id, const Vector3<double>& from) const override;
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float& x, float& y) const override;
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float nearX, float nearY, float& x,
                                            float& y) const override;
  float getShapeZScale() const override;
  bool hasMapData(const GeodCoordT<float>& position) const override;
  bool hasOfflineMapData(const GeodCoordT<float>& position) const override;
  TerrainCoordinates getTerrainCoordinates(int x, int y, ShapeRenderableID markerMs) override;
  double getCameraHeight() const override;
  std::string renderScreenshot() override;

  // ---- ScreenDepthSource ----
  bool renderDepth(unsigned x, unsigned y, float& depth) override;

  // ---- ServiceFacets: the region sink and the offline sub-trees
  // (RegionConnections), the shape stages' host (ShapeRenderables) ----
  void* facet(const std::type_info& type) override;

  // ---- display slots ----
  void onResolutionChange(unsigned int width, unsigned int height);
  void onOrientationChange(DisplayInformationAPI::DisplayOrientation orientation);
  void onConnectionsAllowedChange(bool allowed);
  void onStreamingAllowedChange(bool allowed);

  void hackyNetworkShutdown();
  // Ends the session of every collection and joins the threads of the
  // renderer and its connections; the renderer streams no more after it.
  void stopThreads();

  // ---- set-up ----
  // Frames take the manager's finished track lines from then on; null stops
  // that. Frames never call the manager itself.
  void setTrackManager(TrackManagerAPI* trackManager);
  TrackManagerAPI* getTrackManager() const { return m_trackManager.load(); }
  void cleanup();

  // ---- for the host's diagnostics and the tests ----
  // The stages are read here on the threads the stage set says.
  const RendererStageSet& stages() const { return m_stages; }
  TerrainRenderStage* getTerrainRenderStage() const { return m_stages.terrain(); }
  SkyBoxRenderStage* getSkyBoxRenderStage() const { return m_stages.skyBox(); }
  ShapeRenderStage* getShapeStage() const { return m_shapes.stage(); }
  // The streamed collections and what the regions ask of them.
  RegionConnections& regions() { return m_regions; }
  const RegionConnections& regions() const { return m_regions; }
  float getPixelScale() const { return m_dpiScale; }
  const RenderingOptions& getRenderingOptions() const { return m_renderingOptions; }
  const RendererUserMarker& userMarker() const { return m_userMarker; }
  const ViewMarkers& markers() const { return m_markers; }
  unsigned long long getFrameCount() const { return m_frames.load(); }
  // The stage orientation code of a display orientation.
  static unsigned orientationCode(DisplayInformationAPI::DisplayOrientation orientation);
  // The near and far planes of a frame from the stages' range; never near > far.
  static void clipPlanes(bool reported, float stagesNear, float stagesFar, bool in2D, float minNearPlane,
                         float& nearDistance, float& farDistance);
  // Shows the terrain height marker at a position for that long.
  void setTerrainHeightMarker(const GeodCoordT<float>& position, const Vector4<float>* color,
                              unsigned long long durationMs);

private:
  bool initialize();
  // Datasets and stages.
  bool initializeTerrainRenderStage();
  bool loadTerrainDatasets(const INIFile& configuration, const PathConfig& paths);
  bool initializeLODMeshRenderStage();
  bool initializeShapeRenderStage();
  // These three expect the frame lock held.
  bool initializeNewShapeRenderStage();
  ShapeRenderStage* newShapeRenderStageLocked();
  bool initializeSkyboxRenderStage();
  bool initializeGizmoRenderStage();
  bool initializeCompassRenderStage();
  void remakeUserMarker(); // under the frame lock
  // The frame.
  bool renderFrame();
  // The compass state and the camera's heading onto its stage; under the frame lock.
  void applyCompass();
  void updateUserPosition();
  void updateUserTrack();
  void updateClipPlanes(Camera& camera);
  bool hasUserPositionChanged() const;
  // Metres for a marker at a position: 4 in 2D, the ground + 4 where the
  // height field holds the position, else the fallback.
  double markerHeight(const GeodCoordT<float>& position, double fallback) const;
  INIFile& settings() const;

  // Services.
  std::shared_ptr<AssetLoaderAPI> m_assetLoader;
  std::shared_ptr<LegacyCollisionAPI> m_collision;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<DisplayInformationAPI> m_displayInformation;
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<NavigationAPI> m_navigation;
  std::shared_ptr<GeoProcessingAPI> m_geoProcessing;
  std::atomic<TrackManagerAPI*> m_trackManager{nullptr}; // which is attached; never called by frames
  std::shared_ptr<TrackLineQueue> m_trackLines;          // atomic_load / atomic_store
  std::function<RenderManager*()> m_contextRenderManager;
  RenderManager* m_renderManager = nullptr; // of the attached context

  RegionConnections m_regions;
  RendererScreenshots m_screenshots; // render thread
  ViewMarkers m_markers;
  ShapeRenderables m_shapes;

  RendererStageSet m_stages; // guarded by the frame lock
  mutable RendererUserMarker m_userMarker; // a redraw question remembers where the user was

  // Locks.
  mutable FrameMutex m_frameMutex;

  // Display and frame state.
  float m_minNearPlane = 25.0f;
  float m_dpiScale = 1.0f;
  std::string m_defaultRegionName;
  RenderingOptions m_renderingOptions;

  boost::signals2::scoped_connection m_resolutionConnection;
  boost::signals2::scoped_connection m_orientationConnection;
  boost::signals2::scoped_connection m_connectionsAllowedConnection;
  boost::signals2::scoped_connection m_streamingAllowedConnection;
  bool m_firstFrameAfterGLInit = false;
  std::atomic<bool> m_redrawRequested{false};
  // Told when a redraw is asked for while none was pending. Called and
  // replaced under its own lock, which is taken under no other.
  std::mutex m_redrawListenerMutex;
  std::function<void()> m_redrawListener;
  std::atomic<unsigned long long> m_frames{0};
};
