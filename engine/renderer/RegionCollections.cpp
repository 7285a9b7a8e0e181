/*
 * Builds the main collection from the configuration, connects and opens collections, and keeps the
 * lists through which switches, interrupts and the shutdown reach them. A collection passes
 * through m_opening: openMain or beginOpening puts it there, publish moves it to m_main or
 * m_regions, unlist drops it. A main collection whose connect fails skips that stage and goes
 * straight to m_main. m_regions and m_regionData run in parallel, one index for one collection, so
 * both change together under m_mutex. Names change only after m_mutex is released, which keeps the
 * two locks from nesting.
 */
#include "engine/renderer/RegionCollections.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Log.h"
#include "engine/renderer/DummyConnectionListener.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/streaming/ConnectionData.h"
#include "engine/streaming/KorvaneClientProtocol.h"
#include "engine/streaming/ProxyInformation.h"
#include "engine/streaming/datasets/NetworkCollectionManager.h"
#include "engine/streaming/datasets/NetworkLODMeshDataset.h"
#include "engine/streaming/datasets/NetworkTerrainDataset.h"

#include <algorithm>

RegionCollections::RegionCollections(std::shared_ptr<DisplayInformationAPI> display,
                                     std::shared_ptr<ConfigurationAPI> configuration)
    : m_display(std::move(display)), m_configuration(std::move(configuration)) {}

RegionCollections::~RegionCollections() {
  // Entries in m_opening are not taken, so what is destroyed here has been published or, for a
  // main collection, failed to connect.
  Taken taken = takeAll();
  // The settings come first: destroyMainData asks the collection for its protocol, so the
  // collection must still be alive.
  destroyMainData(taken.main, taken.mainData);
  destroy(taken.main, false);
  for (Collection* collection : taken.regions)
    destroy(collection, false);
}

// ---- the main collection ----

std::pair<RegionCollections::Collection*, RegionCollections::ConnectionData*>
RegionCollections::makeMain(const INIFile& ini) const {
  // Without parameters there is nothing to connect to; openMain treats the null pair as a failed
  // connection.
  if (ini.getParameters().empty())
    return {nullptr, nullptr};
  auto* collection = new korvaneNet::NetworkCollectionManager(m_display->connectionsAllowed());
  // Set before any connect: connectViaProxy copies the callback from the collection to the
  // listener it makes.
  collection->setSyncPersistentsProgressCallback(m_display->getSyncPersistentsProgressCallback());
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
  // The key wins whenever it is present; only a missing key leads to the netcache folder under the
  // application's cache path. The persistent directory below follows the same rule with its own
  // default.
  data->m_diskCacheDirectory = ini.hasParam(SETTING_NETWORK_DISKCACHE_PATH.getKey())
                                   ? ini.get(SETTING_NETWORK_DISKCACHE_PATH)
                                   : (paths.getApplicationCachePath() / "netcache").string();
  data->m_persistentDirectory = ini.hasParam(SETTING_NETWORK_DATASET_PERSISTENTS.getKey())
                                    ? ini.get(SETTING_NETWORK_DATASET_PERSISTENTS)
                                    : paths.getApplicationDataPath("persistent").string();
  data->m_ignoredPersistentFiles = ini.getGroup<std::string>(SETTING_NETWORK_IGNORE_PERSISTENT_FILE.getKey());
  return {collection, data};
}

bool RegionCollections::openMain(const INIFile& ini, bool onlySyncOncePerDay) {
  const auto [collection, data] = makeMain(ini);
  if (!collection || !data) {
    LOG_ERROR("Connection failed.");
    return false;
  }
  LOG_INFO(10, "About to open connection to altiplex server");
  LOG_WARNING(1, "Connecting to server: " << data->m_serverHost << ":" << data->m_serverPort);
  LOG_WARNING(1, "Collection: " << data->m_collectionId);
  LOG_WARNING(1, "Using http-Protocol: " << (data->isHttp() ? 1 : 0));
  LOG_WARNING(1, "Using stateless-Protocol: " << (data->m_stateless ? 1 : 0));
  // Connecting sends nothing yet: the collection is not listed, nobody else
  // reaches it.
  if (!connectViaProxy(ProxyInformation::fromConnectionData(data), collection, data, onlySyncOncePerDay, ini)) {
    LOG_ERROR("Connection failed.");
    // Kept although it did not connect, so that connectAll can try again with the same settings
    // and takeAll finds both pointers to give away.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_main = collection;
    m_mainData = data;
    return false;
  }
  collection->registerHandler(true);
  {
    // Listed after the connect and before the open: from here interruptConnections can end a
    // hanging open, and switches collect in the empty pending list. The true makes publish store
    // the collection in m_main instead of the regions.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opening.push_back(Opening{collection, data, true, {}});
  }
  const bool opened = openWithRetries(*collection);
  // The progress callback serves this first sync only. It is taken off the listener here and off
  // the collection below, so a later connectAll, which copies the collection's callback to a new
  // listener, passes on a null one.
  if (auto* listener = dynamic_cast<DummyConnectionListener*>(collection->getConnectionListener()))
    listener->setSyncPersistentsProgressCallback(nullptr);
  m_configuration->addConfiguration("basic.conf", true);
  collection->setSyncPersistentsProgressCallback(nullptr);
  m_display->resetSyncPersistentsCallback();
  // Published even when the open failed: main() is set either way, and only the return value tells
  // whether it opened.
  publish(collection);
  return opened;
}

RegionCollections::Collection* RegionCollections::main() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_main;
}

RegionCollections::ConnectionData* RegionCollections::mainData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mainData;
}

// ---- connecting and opening ----

bool RegionCollections::connectAll(const ProxyInformation& proxy, bool onlySyncOncePerDay,
                                   const INIFile& settings) {
  // Held across all the connects, so that no region joins or leaves while the loop pairs the two
  // vectors by index. Collections still in m_opening are not connected anew.
  std::lock_guard<std::mutex> lock(m_mutex);
  // A missing main collection fails here, before a region is touched. The first failure ends the
  // run: if the second of three regions fails, the main collection and the first region are
  // connected anew and the third is left as it was.
  if (!connectViaProxy(proxy, m_main, m_mainData, onlySyncOncePerDay, settings))
    return false;
  for (std::size_t i = 0; i < m_regions.size(); ++i)
    if (!connectViaProxy(proxy, m_regions[i], m_regionData[i], onlySyncOncePerDay, settings))
      return false;
  return true;
}

bool RegionCollections::connectViaProxy(const ProxyInformation& proxy, Collection* collection, ConnectionData* data,
                                        bool onlySyncOncePerDay, const INIFile& settings) {
  // The proxy is written into data first, since connect is given data and not the proxy. A
  // ConnectionError ends as false, just like a connect that answers false; other exceptions pass
  // through to the caller.
  if (!collection || !data)
    return false;
  // Host and port only: the proxy's credentials never reach a log line.
  if (proxy.enabled) {
    LOG_WARNING(1, "Connecting to server using " << proxy.host << " and port: " << proxy.port);
    data->m_proxyHost = proxy.host;
    data->m_proxyPort = proxy.port;
  } else {
    LOG_WARNING(1, "Connecting without proxy");
    // Cleared, not left alone: a proxy written by an earlier call would otherwise still be in the
    // settings handed to connect.
    data->m_proxyHost.clear();
    data->m_proxyPort = 0;
  }
  try {
    auto* listener = new DummyConnectionListener(data->m_diskCacheDirectory, data->m_persistentDirectory,
                                                 data->m_ignoredPersistentFiles, onlySyncOncePerDay, settings);
    listener->setSyncPersistentsProgressCallback(collection->getSyncPersistentsProgressCallback());
    if (collection->connect(data, listener))
      return true;
    LOG_ERROR("Connection failed.");
  } catch (const korvaneNet::ConnectionError& e) {
    LOG_ERROR(e.what());
  }
  return false;
}

bool RegionCollections::openWithRetries(Collection& collection) {
  bool opened = false;
  // again starts true for the first round and is reset in each, so only a ConnectionError that
  // asks for a retry brings another. If open throws one and then returns true, there are two
  // rounds and the result is true; any other standard exception ends the loop with false.
  for (bool again = true; again;) {
    again = false;
    try {
      opened = collection.open();
    } catch (const korvaneNet::ConnectionError& e) {
      LOG_ERROR(e.what());
      again = e.getRetry();
      opened = false; // an open that threw is a failure, whatever follows
    } catch (const std::exception& e) {
      LOG_ERROR(e.what());
      opened = false;
    }
  }
  return opened;
}

// ---- region collections ----

void RegionCollections::beginOpening(Collection* collection, ConnectionData* data) {
  if (!collection || !data)
    return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opening.push_back(Opening{collection, data, false, {}});
  }
  // Called after the block because m_namesMutex is not taken while m_mutex is held. From here
  // knowsRegion answers true, although the open has yet to run.
  addName(data->m_regionName);
}

std::vector<RegionCollections::Opening>::iterator RegionCollections::findOpening(Collection* collection) {
  // The caller holds m_mutex and must be done with the iterator before letting go: an entry added
  // or erased by another thread would invalidate it.
  return std::find_if(m_opening.begin(), m_opening.end(),
                      [collection](const Opening& opening) { return opening.collection == collection; });
}

void RegionCollections::publish(Collection* collection) {
  // One hold covers both the replay and the move to the lists. Were the lock released in between,
  // a switch could land in pending after the replay and be erased with the entry, never reaching
  // the collection.
  std::lock_guard<std::mutex> lock(m_mutex);
  auto at = findOpening(collection);
  // A second publish of the same collection ends here too, since the first one erased its entry;
  // so it cannot be listed twice.
  if (at == m_opening.end()) {
    LOG_ERROR("Failed condition: collection is opening");
    return;
  }
  // Arrival order counts: allowStreaming(false) followed by allowStreaming(true) has to leave
  // streaming allowed.
  for (const Switch& change : at->pending)
    change(*collection);
  if (at->main) {
    m_main = collection;
    m_mainData = at->data;
  } else {
    m_regions.push_back(collection);
    m_regionData.push_back(at->data);
  }
  // Erased last, because the code above still reads main, data and pending through the iterator.
  m_opening.erase(at);
}

void RegionCollections::unlist(Collection* collection) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto at = findOpening(collection);
    if (at == m_opening.end())
      return;
    // The name is copied out so that removeName can run after m_mutex is released. Switches still
    // pending go with the entry and are not applied.
    name = at->data->m_regionName;
    m_opening.erase(at);
  }
  removeName(name);
}

std::unique_ptr<RegionCollections::Collection> RegionCollections::remove(Collection* collection,
                                                                         ConnectionData*& data) {
  // Reset first, so that a caller whose collection is not found gets null and not whatever the
  // pointer held before.
  data = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto at = std::find(m_regions.begin(), m_regions.end(), collection);
    if (at == m_regions.end())
      return nullptr;
    // Computed before the erase, which invalidates the iterator. With regions A, B, C and B
    // removed, index is 1 and both vectors close up to A, C, still in step.
    const auto index = at - m_regions.begin();
    data = m_regionData[static_cast<std::size_t>(index)];
    m_regions.erase(at);
    m_regionData.erase(m_regionData.begin() + index);
  }
  // data can still be read: it belongs to the collection's protocol, and the collection is
  // destroyed at the earliest by whoever receives the returned pointer.
  removeName(data->m_regionName);
  return std::unique_ptr<Collection>(collection);
}

std::vector<RegionCollections::Collection*> RegionCollections::regions() const {
  // The caller gets a copy of the list and can walk it without the lock. The pointers in it are
  // good only until the collection is removed or taken and then destroyed.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_regions;
}

std::vector<std::pair<RegionCollections::Collection*, RegionCollections::ConnectionData*>>
RegionCollections::regionEntries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::pair<Collection*, ConnectionData*>> entries;
  for (std::size_t i = 0; i < m_regions.size(); ++i)
    entries.emplace_back(m_regions[i], m_regionData[i]);
  return entries;
}

bool RegionCollections::knowsRegion(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

void RegionCollections::addName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  m_names.push_back(name);
}

void RegionCollections::removeName(const std::string& name) {
  // One entry: two collections of one name each count.
  std::lock_guard<std::mutex> lock(m_namesMutex);
  // With the names A, A, B, removing A leaves A, B, so knowsRegion still answers true for the
  // collection that remains.
  auto at = std::find(m_names.begin(), m_names.end(), name);
  if (at != m_names.end())
    m_names.erase(at);
}

// ---- switches ----

void RegionCollections::applyEverywhere(const Switch& change) {
  // The caller holds m_mutex. The switch is copied into each pending list and may run long after
  // the caller has returned, so it must capture by value; a reference to a local would dangle by
  // then.
  if (m_main)
    change(*m_main);
  for (Collection* collection : m_regions)
    change(*collection);
  for (Opening& opening : m_opening)
    opening.pending.push_back(change);
}

void RegionCollections::allowConnections(bool allowed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  LOG_INFO(10, "ConnectionsAllowed changed to " << allowed);
  applyEverywhere([allowed](Collection& collection) { collection.allowConnections(allowed); });
}

void RegionCollections::allowStreaming(bool allowed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  applyEverywhere([allowed](Collection& collection) { collection.allowStreaming(allowed); });
}

// Only switches: the connection itself is made by the next request, and a
// server that takes none leads to the protocol's reconnects.
bool RegionCollections::startNetworkStreaming() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A main collection still opening counts as there.
  bool all = m_main != nullptr || std::any_of(m_opening.begin(), m_opening.end(),
                                              [](const Opening& opening) { return opening.main; });
  // The call stands to the left of && on purpose: the other way round, one false would
  // short-circuit and leave the remaining collections unstarted. If the main collection answers
  // false and two regions true, all three were asked and the result is false.
  if (m_main)
    all = m_main->startNetworkStreaming() && all;
  for (Collection* collection : m_regions)
    all = collection->startNetworkStreaming() && all;
  // applyEverywhere is no help here, as the answers of the published collections are needed. What
  // a queued start answers is dropped, because the result has been returned long before.
  for (Opening& opening : m_opening)
    opening.pending.push_back([](Collection& collection) { collection.startNetworkStreaming(); });
  return all;
}

void RegionCollections::stopNetworkStreaming() {
  std::lock_guard<std::mutex> lock(m_mutex);
  applyEverywhere([](Collection& collection) { collection.stopNetworkStreaming(); });
}

void RegionCollections::interruptConnections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The protocol is made to be interrupted from another thread, so opening
  // collections are reached at once: that is what ends a hanging open.
  std::vector<Collection*> all = m_regions;
  // May be null, for instance while the main collection is still opening. The loop below passes
  // over null and over collections without a protocol.
  all.push_back(m_main);
  for (const Opening& opening : m_opening)
    all.push_back(opening.collection);
  for (Collection* collection : all)
    if (collection && collection->getClientProtocol())
      collection->getClientProtocol()->interruptSendReceive();
}

void RegionCollections::shutdown() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An opening collection's protocol may be starting its threads: it is
  // only interrupted now, and its session ends when it is published.
  for (const Opening& opening : m_opening)
    if (opening.collection->getClientProtocol())
      opening.collection->getClientProtocol()->interruptSendReceive();
  // The protocol is looked up when the switch runs, which for an opening collection is inside
  // publish, after the switches queued before it.
  applyEverywhere([](Collection& collection) {
    if (collection.getClientProtocol())
      collection.getClientProtocol()->shutdown();
  });
}

void RegionCollections::disconnectMain() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Reaches the published main collection only; one that is still opening is left to
  // interruptConnections or shutdown.
  if (m_main && m_main->getClientProtocol())
    m_main->getClientProtocol()->disconnect();
}

// ---- the end ----

RegionCollections::Taken RegionCollections::takeAll() {
  Taken taken;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    taken.main = m_main;
    taken.mainData = m_mainData;
    taken.regions.swap(m_regions);
    // The names are copied under the lock, while the settings are still listed, and removed after
    // it is released. Names of opening regions stay known, since their entries stay in m_opening.
    for (const ConnectionData* data : m_regionData)
      names.push_back(data->m_regionName);
    m_main = nullptr;
    m_mainData = nullptr;
    m_regionData.clear();
  }
  for (const std::string& name : names)
    removeName(name);
  return taken;
}

void RegionCollections::destroy(Collection* collection, bool keepLODMeshDataset) {
  if (!collection)
    return;
  // The datasets may hold the collection's protocol: they go first, while
  // the listener and its disk cache still exist.
  delete collection->getTerrainDataset();
  if (!keepLODMeshDataset)
    delete collection->getLODMeshDataset();
  delete collection;
}

void RegionCollections::destroyMainData(Collection* collection, ConnectionData* data) {
  // To be called before destroy, while the collection can still be asked. A null collection counts
  // as one without a protocol, and deleting null settings does nothing, so a pair of nulls is
  // fine.
  if (!collection || !collection->getClientProtocol())
    delete data;
}
