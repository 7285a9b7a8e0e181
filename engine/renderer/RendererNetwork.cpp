// The renderer's streamed collections: the main collection from the
// configuration's network keys, the region collections, their connections
// through an optional proxy, opening with retries, local dataset files and
// offline sub-trees.

#include "engine/renderer/RenderStageKorvaneRenderer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/renderer/DummyConnectionListener.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/ProxyInformation.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"

#include <boost/filesystem/path.hpp>

std::pair<korvaneNet::NetworkCollectionManager*, korvaneNet::ClientConnectionData*>
RenderStageKorvaneRenderer::initializeDataset(const INIFile& ini) {
  if (ini.getParameters().empty())
    return {nullptr, nullptr};
  auto* collection = new korvaneNet::NetworkCollectionManager(m_displayInformation->connectionsAllowed());
  collection->setSyncPersistentsProgressCallback(m_displayInformation->getSyncPersistentsProgressCallback());
  auto* data = new korvaneNet::ClientConnectionData();
  data->m_serverHost = ini.get(SETTING_NETWORK_SERVER_NAME);
  data->m_serverPort = ini.get(SETTING_NETWORK_SERVER_PORT);
  data->setHttp(ini.get(SETTING_NETWORK_HTTP_PROTOCOL));
  data->m_stateless = ini.get(SETTING_NETWORK_STATELESS_PROTOCOL);
  data->m_collectionId = ini.get(SETTING_NETWORK_SERVER_COLLECTION_ID);
  data->m_collectionPrefix = ini.get(SETTING_NETWORK_COLLECTION_PREFIX);
  data->setLanguageName(ini.get(SETTING_NETWORK_LANGUAGE_ID));
  data->m_datasetBBName = ini.get(SETTING_DATASET_BBNAME);
  data->m_proxyHost = ini.get(SETTING_NETWORK_PROXY_SERVER_NAME);
  data->m_proxyPort = ini.get(SETTING_NETWORK_PROXY_SERVER_PORT);
  const PathConfig& paths = m_configuration->getPaths();
  data->m_diskCacheDirectory = ini.hasParam(SETTING_NETWORK_DISKCACHE_PATH.getKey())
                                   ? ini.get(SETTING_NETWORK_DISKCACHE_PATH)
                                   : (paths.getApplicationCachePath() / "netcache").string();
  data->m_persistentDirectory = ini.hasParam(SETTING_NETWORK_DATASET_PERSISTENTS.getKey())
                                    ? ini.get(SETTING_NETWORK_DATASET_PERSISTENTS)
                                    : paths.getApplicationDataPath("persistent").string();
  data->m_ignoredPersistentFiles = ini.getGroup<std::string>(SETTING_NETWORK_IGNORE_PERSISTENT_FILE.getKey());
  return {collection, data};
}

bool RenderStageKorvaneRenderer::initializeNetwork(const INIFile& ini) {
  std::lock_guard<std::mutex> network(m_networkMutex);
  std::tie(m_collectionManager, m_connectionData) = initializeDataset(ini);
  if (!m_collectionManager || !m_connectionData) {
    LOG_ERROR("Connection failed.");
    return false;
  }
  LOG_INFO(10, "About to open connection to altiplex server");
  LOG_WARNING(1, "Connecting to server: " << m_connectionData->m_serverHost << ":" << m_connectionData->m_serverPort);
  LOG_WARNING(1, "Collection: " << m_connectionData->m_collectionId);
  LOG_WARNING(1, "Using http-Protocol: " << (m_connectionData->isHttp() ? 1 : 0));
  LOG_WARNING(1, "Using stateless-Protocol: " << (m_connectionData->m_stateless ? 1 : 0));
  if (!connect()) {
    LOG_ERROR("Connection failed.");
    return false;
  }
  m_collectionManager->registerHandler(true);
  for (korvaneNet::NetworkCollectionManager* collection : m_regionCollectionManagers)
    collection->registerHandler(false);
  bool opened = false;
  for (bool again = true; again;) {
    again = false;
    try {
      opened = m_collectionManager->open();
      for (std::size_t i = 0; opened && i < m_regionCollectionManagers.size(); ++i)
        opened = m_regionCollectionManagers[i]->open();
    } catch (const korvaneNet::ConnectionError& e) {
      LOG_ERROR(e.what());
      again = e.getRetry();
      opened = false; // an open that threw is a failure, whatever follows
    } catch (const std::exception& e) {
      LOG_ERROR(e.what());
      opened = false;
    }
  }
  if (auto* listener = dynamic_cast<DummyConnectionListener*>(m_collectionManager->getConnectionListener()))
    listener->setSyncPersistentsProgressCallback(nullptr);
  m_configuration->addConfiguration("basic.conf", true);
  m_collectionManager->setSyncPersistentsProgressCallback(nullptr);
  m_displayInformation->resetSyncPersistentsCallback();
  return opened;
}

bool RenderStageKorvaneRenderer::connect() {
  if (!m_connectionData)
    return false;
  return connectViaProxy(ProxyInformation::fromConnectionData(m_connectionData));
}

bool RenderStageKorvaneRenderer::connectViaProxy(const ProxyInformation& proxy) {
  const bool onceADay = settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY);
  if (!connectViaProxy(proxy, m_collectionManager, m_connectionData, onceADay))
    return false;
  for (std::size_t i = 0; i < m_regionCollectionManagers.size(); ++i)
    if (!connectViaProxy(proxy, m_regionCollectionManagers[i], m_regionConnectionData[i],
                         settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY)))
      return false;
  return true;
}

bool RenderStageKorvaneRenderer::connectViaProxy(const ProxyInformation& proxy,
                                                 korvaneNet::NetworkCollectionManager* collection,
                                                 korvaneNet::ClientConnectionData* data, bool onlySyncOncePerDay) {
  if (!collection || !data)
    return false;
  // Host and port only: the proxy's credentials never reach a log line.
  if (proxy.enabled) {
    LOG_WARNING(1, "Connecting to server using " << proxy.host << " and port: " << proxy.port);
    data->m_proxyHost = proxy.host;
    data->m_proxyPort = proxy.port;
  } else {
    LOG_WARNING(1, "Connecting without proxy");
    data->m_proxyHost.clear();
    data->m_proxyPort = 0;
  }
  try {
    auto* listener = new DummyConnectionListener(data->m_diskCacheDirectory, data->m_persistentDirectory,
                                                 data->m_ignoredPersistentFiles, onlySyncOncePerDay);
    listener->setSyncPersistentsProgressCallback(collection->getSyncPersistentsProgressCallback());
    if (collection->connect(data, listener))
      return true;
    LOG_ERROR("Connection failed.");
  } catch (const korvaneNet::ConnectionError& e) {
    LOG_ERROR(e.what());
  }
  return false;
}

bool RenderStageKorvaneRenderer::open(korvaneNet::NetworkCollectionManager* collection,
                                      korvaneNet::ClientConnectionData* data) {
  if (!collection || !data)
    return false;
  bool result = true;
  if (!data->m_collectionId.empty()) {
    connectViaProxy(ProxyInformation::fromConnectionData(data), collection, data,
                    settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY));
    collection->registerHandler(false);
    bool opened = false;
    for (bool again = true; again;) {
      again = false;
      try {
        opened = collection->open();
        if (!opened)
          result = false;
      } catch (const korvaneNet::ConnectionError& e) {
        LOG_ERROR(e.what());
        again = e.getRetry();
        result = false;
      } catch (const std::exception& e) {
        LOG_ERROR(e.what());
        result = false;
      }
    }
    if (opened && m_terrainStage) {
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      result = m_terrainStage->addDispatchDataset(data->m_regionName, collection->getTerrainDataset(), 0);
    }
  } else {
    collection->setConnectionData(data);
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
  if (!data || !m_terrainStage)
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
    if (!m_terrainStage->addDispatchDataset(data->m_regionName, path.string(), 100, encrypted))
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
  // The region lists change only under the frame lock too: the network
  // lock, which the caller may not take while it holds the frame lock, is
  // not needed here.
  if (!m_frameMutex.heldByThisThread()) {
    LOG_ERROR("An offline sub-tree was added without the frame lock.");
    return false;
  }
  bool known = region == m_defaultRegionName;
  for (const korvaneNet::ClientConnectionData* data : m_regionConnectionData)
    known = known || data->m_regionName == region;
  if (!known)
    return false;
  return m_terrainStage && m_terrainStage->addDispatchDataset(region, withoutSuffix(file), priority, false);
}

bool RenderStageKorvaneRenderer::removeOfflineSubTree(const std::string& region, const std::string& file) {
  if (!m_frameMutex.heldByThisThread()) {
    LOG_ERROR("An offline sub-tree was removed without the frame lock.");
    return false;
  }
  return m_terrainStage && m_terrainStage->removeDispatchDataset(region, withoutSuffix(file));
}

void RenderStageKorvaneRenderer::stopThreads() {
  {
    std::lock_guard<std::mutex> network(m_networkMutex);
    std::vector<korvaneNet::NetworkCollectionManager*> collections = m_regionCollectionManagers;
    collections.push_back(m_collectionManager);
    for (korvaneNet::NetworkCollectionManager* collection : collections)
      if (collection && collection->getClientProtocol())
        collection->getClientProtocol()->shutdown();
  }
  m_markers.stopTimer();
}

void RenderStageKorvaneRenderer::hackyNetworkShutdown() {
  std::lock_guard<std::mutex> network(m_networkMutex);
  if (m_collectionManager && m_collectionManager->getClientProtocol())
    m_collectionManager->getClientProtocol()->disconnect();
}
