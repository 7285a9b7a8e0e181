#pragma once
// The render stage that draws every terrain of the view: one Terrain per
// region, each over a DispatchTerrainDataset that merges the region's
// streamed dataset, its offline sub-trees and its local files by priority.
// Newer terrains draw first. It also answers depth under a pixel, the 2D
// switch, refinement and the finest resolution at a point.
//
// No lock of its own: the renderer changes its datasets only while holding
// its frame lock, and draws it on the render thread under the same lock.

#include "engine/geodata/geo/GeodCoord.h"
#include "engine/render/RenderStage.h"
#include "engine/render/RenderStageList.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DispatchTerrainDataset;
class SkyBoxRenderStage;
class Terrain;
class TerrainDatasetInterface;

class TerrainRenderStage : public RenderStage {
public:
  TerrainRenderStage(const std::string& defaultRegionName, const std::string& textureChannel);
  // Deletes the terrains (and with them their dispatch datasets) and the
  // datasets the stage opened from files; the others belong to their givers.
  ~TerrainRenderStage() override;
  TerrainRenderStage(const TerrainRenderStage&) = delete;
  TerrainRenderStage& operator=(const TerrainRenderStage&) = delete;

  // Opens "<file>.wb" and adds it to the region; false when it cannot be
  // opened or added (the dataset is then released again).
  bool addDispatchDataset(const std::string& region, const std::string& file, float priority,
                          bool encrypted);
  // Adds an open dataset (not owned) to the region, making the region's
  // terrain when it has none yet.
  bool addDispatchDataset(const std::string& region, TerrainDatasetInterface* dataset,
                          float priority);
  // Removes and deletes a dataset this stage opened from a file.
  bool removeDispatchDataset(const std::string& region, const std::string& file);
  // Removes one dataset from the region; a null dataset removes the whole
  // region. Removing one dataset never takes the others down with it: the
  // region's terrain goes only when nothing is left in it.
  bool removeDispatchDataset(const std::string& region, TerrainDatasetInterface* dataset);

  Terrain* getDispatchDatasetTerrain(const std::string& region) const;
  // In creation order.
  Terrain* getTerrain(int index) const;
  unsigned int getTerrainCount() const { return static_cast<unsigned int>(m_terrains.size()); }
  bool isStreamedTerrain(const Terrain* terrain) const { return m_streamedTerrains.count(terrain) != 0; }

  // The finest sample size at a position over all terrains (streamed ones
  // only when asked); FLT_MAX when none answers.
  float getHighestTerrainResolution(const GeodCoordT<float>& position, bool includeStreamed);
  // The nearest terrain distance under a pixel (from the top-left corner).
  bool readZBuffer(int x, int y, float& depth);
  void rerenderZBuffer(unsigned x0, unsigned y0, unsigned x1, unsigned y1);

  void enable2DMapRendering(bool on);
  bool is2DMapRenderingEnabled() const { return m_2DMapRendering; }
  bool renderingNeedsRefinement() const;

  // A deferred sky drawn with the terrains: after them, so that it shades
  // only what they leave, or before them while the 2D map writes no depth.
  // Not owned; null for none.
  void setSky(SkyBoxRenderStage* sky) { m_sky = sky; }

  const std::string& getDefaultRegionName() const { return m_defaultRegionName; }
  const std::string& getTextureChannel() const { return m_textureChannel; }
  // The order number each terrain has in the inner list, in creation order.
  std::vector<int> terrainOrders() const;

  void initializeGLContext(RenderManager* manager) override;
  void deinitializeGLContext() override;
  bool isGLContextInitialized() const override;
  bool getNearFarPlaneDistances(float& nearDistance, float& farDistance) const override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned int pass) override;
  bool onReportProgress(std::pair<float, float>& progress) const override;

private:
  // Makes the region's terrain over a new dispatch dataset of `base`.
  bool createRegion(const std::string& region, TerrainDatasetInterface* base, float priority);
  // Takes the region's terrain out of the list and deletes it.
  void dropRegion(const std::string& region);
  void releaseCachedNodes();

  std::set<const Terrain*> m_streamedTerrains;
  bool m_2DMapRendering = false;
  std::map<std::string, DispatchTerrainDataset*> m_dispatchDatasets; // owned by their terrains
  std::map<std::string, std::unique_ptr<TerrainDatasetInterface>> m_fileDatasets;
  std::vector<std::unique_ptr<Terrain>> m_terrains;
  RenderStageList m_terrainList;
  std::string m_defaultRegionName;
  std::string m_textureChannel;
  RenderManager* m_renderManager = nullptr;
  SkyBoxRenderStage* m_sky = nullptr;
};
