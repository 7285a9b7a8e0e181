#pragma once
// The render stage that shows one terrain dataset. Its update runs the
// level-of-detail walk, which builds the node tree and requests data; its
// render synchronises the dataset, so that data decoded since the last frame
// becomes visible, and draws the chosen nodes. It also re-renders depth for
// picking, reports near and far planes and progress, and offers 2D map
// rendering, a discard region and a brightness switch.
//
// Render thread only (the renderer holds its mutex around update and
// render); data arrives from the dataset's pipeline threads into node slots
// and is published by the synchronisation at the start of each render.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderStage.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ActiveQuadtreeVisitor;
class CoordinateTransform;
class LODVisitor;
class PipelineContext;
class RasterGeoReference;
class TerrainDatasetInterface;
class TerrainQuadtreeNode;
class TerrainQuadtreeResource;
class TerrainSurface;

class Terrain : public RenderStage {
public:
  // Without progressive rendering the render thread waits this long at most
  // for a frame's cells; a cell that cannot be delivered must not freeze it.
  static constexpr float SynchronousSyncLimit = 2.0f; // seconds

  Terrain();
  ~Terrain() override;
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // Keeps the manager every later draw and depth read goes through.
  void initializeGLContext(RenderManager* manager) override { m_renderManager = manager; }
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override { return true; }
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;
  // Adds (nodes drawn in the last render, leaves the last update wanted).
  bool onReportProgress(std::pair<float, float>& progress) const override;

  // Takes ownership; false (and the dataset deleted) without a geometry
  // channel.
  bool setDataset(TerrainDatasetInterface* dataset);
  TerrainDatasetInterface* getDataset() const { return m_dataset.get(); }
  // False for the current name.
  bool selectTextureChannel(const std::string& name);
  const std::string& textureChannelName() const { return m_textureChannel; }
  // A change drops the tree; the next update rebuilds it in the new mode.
  void enable2DMapRendering(bool on);
  bool is2DMapRendering() const { return m_2DMapRendering; }
  void setBrightnessCorrection(bool on) const { m_brightnessCorrection = on; }

  // Nodes wholly inside the region's root cell (by `distance` metres) are
  // neither drawn nor requested: another dataset covers them.
  void setDiscardRegion(float distance, const TerrainDatasetInterface* region);
  void resetDiscardRegion();
  bool shouldDiscard(TerrainQuadtreeNode* node) const;
  const std::vector<Vector3<float>>& discardPlanes() const { return m_discardPlanes; }

  // The finest sample size the data holds at a position; (FLT_MAX, FLT_MAX)
  // outside the data or when the position cannot be projected.
  Vector2<float> getHighestTerrainResolution(const GeodCoordT<float>& coord,
                                             const std::string& channel);

  // The distance to the terrain under a pixel of the last frame (from the
  // top-left corner); false over the sky or on failure.
  bool readZBufferDistance(unsigned x, unsigned y, float& distance);
  bool rerenderDepthBuffer(unsigned x0, unsigned y0, unsigned x1, unsigned y1);

  // Whether the last frames left anything to refine or to load.
  bool renderingNeedsRefinement() const;
  // Drops the tree (and the data it holds); the resource stays.
  void releaseCachedQuadtreeNodes();

  trDatum getDatum() const;
  const CoordinateTransform* getCoordinateTransform() const;
  const RasterGeoReference* getRasterGeoReference() const;
  // The eight corners of the dataset's root cell.
  void getCorners(Vector3<float>* corners) const;

  // For diagnostics and tests.
  TerrainQuadtreeNode* root() const { return m_root.get(); }
  TerrainQuadtreeResource* resource() const { return m_resource.get(); }
  TerrainSurface* currentSurface() const { return m_currentSurface; }
  TerrainSurface* surface(const std::string& name) const;
  const LODVisitor* lodVisitor() const { return m_lodVisitor.get(); }
  const ActiveQuadtreeVisitor* drawingVisitor() const { return m_drawingVisitor.get(); }
  unsigned renderedFrames() const { return m_renderedFrames; }
  bool lastSyncComplete() const { return m_lastSyncComplete; }

  static const char* const SurfaceName;        // "tmap"
  static const char* const DepthShaderName;    // "RGB565PackedDepth"
  static const std::string s_DepthShaderSource;

private:
  bool init();
  bool initializeSurfaces();
  template <typename SurfaceT> SurfaceT* registerTerrainSurface(const std::string& name);
  bool activate_shader(TerrainSurface* surface);
  bool setupFBO(int width, int height);
  void setDiscardUniforms() const;
  // Lets pending deliveries land and runs queued GL work, then opens a new
  // request frame, so that nothing is written into nodes about to go.
  void settleDataset(float budget);
  // Deletes tree, resource and dataset (in that order).
  void dropDataset();
  void deleteTree();
  // Runs the GL work queued in the dataset's pipeline context.
  void runQueuedGLDeletions();

  unsigned m_colourRenderbuffer = 0;
  unsigned m_depthRenderbuffer = 0;
  unsigned m_framebuffer = 0;
  std::map<std::string, std::unique_ptr<TerrainSurface>> m_surfaces;
  TerrainSurface* m_currentSurface = nullptr;
  bool m_initialised = false;
  RenderManager* m_renderManager = nullptr; // not owned
  std::unique_ptr<TerrainDatasetInterface> m_dataset;
  // The dataset's pipeline context; kept after the dataset goes, whose
  // last evictions queue GL work there.
  PipelineContext* m_pipeline = nullptr;
  std::unique_ptr<TerrainQuadtreeNode> m_root;
  std::unique_ptr<LODVisitor> m_lodVisitor;
  std::unique_ptr<ActiveQuadtreeVisitor> m_drawingVisitor;
  std::unique_ptr<TerrainQuadtreeResource> m_resource;
  Camera m_lastCamera;
  unsigned m_renderedFrames = 0;
  float m_drawnProgress = 0;
  float m_requestedLeaves = 0;
  bool m_2DMapRendering = false;
  RenderingOptions m_options;
  mutable bool m_brightnessCorrection = false;
  float m_discardDistance = 0;
  std::vector<Vector3<float>> m_discardPlanes;
  std::string m_textureChannel = "texturemap";

  // The synchronous mode's guard against undeliverable cells: after a
  // synchronisation ran out of time, frames wait only the progressive
  // timeout until one completes again.
  bool m_lastSyncComplete = true;
  bool m_syncStalled = false;
};
