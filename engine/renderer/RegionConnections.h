#pragma once
// The renderer's streamed collections at work: the main collection made and
// opened from the configuration, a region's collection connected, opened and
// shown in the terrain stage (and taken out again), local dataset files,
// offline sub-trees, texture channels and the sky's style. The region
// service and the offline coverage service reach the renderer here.
//
// Locks: as the renderer's (RenderStageKorvaneRenderer.h). The collections'
// own lock is never held while a collection opens; the frame lock is taken
// around each change of the terrain stage, except in the offline sub-tree
// calls, whose callers hold it already.

#include "engine/interfaces/OfflineSubTreeAPI.h"
#include "engine/regions/RegionConnectionSink.h"
#include "engine/renderer/RegionCollections.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

class ConfigurationAPI;
class DisplayInformationAPI;
class FrameMutex;
class INIFile;
class RendererStageSet;
struct ProxyInformation;

class RegionConnections : public RegionConnectionSink, public OfflineSubTreeAPI {
public:
  // The stages are read under the frame lock; requestRedraw asks the view
  // for a frame.
  RegionConnections(std::shared_ptr<DisplayInformationAPI> display, std::shared_ptr<ConfigurationAPI> configuration,
                    RendererStageSet& stages, FrameMutex& frameMutex, std::function<void()> requestRedraw);
  RegionConnections(const RegionConnections&) = delete;
  RegionConnections& operator=(const RegionConnections&) = delete;

  RegionCollections& collections() { return m_collections; }
  const RegionCollections& collections() const { return m_collections; }
  // The dataset's own region, known to offline sub-trees besides the
  // regions' collections. Set once at the start.
  void setDefaultRegionName(const std::string& name) { m_defaultRegionName = name; }

  // ---- the region sink, as the dynamic regions service calls it ----
  bool selectTextureChannel(const std::string& region, const std::string& channel) override;
  // The sky box's style from the next frame on; false without a sky box.
  bool changeSkyStyle(const std::string& style) override;
  // Keeps the collection until disableConnection (or the renderer's end)
  // when it answers true.
  bool enableConnection(std::unique_ptr<korvaneNet::NetworkCollectionManager> collection,
                        std::unique_ptr<korvaneNet::ClientConnectionData> data) override;
  // The collection leaves the renderer's lists and is destroyed.
  void disableConnection(korvaneNet::NetworkCollectionManager* collection, const std::string& parentRegion) override;

  // ---- OfflineSubTreeAPI: callers hold the frame lock ----
  bool addOfflineSubTree(const std::string& region, const std::string& file, float priority, bool,
                         bool) override;
  bool removeOfflineSubTree(const std::string& region, const std::string& file) override;

  // ---- network ----
  // The main collection's settings from the configuration; (null, null)
  // for a configuration without keys.
  std::pair<korvaneNet::NetworkCollectionManager*, korvaneNet::ClientConnectionData*>
  initializeDataset(const INIFile& configuration);
  // Makes and opens the main collection; whether every collection opened.
  bool initializeNetwork(const INIFile& configuration);
  // What the start's initializeNetwork answered.
  bool isNetworkOpened() const { return m_networkOpened; }
  bool connect();
  bool connectViaProxy(const ProxyInformation& proxy);
  bool connectViaProxy(const ProxyInformation& proxy, korvaneNet::NetworkCollectionManager* collection,
                       korvaneNet::ClientConnectionData* data, bool onlySyncOncePerDay);
  // Connects and opens a region's collection into the terrain stage.
  bool open(korvaneNet::NetworkCollectionManager* collection, korvaneNet::ClientConnectionData* data);
  void openLocal(korvaneNet::ClientConnectionData* data);

private:
  INIFile& settings() const;
  // open in two steps: the connection, quick and before the collection is
  // listed, then the open with the datasets, slow and outside every lock
  // but the frame lock around the terrain stage.
  void connectRegion(korvaneNet::NetworkCollectionManager* collection, korvaneNet::ClientConnectionData* data);
  bool openConnected(korvaneNet::NetworkCollectionManager* collection, korvaneNet::ClientConnectionData* data);

  std::shared_ptr<ConfigurationAPI> m_configuration;
  RendererStageSet& m_stages;
  FrameMutex& m_frameMutex;
  std::function<void()> m_requestRedraw;
  RegionCollections m_collections;
  std::string m_defaultRegionName;
  bool m_networkOpened = false;
};
