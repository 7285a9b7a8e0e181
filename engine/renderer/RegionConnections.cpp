// What the renderer does with its streamed collections (RegionCollections
// holds them): opening a region's collection into the terrain stage, local
// dataset files and offline sub-trees.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/util/Log.h"
#include "engine/renderer/DummyConnectionListener.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/ProxyInformation.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"

#include <boost/filesystem/path.hpp>

std::pair<korvaneNet::NetworkCollectionManager*, korvaneNet::ClientConnectionData*>
RenderStageKorvaneRenderer::initializeDataset(const INIFile& ini) {
  return m_collections.makeMain(ini);
}

bool RenderStageKorvaneRenderer::initializeNetwork(const INIFile& ini) {
  return m_collections.openMain(ini, settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY));
}

bool RenderStageKorvaneRenderer::connect() {
  korvaneNet::ClientConnectionData* data = m_collections.mainData();
  if (!data)
    return false;
  return connectViaProxy(ProxyInformation::fromConnectionData(data));
}

bool RenderStageKorvaneRenderer::connectViaProxy(const ProxyInformation& proxy) {
  const INIFile& ini = settings();
  return m_collections.connectAll(proxy, ini.get(SETTING_ONLY_SYNC_ONCE_PER_DAY), ini);
}

bool RenderStageKorvaneRenderer::connectViaProxy(const ProxyInformation& proxy,
                                                 korvaneNet::NetworkCollectionManager* collection,
                                                 korvaneNet::ClientConnectionData* data, bool onlySyncOncePerDay) {
  return RegionCollections::connectViaProxy(proxy, collection, data, onlySyncOncePerDay, settings());
}

bool RenderStageKorvaneRenderer::open(korvaneNet::NetworkCollectionManager* collection,
                                      korvaneNet::ClientConnectionData* data) {
  if (!collection || !data)
    return false;
  connectRegion(collection, data);
  return openConnected(collection, data);
}

void RenderStageKorvaneRenderer::connectRegion(korvaneNet::NetworkCollectionManager* collection,
                                               korvaneNet::ClientConnectionData* data) {
  if (!data->m_collectionId.empty()) {
    connectViaProxy(ProxyInformation::fromConnectionData(data), collection, data,
                    settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY));
    collection->registerHandler(false);
  } else {
    collection->setConnectionData(data);
  }
}

bool RenderStageKorvaneRenderer::openConnected(korvaneNet::NetworkCollectionManager* collection,
                                               korvaneNet::ClientConnectionData* data) {
  bool result = true;
  if (!data->m_collectionId.empty()) {
    const bool opened = RegionCollections::openWithRetries(*collection);
    result = opened;
    if (opened && m_stages.terrain()) {
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      result = m_stages.terrain()->addDispatchDataset(data->m_regionName, collection->getTerrainDataset(), 0);
    }
  }
  // A collection without a disk cache (an offline region) keeps its
  // files in the persistent folder of its settings.
  const bool complete =
      collection->checkRequiredPersistents(data->m_collectionId) ||
      (!collection->getConnectionListener() &&
       korvaneNet::NetworkCollectionManager::checkRequiredPersistents(data->m_collectionId, data->m_persistentDirectory));
  if (complete)
    openLocal(data);
  if (auto* listener = dynamic_cast<DummyConnectionListener*>(collection->getConnectionListener()))
    listener->setSyncPersistentsProgressCallback(nullptr);
  return result;
}

void RenderStageKorvaneRenderer::openLocal(korvaneNet::ClientConnectionData* data) {
  if (!data || !m_stages.terrain())
    return;
  const PathConfig& paths = m_configuration->getPaths();
  for (std::size_t i = 0; i < data->m_localDatasetNames.size(); ++i) {
    const std::string& name = data->m_localDatasetNames[i];
    bool found = false;
    const boost::filesystem::path path = paths.getFileFromFolder(PathConfig::TerrainFolder, name, found, ".wb");
    if (!found) {
      LOG_ERROR("Local dataset not found: " << name);
      continue;
    }
    const bool encrypted = i < data->m_encipheredFlags.size() && data->m_encipheredFlags[i];
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    if (!m_stages.terrain()->addDispatchDataset(data->m_regionName, path.string(), 100, encrypted))
      LOG_ERROR("Error loading local dataset " << path.string());
  }
}

namespace {
std::string withoutSuffix(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}
} // namespace

bool RenderStageKorvaneRenderer::addOfflineSubTree(const std::string& region, const std::string& file, float priority,
                                                   bool, bool) {
  // The caller holds the frame lock: only the collections' names lock,
  // which is taken under anything, may be taken here.
  if (!m_frameMutex.heldByThisThread()) {
    LOG_ERROR("An offline sub-tree was added without the frame lock.");
    return false;
  }
  const bool known = region == m_defaultRegionName || m_collections.knowsRegion(region);
  if (!known)
    return false;
  TerrainRenderStage* terrains = m_stages.terrain();
  return terrains && terrains->addDispatchDataset(region, withoutSuffix(file), priority, false);
}

bool RenderStageKorvaneRenderer::removeOfflineSubTree(const std::string& region, const std::string& file) {
  if (!m_frameMutex.heldByThisThread()) {
    LOG_ERROR("An offline sub-tree was removed without the frame lock.");
    return false;
  }
  TerrainRenderStage* terrains = m_stages.terrain();
  return terrains && terrains->removeDispatchDataset(region, withoutSuffix(file));
}

void RenderStageKorvaneRenderer::stopThreads() {
  m_collections.shutdown();
  m_markers.stopTimer();
}

void RenderStageKorvaneRenderer::hackyNetworkShutdown() { m_collections.disconnectMain(); }
