/*
 * Keeps one terrain per region and draws them through an ordered stage list, with the sky before
 * or after them. A region's first dataset creates its terrain with a dispatch dataset over it;
 * later ones join that dispatch dataset. The terrain owns the dispatch dataset, while the region
 * map, the stage list and the set of streamed terrains hold plain pointers that must be dropped
 * with it. Datasets opened from files are owned here and must outlive the terrain nodes using
 * them. The 2D mode and render manager are remembered so that terrains made later start in the
 * same state.
 */
#include "engine/renderer/TerrainRenderStage.h"

#include "engine/foundation/util/Log.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/terrain/dataset/DispatchTerrainDataset.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/terrain/stage/Terrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

TerrainRenderStage::TerrainRenderStage(const std::string& defaultRegionName,
                                       const std::string& textureChannel)
    : m_defaultRegionName(defaultRegionName), m_textureChannel(textureChannel) {}

TerrainRenderStage::~TerrainRenderStage() {
  // The list holds plain pointers to the terrains, so it is emptied before they are destroyed.
  m_terrainList.removeAll();
  // Terrains first: their nodes hold cells of the file datasets.
  m_terrains.clear();
  m_fileDatasets.clear();
}

bool TerrainRenderStage::addDispatchDataset(const std::string& region, const std::string& file,
                                            float priority, bool encrypted) {
  // One dataset per file: the map is how a file's dataset is found again.
  if (m_fileDatasets.count(file)) {
    LOG_ERROR("Dataset " << file << " was already added");
    return false;
  }
  auto dataset = std::make_unique<TerrainDataset>();
  dataset->set_encrypted(encrypted);
  if (!dataset->open(file))
    return false;
  if (!addDispatchDataset(region, dataset.get(), priority))
    return false;
  // Ownership moves into the map only once the region has accepted the dataset; a file that cannot
  // be opened leaves map and regions as they were.
  m_fileDatasets.emplace(file, std::move(dataset));
  return true;
}

bool TerrainRenderStage::addDispatchDataset(const std::string& region,
                                            TerrainDatasetInterface* dataset, float priority) {
  if (!dataset) {
    LOG_ERROR("dataset for region " << region << " is 0 and won't be added!");
    return false;
  }
  // A known region takes the dataset into its dispatch dataset; only a new region needs a terrain
  // of its own.
  auto existing = m_dispatchDatasets.find(region);
  if (existing != m_dispatchDatasets.end())
    return existing->second->addDataset(dataset, priority);
  return createRegion(region, dataset, priority);
}

bool TerrainRenderStage::createRegion(const std::string& region, TerrainDatasetInterface* base,
                                      float priority) {
  auto* dispatch = new DispatchTerrainDataset(base, priority);
  auto terrain = std::make_unique<Terrain>();
  // The terrain owns the dispatch dataset from here on, also when it refuses it.
  if (!terrain->setDataset(dispatch)) {
    LOG_ERROR("Terrain of region " << region << " could not take its dataset");
    return false;
  }
  terrain->enable2DMapRendering(m_2DMapRendering);
  terrain->selectTextureChannel(m_textureChannel);
  // With a context already attached the terrain is set up at once; otherwise initializeGLContext()
  // does it later.
  if (m_renderManager)
    terrain->initializeGLContext(m_renderManager);
  Terrain* added = terrain.get();
  m_terrains.push_back(std::move(terrain));
  // The order is minus the number of terrains, counted with the new one: the first gets -1, a
  // second -2.
  m_terrainList.addStage(-static_cast<int>(m_terrains.size()), added);
  m_dispatchDatasets[region] = dispatch;
  // Judged by the base dataset alone; datasets joining the region later do not change the mark.
  if (dynamic_cast<korvaneNet::NetworkTerrainDataset*>(base))
    m_streamedTerrains.insert(added);
  return true;
}

bool TerrainRenderStage::removeDispatchDataset(const std::string& region, const std::string& file) {
  auto known = m_fileDatasets.find(file);
  if (known == m_fileDatasets.end()) {
    LOG_ERROR("Request to remove unknown dataset " << file);
    return false;
  }
  // The region lets go of the dataset first, because the erase below destroys it.
  removeDispatchDataset(region, known->second.get());
  m_fileDatasets.erase(known);
  return true;
}

bool TerrainRenderStage::removeDispatchDataset(const std::string& region,
                                               TerrainDatasetInterface* dataset) {
  // Cached nodes can hold cells of the datasets, so they are released before any dataset leaves.
  releaseCachedNodes();
  auto existing = m_dispatchDatasets.find(region);
  if (existing == m_dispatchDatasets.end())
    return true;
  DispatchTerrainDataset* dispatch = existing->second;
  if (!dataset) {
    // deleteDatasets takes the file datasets of the region with it.
    for (const auto& entry : dispatch->datasets())
      for (auto file = m_fileDatasets.begin(); file != m_fileDatasets.end();)
        if (file->second.get() == entry.dataset) {
          // Ownership is given up because deleteDatasets() below deletes the dataset; erasing the
          // entry while it still owned it would delete it twice.
          file->second.release();
          file = m_fileDatasets.erase(file);
        } else {
          ++file;
        }
    dispatch->deleteDatasets();
    dropRegion(region);
    return true;
  }
  // A copy, since dropRegion() below destroys the dispatch dataset while the list is still needed.
  // The base is its first entry.
  const std::vector<DispatchTerrainDataset::DatasetPriority> held = dispatch->datasets();
  const bool isBase = !held.empty() && held.front().dataset == dataset;
  if (!isBase) {
    dispatch->removeDataset(dataset);
    return true;
  }
  // The base cannot leave a dispatch dataset: the region is made again over
  // what remains, highest priority first, so that its other datasets stay.
  std::vector<DispatchTerrainDataset::DatasetPriority> rest;
  for (const auto& entry : held)
    if (entry.dataset != dataset)
      rest.push_back(entry);
  // Equal priorities keep their order: 1, 5, 5 becomes 5, 5, 1, and the first of the fives is the
  // new base.
  std::stable_sort(rest.begin(), rest.end(),
                   [](const auto& a, const auto& b) { return a.priority > b.priority; });
  // The old region goes first: createRegion() overwrites the map entry through which the old
  // terrain is found. The new base is passed there, so the loop below starts at 1.
  dropRegion(region);
  if (!rest.empty() && createRegion(region, rest.front().dataset, rest.front().priority))
    for (std::size_t i = 1; i < rest.size(); ++i)
      m_dispatchDatasets[region]->addDataset(rest[i].dataset, rest[i].priority);
  return true;
}

void TerrainRenderStage::dropRegion(const std::string& region) {
  auto existing = m_dispatchDatasets.find(region);
  if (existing == m_dispatchDatasets.end())
    return;
  DispatchTerrainDataset* dispatch = existing->second;
  m_dispatchDatasets.erase(existing);
  // The terrain is recognised by the dispatch dataset it holds. Both pointers to it, in the list
  // and in the streamed set, are removed before the erase destroys it.
  auto terrain = std::find_if(m_terrains.begin(), m_terrains.end(), [dispatch](const auto& t) {
    return t->getDataset() == static_cast<TerrainDatasetInterface*>(dispatch);
  });
  if (terrain == m_terrains.end())
    return;
  m_terrainList.removeStage(terrain->get());
  m_streamedTerrains.erase(terrain->get());
  m_terrains.erase(terrain);
}

void TerrainRenderStage::releaseCachedNodes() {
  for (const auto& terrain : m_terrains)
    terrain->releaseCachedQuadtreeNodes();
}

Terrain* TerrainRenderStage::getDispatchDatasetTerrain(const std::string& region) const {
  auto existing = m_dispatchDatasets.find(region);
  if (existing == m_dispatchDatasets.end())
    return nullptr;
  for (const auto& terrain : m_terrains)
    if (terrain->getDataset() == static_cast<TerrainDatasetInterface*>(existing->second))
      return terrain.get();
  return nullptr;
}

Terrain* TerrainRenderStage::getTerrain(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_terrains.size())
    return nullptr;
  return m_terrains[static_cast<std::size_t>(index)].get();
}

// The orders come in the sequence of m_terrains, as getTerrain() counts them, not in that of the
// stage list.
std::vector<int> TerrainRenderStage::terrainOrders() const {
  std::vector<int> orders;
  for (const auto& terrain : m_terrains)
    for (const auto& info : m_terrainList.stages())
      if (info.stage == terrain.get())
        orders.push_back(info.order);
  return orders;
}

float TerrainRenderStage::getHighestTerrainResolution(const GeodCoordT<float>& position,
                                                      bool includeStreamed) {
  float result = FLT_MAX;
  for (const auto& terrain : m_terrains) {
    if (!includeStreamed && isStreamedTerrain(terrain.get()))
      continue;
    const Vector2<float> r = terrain->getHighestTerrainResolution(position, "geometry");
    // The coarser axis counts within a terrain, and the finest terrain wins: (2, -3) gives 3, (1,
    // 1.5) gives 1.5, so the result is 1.5. FLT_MAX remains when no terrain was asked.
    result = std::min(result, std::max(std::fabs(r.x), std::fabs(r.y)));
  }
  return result;
}

bool TerrainRenderStage::readZBuffer(int x, int y, float& depth) {
  depth = FLT_MAX;
  // Checked before the casts below, which would turn negative values into huge unsigned ones.
  if (x < 0 || y < 0)
    return false;
  for (const auto& terrain : m_terrains) {
    float d = 0;
    if (terrain->readZBufferDistance(static_cast<unsigned>(x), static_cast<unsigned>(y), d))
      depth = std::min(depth, d);
  }
  // The nearest hit wins; a depth still at FLT_MAX means that no terrain had one at this pixel.
  return depth < FLT_MAX;
}

void TerrainRenderStage::rerenderZBuffer(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  for (const auto& terrain : m_terrains)
    terrain->rerenderDepthBuffer(x0, y0, x1, y1);
}

void TerrainRenderStage::enable2DMapRendering(bool on) {
  for (const auto& terrain : m_terrains)
    terrain->enable2DMapRendering(on);
  // Remembered for createRegion(), and it also decides when onRender() draws the sky.
  m_2DMapRendering = on;
}

bool TerrainRenderStage::renderingNeedsRefinement() const {
  for (const auto& terrain : m_terrains)
    if (terrain->renderingNeedsRefinement())
      return true;
  return false;
}

void TerrainRenderStage::initializeGLContext(RenderManager* manager) {
  // Kept so that createRegion() can set up terrains added after this call.
  m_renderManager = manager;
  m_terrainList.setRenderManager(manager);
  for (const auto& terrain : m_terrains)
    terrain->initializeGLContext(manager);
}

void TerrainRenderStage::deinitializeGLContext() {
  for (const auto& terrain : m_terrains)
    terrain->deinitializeGLContext();
  m_renderManager = nullptr;
  m_terrainList.setRenderManager(nullptr);
}

// True also when there are no terrains.
bool TerrainRenderStage::isGLContextInitialized() const {
  for (const auto& terrain : m_terrains)
    if (!terrain->isGLContextInitialized())
      return false;
  return true;
}

bool TerrainRenderStage::getNearFarPlaneDistances(float& nearDistance, float& farDistance) const {
  return m_terrainList.getNearFarPlaneDistances(nearDistance, farDistance);
}

void TerrainRenderStage::onUpdate(const Camera& camera, const RenderingOptions& options) {
  m_terrainList.update(camera, options);
}

void TerrainRenderStage::onRender(const Camera& camera, unsigned int) {
  // In 2D mode the sky is drawn first and the terrains paint over it; otherwise it follows them in
  // its behind pass.
  if (m_sky && m_2DMapRendering)
    m_sky->render(camera, SkyBoxRenderStage::FirstPass);
  m_terrainList.render(camera, 0);
  if (m_sky && !m_2DMapRendering)
    m_sky->render(camera, SkyBoxRenderStage::BehindPass);
}

bool TerrainRenderStage::onReportProgress(std::pair<float, float>& progress) const {
  bool reported = false;
  for (const auto& terrain : m_terrains)
    reported = terrain->onReportProgress(progress) || reported;
  return reported;
}
