#pragma once
// The renderer's streamed collections: the main collection of the dataset,
// made from the configuration's network keys, and the collections of the
// active regions, each with its connection settings.
//
// Threads: any. m_mutex guards the lists; under it only quick work is done
// on listed collections (their switches, interrupts, disconnects, the
// protocols' shutdown). A collection's open, with its sync of persistent
// files, runs outside it, so that a slow server holds up no other caller:
// while it opens the collection is listed as opening, interrupts reach its
// protocol at once, and the switches that arrive (a shutdown too) are kept
// and applied in order when it is published. m_namesMutex guards the
// names of listed regions alone and is taken under nothing but itself, so
// that a caller holding the renderer's frame lock may ask for them. Nothing
// here takes the frame lock: the renderer takes it after m_mutex or alone.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ConfigurationAPI;
class DisplayInformationAPI;
class INIFile;
struct ProxyInformation;
namespace korvaneNet {
class ClientConnectionData;
class NetworkCollectionManager;
}

class RegionCollections {
public:
  using Collection = korvaneNet::NetworkCollectionManager;
  using ConnectionData = korvaneNet::ClientConnectionData;

  RegionCollections(std::shared_ptr<DisplayInformationAPI> display, std::shared_ptr<ConfigurationAPI> configuration);
  // Destroys what is still listed; takeAll first where the order matters.
  ~RegionCollections();
  RegionCollections(const RegionCollections&) = delete;
  RegionCollections& operator=(const RegionCollections&) = delete;

  // ---- the main collection ----
  // Its settings from the configuration; (null, null) for a configuration
  // without keys. Both are the caller's.
  std::pair<Collection*, ConnectionData*> makeMain(const INIFile& configuration) const;
  // Makes, connects and opens the main collection (again while the server
  // asks for a retry) and keeps it, opened or not; whether it opened.
  bool openMain(const INIFile& configuration, bool onlySyncOncePerDay);
  Collection* main() const;
  ConnectionData* mainData() const;

  // ---- connecting and opening ----
  // Connects every listed collection anew, through the proxy when it is on.
  // The settings give each connection's disk cache its limits and must
  // outlive the connections.
  bool connectAll(const ProxyInformation& proxy, bool onlySyncOncePerDay, const INIFile& settings);
  static bool connectViaProxy(const ProxyInformation& proxy, Collection* collection, ConnectionData* data,
                              bool onlySyncOncePerDay, const INIFile& settings);
  // Opens the collection, again while a ConnectionError asks for a retry;
  // false on any failure. Takes no lock.
  static bool openWithRetries(Collection& collection);

  // ---- region collections ----
  // Lists a connected collection as opening: interrupts reach it and its
  // region is known. The caller opens it and settles it with publish or
  // unlist; it stays the caller's until published.
  void beginOpening(Collection* collection, ConnectionData* data);
  // An opening collection joins the regions (owned from now on), with the
  // switches that came while it opened.
  void publish(Collection* collection);
  // An opening collection leaves the lists, switches and all.
  void unlist(Collection* collection);
  // A region collection leaves the lists and is the caller's again; null
  // when it is not a region collection. data is its settings.
  std::unique_ptr<Collection> remove(Collection* collection, ConnectionData*& data);
  std::vector<Collection*> regions() const;
  std::vector<std::pair<Collection*, ConnectionData*>> regionEntries() const;
  // Whether a region collection of that name is listed, opening or not.
  bool knowsRegion(const std::string& name) const;

  // ---- switches, for every listed collection ----
  void allowConnections(bool allowed);
  void allowStreaming(bool allowed);
  // Whether every collection started; one still opening counts as started
  // and starts when it is published. False without a main collection.
  bool startNetworkStreaming();
  void stopNetworkStreaming();
  void interruptConnections();
  // Ends every session; an opening one is interrupted now and ends when
  // it is published.
  void shutdown();
  void disconnectMain();

  // ---- the end ----
  struct Taken {
    Collection* main = nullptr;
    ConnectionData* mainData = nullptr;
    std::vector<Collection*> regions;
  };
  // Everything leaves the lists and is the caller's.
  Taken takeAll();
  // The collection's datasets (the LOD-mesh one unless kept), then the
  // collection: the datasets may hold its protocol.
  static void destroy(Collection* collection, bool keepLODMeshDataset);
  // The main collection's protocol owns its settings; settings that never
  // reached a protocol are the holder's.
  static void destroyMainData(Collection* collection, ConnectionData* data);

private:
  using Switch = std::function<void(Collection&)>;
  struct Opening {
    Collection* collection;
    ConnectionData* data;
    bool main;
    std::vector<Switch> pending;
  };
  // Runs the switch on every listed collection, later on opening ones.
  void applyEverywhere(const Switch& change);
  std::vector<Opening>::iterator findOpening(Collection* collection);
  void addName(const std::string& name);
  void removeName(const std::string& name);

  std::shared_ptr<DisplayInformationAPI> m_display;
  std::shared_ptr<ConfigurationAPI> m_configuration;

  mutable std::mutex m_mutex;
  Collection* m_main = nullptr;
  ConnectionData* m_mainData = nullptr;
  // Owned, each until remove or takeAll; the settings beside them belong
  // to the collections' protocols.
  std::vector<Collection*> m_regions;
  std::vector<ConnectionData*> m_regionData;
  std::vector<Opening> m_opening;

  mutable std::mutex m_namesMutex;
  std::vector<std::string> m_names;
};
