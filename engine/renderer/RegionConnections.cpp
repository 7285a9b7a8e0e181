/*
 * Brings region collections into and out of the renderer, tying the network side in m_collections
 * to the datasets of the terrain stage. enableConnection connects a collection, lists it as
 * opening, opens it, publishes it and links its terrain to the parent region's; disableConnection
 * takes these links apart again. Terrain datasets change under the frame lock, which is taken for
 * short steps and not held while a server is being waited for. The two sub-tree methods differ:
 * their caller must already hold that lock.
 */
#include "engine/renderer/RegionConnections.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/util/Log.h"
#include "engine/renderer/DummyConnectionListener.h"
#include "engine/renderer/FrameMutex.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/renderer/RendererStageSet.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/ProxyInformation.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"
#include "engine/terrain/stage/Terrain.h"

#include <boost/filesystem/path.hpp>

// A FrameMutex cannot be copied, so m_frameMutex refers to the caller's mutex, which has to
// outlive this object.
RegionConnections::RegionConnections(std::shared_ptr<DisplayInformationAPI> display,
                                     std::shared_ptr<ConfigurationAPI> configuration, RendererStageSet& stages,
                                     FrameMutex& frameMutex, std::function<void()> requestRedraw)
    : m_configuration(configuration), m_stages(stages), m_frameMutex(frameMutex),
      m_requestRedraw(std::move(requestRedraw)), m_collections(std::move(display), std::move(configuration)) {}

// A reference, not a copy: connectAll needs settings that outlive the connections made with them.
INIFile& RegionConnections::settings() const { return m_configuration->getConfiguration(); }

std::pair<korvaneNet::NetworkCollectionManager*, korvaneNet::ClientConnectionData*>
RegionConnections::initializeDataset(const INIFile& ini) {
  return m_collections.makeMain(ini);
}

bool RegionConnections::initializeNetwork(const INIFile& ini) {
  // Remembered separately because m_collections keeps the main collection even when it did not
  // open, so its presence proves nothing.
  m_networkOpened = m_collections.openMain(ini, settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY));
  return m_networkOpened;
}

bool RegionConnections::connect() {
  korvaneNet::ClientConnectionData* data = m_collections.mainData();
  if (!data)
    return false;
  // The proxy is read from the main collection's settings but goes to every listed collection,
  // regions included.
  return connectViaProxy(ProxyInformation::fromConnectionData(data));
}

bool RegionConnections::connectViaProxy(const ProxyInformation& proxy) {
  const INIFile& ini = settings();
  return m_collections.connectAll(proxy, ini.get(SETTING_ONLY_SYNC_ONCE_PER_DAY), ini);
}

bool RegionConnections::connectViaProxy(const ProxyInformation& proxy,
                                                 korvaneNet::NetworkCollectionManager* collection,
                                                 korvaneNet::ClientConnectionData* data, bool onlySyncOncePerDay) {
  return RegionCollections::connectViaProxy(proxy, collection, data, onlySyncOncePerDay, settings());
}

bool RegionConnections::open(korvaneNet::NetworkCollectionManager* collection,
                                      korvaneNet::ClientConnectionData* data) {
  if (!collection || !data)
    return false;
  // The same two steps as in enableConnection, but without listing the collection in between: this
  // call alone does not make interrupts reach it or its region known.
  connectRegion(collection, data);
  return openConnected(collection, data);
}

void RegionConnections::connectRegion(korvaneNet::NetworkCollectionManager* collection,
                                               korvaneNet::ClientConnectionData* data) {
  // An empty collection id means there is nothing to fetch from a server: the collection only
  // receives its settings, and openConnected skips the network open by the same test.
  if (!data->m_collectionId.empty()) {
    connectViaProxy(ProxyInformation::fromConnectionData(data), collection, data,
                    settings().get(SETTING_ONLY_SYNC_ONCE_PER_DAY));
    collection->registerHandler(false);
  } else {
    collection->setConnectionData(data);
  }
}

bool RegionConnections::openConnected(korvaneNet::NetworkCollectionManager* collection,
                                               korvaneNet::ClientConnectionData* data) {
  // Stays true for a region without a collection id, which has no network open that could fail.
  bool result = true;
  if (!data->m_collectionId.empty()) {
    const bool opened = RegionCollections::openWithRetries(*collection);
    result = opened;
    if (opened && m_stages.terrain()) {
      // Taken only after the open has returned, so a slow server does not hold up whoever needs
      // the frame lock.
      std::lock_guard<FrameMutex> frame(m_frameMutex);
      // Replaces the open's result: a collection that opened but whose dataset the terrain stage
      // refuses counts as failed. Without a terrain stage the open alone decides.
      result = m_stages.terrain()->addDispatchDataset(data->m_regionName, collection->getTerrainDataset(), 0);
    }
  }
  // A collection without a disk cache (an offline region) keeps its
  // files in the persistent folder of its settings.
  const bool complete =
      collection->checkRequiredPersistents(data->m_collectionId) ||
      (!collection->getConnectionListener() &&
       korvaneNet::NetworkCollectionManager::checkRequiredPersistents(data->m_collectionId, data->m_persistentDirectory));
  // Depends on the persistent files alone, not on result: if the server could not be opened but
  // the files are complete, the local datasets are still loaded and the method returns false.
  if (complete)
    openLocal(data);
  if (auto* listener = dynamic_cast<DummyConnectionListener*>(collection->getConnectionListener()))
    listener->setSyncPersistentsProgressCallback(nullptr);
  return result;
}

void RegionConnections::openLocal(korvaneNet::ClientConnectionData* data) {
  if (!data || !m_stages.terrain())
    return;
  const PathConfig& paths = m_configuration->getPaths();
  // A dataset that is not found or does not load is logged and passed over, so one bad name does
  // not keep the later ones out.
  for (std::size_t i = 0; i < data->m_localDatasetNames.size(); ++i) {
    const std::string& name = data->m_localDatasetNames[i];
    bool found = false;
    const boost::filesystem::path path = paths.getFileFromFolder(PathConfig::TerrainFolder, name, found, ".wb");
    if (!found) {
      LOG_ERROR("Local dataset not found: " << name);
      continue;
    }
    // The flags may be fewer than the names; a missing one counts as not encrypted. With three
    // names and two flags, the third has i = 2, fails 2 < 2 and is loaded as plain.
    const bool encrypted = i < data->m_encipheredFlags.size() && data->m_encipheredFlags[i];
    // Locked for each dataset, after the file lookup, so that other users of the frame lock get
    // their turn between two loads.
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    if (!m_stages.terrain()->addDispatchDataset(data->m_regionName, path.string(), 100, encrypted))
      LOG_ERROR("Error loading local dataset " << path.string());
  }
}

namespace {
// Cuts at the last dot only: "a.b.wb" becomes "a.b", and a name without a dot comes back
// unchanged.
std::string withoutSuffix(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}
} // namespace

bool RegionConnections::addOfflineSubTree(const std::string& region, const std::string& file, float priority,
                                                   bool, bool) {
  // The caller holds the frame lock: only the collections' names lock,
  // which is taken under anything, may be taken here.
  if (!m_frameMutex.heldByThisThread()) {
    LOG_ERROR("An offline sub-tree was added without the frame lock.");
    return false;
  }
  // A region counts as known from beginOpening on, so a sub-tree can be added while its collection
  // is still opening.
  const bool known = region == m_defaultRegionName || m_collections.knowsRegion(region);
  if (!known)
    return false;
  TerrainRenderStage* terrains = m_stages.terrain();
  // The suffix is cut just as in removeOfflineSubTree, so the same file argument names the same
  // dataset in both.
  return terrains && terrains->addDispatchDataset(region, withoutSuffix(file), priority, false);
}

bool RegionConnections::removeOfflineSubTree(const std::string& region, const std::string& file) {
  if (!m_frameMutex.heldByThisThread()) {
    LOG_ERROR("An offline sub-tree was removed without the frame lock.");
    return false;
  }
  // Unlike adding, removing does not ask whether the region is known, so it also works once the
  // region's collection has left the lists.
  TerrainRenderStage* terrains = m_stages.terrain();
  return terrains && terrains->removeDispatchDataset(region, withoutSuffix(file));
}


bool RegionConnections::selectTextureChannel(const std::string& region, const std::string& channel) {
  // Held until the channel is selected, because disableConnection removes regions under this lock
  // and the terrain pointer must not outlive its region.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  Terrain* terrain = m_stages.terrain() ? m_stages.terrain()->getDispatchDatasetTerrain(region) : nullptr;
  if (!terrain) {
    LOG_ERROR("Failed condition: terrain of region " << region);
    return false;
  }
  return terrain->selectTextureChannel(channel);
}

bool RegionConnections::changeSkyStyle(const std::string& style) {
  {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    if (!m_stages.askSkyStyle(style))
      return false;
  }
  // Called after the frame lock is released: a callback that took the lock on this thread would
  // otherwise run into FrameMutex's abort.
  m_requestRedraw();
  return true;
}

bool RegionConnections::enableConnection(std::unique_ptr<korvaneNet::NetworkCollectionManager> owned,
                                                  std::unique_ptr<korvaneNet::ClientConnectionData> settings) {
  if (!owned || !settings)
    return false;
  // Plain pointers for the calls below; the two unique_ptrs stay in charge until success is
  // certain, so an early return frees what they still hold.
  korvaneNet::NetworkCollectionManager* collection = owned.get();
  korvaneNet::ClientConnectionData* data = settings.get();
  // Connected before it is listed: once listed, other threads interrupt
  // its protocol. Opened outside the collections' lock, which a slow
  // server would otherwise hold for everyone.
  connectRegion(collection, data);
  m_collections.beginOpening(collection, data);
  bool opened = false;
  try {
    opened = openConnected(collection, data);
  } catch (...) {
    // Must come before the exception leaves: unwinding destroys the collection, and a later
    // interruptConnections would follow a dangling pointer in m_opening.
    m_collections.unlist(collection);
    throw;
  }
  // A protocol took the settings: they go with the collection.
  if (collection->getClientProtocol())
    settings.release();
  else if (opened) {
    // Without a protocol nobody would own the settings once this returns, while m_regionData would
    // keep pointing at them; so the region is refused.
    LOG_ERROR("Failed condition: region " << data->m_regionName << " opened with a protocol");
    opened = false;
  }
  if (!opened) {
    // Both go when this returns.
    m_collections.unlist(collection);
    return false;
  }
  // From here the lists own the collection. data stays usable because the protocol that took it
  // lives on with the collection.
  owned.release();
  m_collections.publish(collection);
  const std::string& parent = data->m_parentRegionName;
  TerrainRenderStage* const terrains = m_stages.terrain();
  if (!parent.empty() && terrains) {
    std::lock_guard<FrameMutex> frame(m_frameMutex);
    Terrain* parentTerrain = terrains->getDispatchDatasetTerrain(parent);
    Terrain* regionTerrain = terrains->getDispatchDatasetTerrain(data->m_regionName);
    // Both terrains have to exist; otherwise the parent is left as it is and the region still
    // counts as enabled.
    if (parentTerrain && regionTerrain) {
      LOG_INFO(10, "Setting discard region on region " << parent << " for region " << data->m_regionName
                                                       << " ...");
      parentTerrain->setDiscardRegion(256.0f, regionTerrain->getDataset());
    }
  }
  return true;
}

void RegionConnections::disableConnection(korvaneNet::NetworkCollectionManager* collection,
                                                   const std::string& parentRegion) {
  if (!collection)
    return;
  korvaneNet::ClientConnectionData* data = nullptr;
  // Destroyed after the frame lock: its protocol joins its threads.
  std::unique_ptr<korvaneNet::NetworkCollectionManager> dropped = m_collections.remove(collection, data);
  // Also the way out for a second call with the same collection: the first one took it off the
  // list.
  if (!dropped) {
    LOG_ERROR("Failed condition: collection is a region collection");
    return;
  }
  // Declared after dropped, and locals are destroyed in reverse order: the lock is released first,
  // then the collection goes. Until then data, owned by its protocol, can be read.
  std::lock_guard<FrameMutex> frame(m_frameMutex);
  // The terrain stage deletes the collection's terrain dataset with the region.
  if (TerrainRenderStage* terrains = m_stages.terrain()) {
    // Reset before the region is removed: the parent was given the region's dataset in
    // enableConnection and must let go of it before it is deleted.
    if (Terrain* parent = parentRegion.empty() ? nullptr : terrains->getDispatchDatasetTerrain(parentRegion))
      parent->resetDiscardRegion();
    // The cast picks the overload that takes a dataset pointer, not the one that takes a file
    // name.
    terrains->removeDispatchDataset(data->m_regionName, static_cast<TerrainDatasetInterface*>(nullptr));
  }
}
