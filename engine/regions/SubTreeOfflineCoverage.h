#pragma once
// The offline coverage service over sub-tree dataset files: coverages listed
// by one or more index files, installed in one of several storage folders,
// downloaded file by file through the HTTP transfer service with CRC-32
// checks, and handed to the renderer as offline sub-trees of their region.
//
// On disk a coverage lives in the folder named by its identifier inside a
// storage folder, with its files and a ".status" file written once every
// file has been verified. A usable installation (up to date, or an update
// available) is never touched by the download of its replacement: that goes
// into "<storage>/.download/<id>" and takes the installation's place only
// once every file has been verified. Other downloads go straight into the
// coverage's folder and continue the files already there.
//
// Threads: one recursive mutex guards all data; every public operation and
// every transfer handler holds it. Transfer handlers run on the transfer
// thread (or at once, inside the operation that connects them). The renderer
// is called with the frame lock taken (beginSynchronization), after the
// coverage mutex: nothing may call or destroy this service while holding
// the frame lock. Handlers never reach a destroyed service: the destructor waits for
// running ones and turns later ones away.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/network/NetworkTransferHandle.h"
#include "engine/regions/OfflineCoverageAPI.h"

#include <boost/filesystem/path.hpp>
#include <boost/signals2/connection.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class AssetLoaderAPI;
class ConfigurationAPI;
class INIFile;
class InternationalizationAPI;
class KorvaneRendererAPI;
class NetworkAPI;

// Base URL of the coverage server: the index is "<base>/content.index", a
// coverage's files "<base>/<id>/<file>". Read for every URL built.
extern const ini_parameters::IniParameter<std::string> SETTING_SUBTREE_OFFLINE_COVERAGE_BASE_URL;

class SubTreeOfflineCoverage : public OfflineCoverageAPI {
public:
  struct Coverage {
    std::string name;
    std::string id;
    std::string associatedRegion;
    std::vector<std::string> files;
    std::vector<std::string> localFiles;  // found in its folder at the last check
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint32_t> crc32s;
    std::vector<std::shared_ptr<NetworkTransferHandle>> transfers;
    std::int32_t error = 0;
    std::vector<bool> fileDone;
    CoverageStatus status = CoverageNotInstalled;
    std::int32_t version = 0;
    std::string storageLocation;
    // The storage folder chosen for the running (or last) download, the
    // folder its files go to, and whether that is the staging folder beside
    // a usable installation.
    std::string downloadLocation;
    std::string downloadFolder;
    bool staged = false;
  };

  // Free bytes of the volume holding a folder; throws on a missing folder.
  using FreeSpaceProbe = std::function<std::uint64_t(const boost::filesystem::path&)>;

  SubTreeOfflineCoverage(std::shared_ptr<ConfigurationAPI> configuration,
                         std::shared_ptr<NetworkAPI> network,
                         std::shared_ptr<AssetLoaderAPI> assets,
                         std::shared_ptr<KorvaneRendererAPI> renderer,
                         std::shared_ptr<InternationalizationAPI> languages,
                         const std::vector<boost::filesystem::path>& storagePaths);
  ~SubTreeOfflineCoverage() override;
  SubTreeOfflineCoverage(const SubTreeOfflineCoverage&) = delete;
  SubTreeOfflineCoverage& operator=(const SubTreeOfflineCoverage&) = delete;

  void loadLocalIndex(std::string prefix) override;
  void requestIndex() override;
  CoverageStatus getIndexStatus() const override;
  unsigned getCoverageCount() const override;
  std::string getCoverageID(unsigned index) const override;
  unsigned getCoverageIndex(std::string id) const override;
  std::vector<unsigned> getCoverageIndicesForAssociatedRegion(std::string region) const override;
  std::string getCoverageName(std::string id) const override;
  std::string getCoverageName(unsigned index) const override;
  CoverageStatus getCoverageStatus(std::string id) const override;
  CoverageStatus getCoverageStatus(unsigned index) const override;
  int getCoverageError(std::string id) const override;
  int getCoverageError(unsigned index) const override;
  bool isCoverageAvailable(std::string id) const override;
  bool isCoverageAvailable(unsigned index) const override;
  std::string getAssociatedRegion(std::string id) const override;
  std::string getAssociatedRegion(unsigned index) const override;
  std::uint64_t getCoverageSize(std::string id) const override;
  std::uint64_t getCoverageSize(unsigned index) const override;
  std::uint64_t getCoverageBytesDownloaded(std::string id) const override;
  std::uint64_t getCoverageBytesDownloaded(unsigned index) const override;
  void downloadCoverage(std::string id) override;
  void downloadCoverage(unsigned index) override;
  void stopCoverageDownload(std::string id) override;
  void stopCoverageDownload(unsigned index) override;
  void enableCoverage(std::string id) override;
  void enableCoverage(unsigned index) override;
  void disableCoverage(std::string id) override;
  void disableCoverage(unsigned index) override;
  void removeCoverage(std::string id) override;
  void removeCoverage(unsigned index) override;
  bool isDownloadRunning() const override;
  using OfflineCoverageAPI::setCoverageDownloadPaths;
  void setCoverageDownloadPaths(const std::vector<boost::filesystem::path>& paths) override;
  std::vector<std::string> getCoverageFiles(unsigned index) override;

  // For tests and tools: a copy of a record, and the free-space source.
  Coverage getCoverage(unsigned index) const;
  void setFreeSpaceProbe(FreeSpaceProbe probe);
  const std::vector<boost::filesystem::path>& getStoragePaths() const { return m_storagePaths; }

  // The language-change slot.
  void onLanguageChange(const std::string& language);

private:
  struct HandlerGate;
  struct EnabledCoverage {
    std::string region;
    std::vector<std::string> paths;
  };

  // Index and state.
  void loadNamesConfiguration(const std::string& name);
  void selectLanguage(std::string language);
  void extractDisplayName(const Coverage& record);
  std::vector<Coverage> loadIniCoverage(const std::string& text);
  void processIndex(const std::string& text);
  void updateWithCoverages(const std::set<std::string>& ids, const std::string& indexName);
  void forgetCoverage(unsigned index);
  CoverageStatus checkCoverageState(const Coverage& record, const std::string& folder);
  std::string determineCoverageStorageLocation(Coverage& record, bool forDownload);
  std::string getIndexUrl() const;
  std::string baseUrl() const;
  void indexDownloadComplete(NetworkTransferHandle& handle);
  boost::filesystem::path getLocalCoverageFolder(const std::string& id, const std::string& folder) const;
  boost::filesystem::path getLocalCoverageDatasetFile(const std::string& id, const std::string& file,
                                                      const std::string& folder) const;
  std::vector<std::string> getLocalCoverageDatasetFiles(const Coverage& record,
                                                        const std::string& folder) const;
  boost::filesystem::path getLocalCoverageIndexFile() const;
  boost::filesystem::path stagingFolder(const std::string& id, const std::string& folder) const;
  // Deletes a coverage's folder, refusing anything but a plain name inside a
  // storage folder.
  void removeCoverageFolder(const boost::filesystem::path& folder) const;

  // Downloads.
  void downloadCoverage(Coverage& record, unsigned index);
  std::vector<std::string> cleanupLocalCoverageDatasetFiles(const Coverage& record,
                                                            const boost::filesystem::path& folder);
  std::string getDatasetUrl(unsigned index, const std::string& file) const;
  void queueFile(unsigned index, unsigned file);
  void datasetDownloadComplete(NetworkTransferHandle& handle, unsigned index, unsigned file);
  void datasetDownloadError(NetworkTransferHandle& handle, unsigned index);
  bool isCurrentTransfer(const NetworkTransferHandle& handle, unsigned index, unsigned file) const;
  bool hasCorrectCRC32Hash(unsigned index, unsigned file, unsigned& delivered);
  void finishDownload(unsigned index);
  void failDownload(unsigned index, std::int32_t error);
  std::uint64_t getCoverageBytesDownloaded(const Coverage& record, const std::string& folder) const;
  // Size on disk of the record's files present in a folder.
  std::uint64_t bytesPresent(const Coverage& record, const boost::filesystem::path& folder) const;
  std::uint64_t freeSpace(const boost::filesystem::path& folder) const;
  void notifyAddCoverage(unsigned index);
  void notifyRemoveCoverage(unsigned index);
  std::vector<std::string> getLocalCoverageForDiskCache(unsigned index) const;
  // Wraps a handler so that it runs only while the service lives, and keeps
  // its failures on this side of the transfer service.
  NetworkTransferHandle::Slot guarded(std::function<void(NetworkTransferHandle&)> handler);
  bool validIndex(unsigned index) const;

  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<NetworkAPI> m_network;
  std::shared_ptr<AssetLoaderAPI> m_assets;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
  std::shared_ptr<InternationalizationAPI> m_languages;

  boost::filesystem::path m_defaultStoragePath;
  std::vector<boost::filesystem::path> m_storagePaths;
  std::vector<boost::filesystem::path> m_downloadPaths;
  mutable std::recursive_mutex m_mutex;
  boost::signals2::scoped_connection m_languageConnection;
  std::string m_defaultLanguage;
  std::string m_language;
  std::shared_ptr<NetworkTransferHandle> m_indexTransfer;
  // The handle says it succeeded before its completion slot has read the
  // index: up to date only once that slot has run.
  bool m_indexTransferRead = false;
  std::vector<Coverage> m_coverages;
  std::vector<std::vector<std::uint32_t>> m_wrongCrc32s;
  std::map<std::string, EnabledCoverage> m_enabledCoverages;
  std::unique_ptr<INIFile> m_names;
  std::map<std::string, std::string> m_displayNames;
  std::string m_indexFileName;
  std::map<std::string, std::set<std::string>> m_indexFilesOfCoverage;
  std::map<std::string, std::set<std::string>> m_coveragesOfIndexFile;
  std::map<std::string, unsigned> m_coverageIndices;
  std::map<std::string, std::set<unsigned>> m_regionCoverages;
  FreeSpaceProbe m_freeSpace;
  std::shared_ptr<HandlerGate> m_gate;
};

class SubTreeOfflineCoverageProvider : public SubsystemAPIProvider<OfflineCoverageAPI> {
public:
  SubTreeOfflineCoverageProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                         std::shared_ptr<OfflineCoverageAPI>& out) override;
};
