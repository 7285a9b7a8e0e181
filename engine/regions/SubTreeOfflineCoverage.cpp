/*
 * Keeps a table of downloadable coverages in step with index files and with what is installed on
 * disk. An index text is parsed into records; coverages that no index lists any more are dropped,
 * the others added or replaced in place. Records are addressed by position, so the parallel list
 * and the maps from identifier and region to position must change together under the one recursive
 * mutex. A coverage's status comes from comparing the status file in its folder with its index
 * entry, and also decides which storage folder is used. Transfer and language slots pass a gate
 * that the destructor closes first.
 */
#include "engine/regions/SubTreeOfflineCoverage.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/NetworkAPI.h"
#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/regions/CoverageIndex.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

const ini_parameters::IniParameter<std::string> SETTING_SUBTREE_OFFLINE_COVERAGE_BASE_URL(
    "SUBTREE_OFFLINE_COVERAGE/BASE_URL", "http://127.0.0.1/default-coverage");

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Reads an asset into a string; false when the loader has none.
bool readAsset(const AssetLoaderAPI& assets, const std::string& name, std::string& text) {
  char* data = nullptr;
  unsigned size = 0;
  if (!assets.loadAsset(name, data, size))
    return false;
  std::unique_ptr<char[]> owned(data);
  text.assign(data ? data : "", size);
  return true;
}

} // namespace

// Turns transfer handlers away once the service is going, and lets its
// destructor wait for the ones already running.
struct SubTreeOfflineCoverage::HandlerGate {
  // Separate from the service's mutex, so that close() can wait without holding the lock a running
  // handler needs to finish.
  std::mutex mutex;
  std::condition_variable idle;
  bool open = true;
  int running = 0;

  // Checks and counts under one lock: a handler is either refused or already counted when close()
  // looks at running, with no gap between.
  bool enter() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!open)
      return false;
    ++running;
    return true;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0)
      idle.notify_all();
  }
  void close() {
    // The wait releases the mutex while it sleeps, otherwise leave() could not lower the count. A
    // handler must not get here itself: it would wait for its own count to drop.
    std::unique_lock<std::mutex> lock(mutex);
    open = false;
    idle.wait(lock, [this] { return running == 0; });
  }
};

NetworkTransferHandle::Slot
SubTreeOfflineCoverage::guarded(std::function<void(NetworkTransferHandle&)> handler) {
  // The lambda holds its own reference to the gate, so a slot called after the service is gone
  // still finds it, sees it closed and returns before the handler touches the service.
  std::shared_ptr<HandlerGate> gate = m_gate;
  return [gate, handler](NetworkTransferHandle& handle) {
    if (!gate->enter())
      return;
    // Nothing may leave a handler into the transfer service's thread.
    try {
      handler(handle);
    } catch (const std::exception& e) {
      LOG_ERROR("Offline coverage transfer handler failed: " << e.what());
    } catch (...) {
      LOG_ERROR("Offline coverage transfer handler failed: Unknown exception occured.");
    }
    // Reached after a caught exception too. Without it running would stay above 0 and the
    // destructor would wait forever.
    gate->leave();
  };
}

SubTreeOfflineCoverage::SubTreeOfflineCoverage(std::shared_ptr<ConfigurationAPI> configuration,
                                               std::shared_ptr<NetworkAPI> network,
                                               std::shared_ptr<AssetLoaderAPI> assets,
                                               std::shared_ptr<KorvaneRendererAPI> renderer,
                                               std::shared_ptr<InternationalizationAPI> languages,
                                               const std::vector<fs::path>& storagePaths)
    : m_configuration(std::move(configuration)), m_network(std::move(network)),
      m_assets(std::move(assets)), m_renderer(std::move(renderer)),
      m_languages(std::move(languages)), m_storagePaths(storagePaths),
      m_downloadPaths(storagePaths), m_names(std::make_unique<INIFile>()),
      m_freeSpace([](const fs::path& folder) { return fs::space(folder).free; }),
      m_gate(std::make_shared<HandlerGate>()) {
  if (!m_configuration || !m_network || !m_assets || !m_languages)
    throw std::runtime_error("SubTreeOfflineCoverage: a required service is missing");

  m_defaultStoragePath = m_configuration->getPaths().getPersistentDatasetPath() / "coverage";
  const bool listed = std::any_of(m_storagePaths.begin(), m_storagePaths.end(),
                                  [&](const fs::path& p) { return p == m_defaultStoragePath; });
  // Adding the default folder where it is not listed means neither list starts out empty, which
  // the uses of front() on m_storagePaths rely on.
  if (!listed) {
    m_storagePaths.push_back(m_defaultStoragePath);
    m_downloadPaths.push_back(m_defaultStoragePath);
  }

  // Names stored while this index loads are provisional, because neither the names file nor a
  // language is set yet; selectLanguage at the end clears them and builds them again.
  loadLocalIndex("");
  loadNamesConfiguration("coverage/names.ini");
  m_defaultLanguage = upper(m_languages->getDefaultLanguageID());
  m_language.clear();
  std::shared_ptr<HandlerGate> gate = m_gate;
  m_languageConnection = m_languages->connectLanguageChangeSlot([this, gate](const std::string& language) {
    if (!gate->enter())
      return;
    onLanguageChange(language);
    gate->leave();
  });
  selectLanguage(upper(m_languages->getCurrentLanguageID()));
}

SubTreeOfflineCoverage::~SubTreeOfflineCoverage() {
  // Must come before the lock below: a running handler needs m_mutex to finish, so waiting for it
  // with the mutex held would deadlock.
  m_gate->close();
  m_languageConnection.disconnect();
  // Queued transfers would otherwise still write into the coverage folders.
  Lock lock(m_mutex);
  for (Coverage& record : m_coverages)
    for (auto& transfer : record.transfers)
      if (transfer)
        transfer->cancelTransfer();
  if (m_indexTransfer)
    m_indexTransfer->cancelTransfer();
}

// ---------------------------------------------------------------- languages

void SubTreeOfflineCoverage::loadNamesConfiguration(const std::string& name) {
  std::string text;
  if (!readAsset(*m_assets, name, text))
    return;
  std::istringstream in(text);
  m_names->loadINI(in);
}

void SubTreeOfflineCoverage::onLanguageChange(const std::string& language) { selectLanguage(language); }

// Language codes are compared and looked up in upper case, so "de" and "DE" select the same names
// and a repeated notification ends at the comparison.
void SubTreeOfflineCoverage::selectLanguage(std::string language) {
  Lock lock(m_mutex);
  language = upper(std::move(language));
  if (language == m_language)
    return;
  m_language = language;
  m_displayNames.clear();
  for (const Coverage& record : m_coverages)
    extractDisplayName(record);
}

void SubTreeOfflineCoverage::extractDisplayName(const Coverage& record) {
  // For a record named "lake" with current language DE and default EN, "lake_DE" is tried first,
  // then "lake_EN", then the empty string. When both languages are equal the second lookup would
  // only repeat the first and is skipped.
  const std::string fallback =
      m_language == m_defaultLanguage
          ? std::string()
          : m_names->getString(record.name + "_" + m_defaultLanguage, std::string());
  m_displayNames[record.name] = m_names->getString(record.name + "_" + m_language, fallback);
}

// ------------------------------------------------------------------- index

void SubTreeOfflineCoverage::loadLocalIndex(std::string prefix) {
  Lock lock(m_mutex);
  const std::string indexName = prefix + "content.index";
  if (!coverage::isPlainName(indexName)) {
    LOG_ERROR("Coverage index name refused: " << indexName);
    return;
  }
  m_indexFileName = indexName;
  std::string text;
  if (readAsset(*m_assets, (m_defaultStoragePath / m_indexFileName).string(), text)) {
    processIndex(text);
    if (prefix.empty() && m_renderer) {
      // Only the unprefixed index switches a coverage on by itself, and only the first one whose
      // region matches the renderer's default.
      const std::string region = m_renderer->getDefaultRegionName();
      for (unsigned i = 0; i < m_coverages.size(); ++i) {
        if (m_coverages[i].associatedRegion == region) {
          enableCoverage(i);
          break;
        }
      }
    }
  } else {
    // An absent index counts as an empty one: coverages listed by this index alone are forgotten.
    updateWithCoverages({}, m_indexFileName);
  }
}

std::vector<SubTreeOfflineCoverage::Coverage> SubTreeOfflineCoverage::loadIniCoverage(const std::string& text) {
  const coverage::IndexContents contents = coverage::readCoverageIndex(text);
  for (const std::string& id : contents.refused)
    LOG_ERROR("Coverage index " << m_indexFileName << ": refused the entry of a coverage whose"
              " identifier or file names are not plain names (" << id.size() << " bytes)");
  std::vector<Coverage> records;
  records.reserve(contents.entries.size());
  for (const coverage::IndexEntry& entry : contents.entries) {
    Coverage record;
    record.name = entry.name;
    record.id = entry.id;
    record.associatedRegion = entry.associatedRegion;
    record.files = entry.files;
    record.sizes = entry.sizes;
    record.crc32s = entry.crc32s;
    record.status = CoverageNotInstalled;
    record.error = 0;
    record.version = entry.version;
    // The location must be set first: the empty folder argument on the next line makes the file
    // listing use record.storageLocation.
    record.storageLocation = determineCoverageStorageLocation(record, false);
    record.localFiles = getLocalCoverageDatasetFiles(record, "");
    records.push_back(std::move(record));
  }
  return records;
}

// Runs with m_mutex held by its callers. Removal comes before the merge because forgetCoverage
// renumbers the records, so the positions looked up in the loop are the final ones.
void SubTreeOfflineCoverage::processIndex(const std::string& text) {
  std::vector<Coverage> records = loadIniCoverage(text);
  std::set<std::string> ids;
  for (const Coverage& record : records)
    ids.insert(record.id);
  updateWithCoverages(ids, m_indexFileName);

  for (Coverage& record : records) {
    record.status = checkCoverageState(record, "");
    const auto known = m_coverageIndices.find(record.id);
    if (known == m_coverageIndices.end()) {
      const unsigned n = static_cast<unsigned>(m_coverages.size());
      m_coverages.push_back(record);
      // m_wrongCrc32s runs parallel to m_coverages, with one slot per file, and so grows with it.
      m_wrongCrc32s.emplace_back(record.files.size(), 0u);
      m_coverageIndices[record.id] = n;
      m_regionCoverages[record.associatedRegion].insert(n);
      extractDisplayName(record);
      continue;
    }
    const unsigned i = known->second;
    const CoverageStatus old = m_coverages[i].status;
    // A failed download counts too, so a new index gives it another try. It is stopped before the
    // record is replaced, since the record holds the transfer handles, and started again only once
    // the new file list is in place.
    const bool restart = old == CoverageDownloading || old == CoverageDownloadFailed;
    if (restart)
      stopCoverageDownload(i);
    if (record.status == CoverageOutdated)
      disableCoverage(i);
    m_coverages[i] = record;
    m_wrongCrc32s[i].assign(record.files.size(), 0u);
    if (restart)
      downloadCoverage(i);
  }
}

// Keeps two maps that mirror each other: index file to coverages and coverage to index files. A
// coverage listed by "content.index" and "north_content.index" survives losing one of them and is
// forgotten only when its set of index files is empty.
void SubTreeOfflineCoverage::updateWithCoverages(const std::set<std::string>& ids,
                                                 const std::string& indexName) {
  const auto entry = m_coveragesOfIndexFile.find(indexName);
  if (entry == m_coveragesOfIndexFile.end()) {
    for (const std::string& id : ids) {
      m_indexFilesOfCoverage[id].insert(indexName);
      m_coveragesOfIndexFile[indexName].insert(id);
    }
    return;
  }
  const std::set<std::string> old = entry->second;
  for (const std::string& id : ids)
    if (!old.count(id))
      m_indexFilesOfCoverage[id].insert(indexName);
  for (const std::string& id : old) {
    if (ids.count(id))
      continue;
    auto files = m_indexFilesOfCoverage.find(id);
    if (files == m_indexFilesOfCoverage.end())
      continue;
    files->second.erase(indexName);
    if (files->second.empty()) {
      forgetCoverage(getCoverageIndex(id));
      m_indexFilesOfCoverage.erase(id);
    }
  }
  if (!ids.empty())
    m_coveragesOfIndexFile[indexName] = ids;
  else
    m_coveragesOfIndexFile.erase(indexName);
}

void SubTreeOfflineCoverage::forgetCoverage(unsigned a) {
  Lock lock(m_mutex);
  if (!validIndex(a))
    return;
  stopCoverageDownload(a);
  disableCoverage(a);
  // Handlers carry their coverage's index: downloads behind the removed
  // record are stopped and started again under their new index.
  std::vector<unsigned> restart;
  // Positions behind a shift down by one. With a = 1, a download at 3 is noted as 2, the position
  // it will have after the erase.
  for (unsigned d = a + 1; d < m_coverages.size(); ++d) {
    if (m_coverages[d].status == CoverageDownloading) {
      restart.push_back(d - 1);
      stopCoverageDownload(d);
    }
  }
  // The reference dies with the erase from m_coverages below, so its identifier and region are
  // used before that.
  const Coverage& record = m_coverages[a];
  m_coverageIndices.erase(record.id);
  const auto region = m_regionCoverages.find(record.associatedRegion);
  if (region != m_regionCoverages.end()) {
    region->second.erase(a);
    if (region->second.empty())
      m_regionCoverages.erase(region);
  }
  m_wrongCrc32s.erase(m_wrongCrc32s.begin() + a);
  m_coverages.erase(m_coverages.begin() + a);
  for (unsigned i = a; i < m_coverages.size(); ++i)
    m_coverageIndices[m_coverages[i].id] = i;
  for (auto& entry : m_regionCoverages) {
    // Set elements cannot be changed in place, so a new set is built. With a = 1, {0, 2, 3}
    // becomes {0, 1, 2}.
    std::set<unsigned> renumbered;
    for (const unsigned i : entry.second)
      renumbered.insert(i > a ? i - 1 : i);
    entry.second.swap(renumbered);
  }
  // Only now do the lists and maps agree again, so new handlers get the right positions.
  for (const unsigned i : restart)
    downloadCoverage(i);
}

// Judges one folder by its status file. Files the status names must be present, else the coverage
// is not installed; a full match with the index is up to date; a mismatch is split by version.
// Building the status path also creates the coverage's folder, so even a plain check can leave an
// empty folder behind.
OfflineCoverageAPI::CoverageStatus SubTreeOfflineCoverage::checkCoverageState(const Coverage& record,
                                                                              const std::string& folderOrEmpty) {
  const std::string& folder = folderOrEmpty.empty() ? record.storageLocation : folderOrEmpty;
  const fs::path statusFile = getLocalCoverageDatasetFile(record.id, ".status", folder);
  if (!fs::exists(statusFile))
    return CoverageNotInstalled;
  std::string text;
  if (!readAsset(*m_assets, statusFile.string(), text) || text.empty())
    return CoverageOutdated;
  INIFile status;
  std::istringstream in(text);
  status.loadINI(in);
  std::vector<std::string> files = status.getGroup<std::string>("File");
  std::vector<std::uint64_t> sizes = status.getGroup<std::uint64_t>("Size");
  std::vector<std::uint32_t> crcs = status.getGroup<std::uint32_t>("CRC32");
  if (sizes.size() < files.size())
    sizes.resize(files.size(), 0);
  if (crcs.size() < files.size())
    crcs.resize(files.size(), 0);

  // std::includes needs both ranges sorted. Extra files in the folder do not matter, only ones
  // missing from it.
  std::vector<std::string> local = getLocalCoverageDatasetFiles(record, folder);
  std::sort(local.begin(), local.end());
  std::sort(files.begin(), files.end());
  if (!std::includes(local.begin(), local.end(), files.begin(), files.end()))
    return CoverageNotInstalled;

  std::vector<std::string> expectedFiles = record.files;
  std::vector<std::uint64_t> expectedSizes = record.sizes;
  std::vector<std::uint32_t> expectedCrcs = record.crc32s;
  std::sort(expectedFiles.begin(), expectedFiles.end());
  std::sort(expectedSizes.begin(), expectedSizes.end());
  std::sort(expectedCrcs.begin(), expectedCrcs.end());
  std::sort(sizes.begin(), sizes.end());
  std::sort(crcs.begin(), crcs.end());
  if (files == expectedFiles && sizes == expectedSizes && crcs == expectedCrcs)
    return CoverageUpToDate;
  if (record.version == 0)
    return CoverageOutdated;
  // The same version with different contents is still usable. Index version 3 against status
  // version 3 with a changed checksum gives an available update; status version 2 gives outdated.
  return status.getInt("Version", 0, INT_MIN, INT_MAX) == record.version ? CoverageUpdateAvailable
                                                                          : CoverageOutdated;
}

// Without forDownload it looks for the best existing installation; with it, it picks the folder
// with the most room and may clear copies elsewhere. For a download record.staged must already be
// set, since it decides which bytes count as present and whether other copies may go.
std::string SubTreeOfflineCoverage::determineCoverageStorageLocation(Coverage& record, bool forDownload) {
  if (!forDownload) {
    std::string chosen;
    CoverageStatus best = CoverageNotInstalled;
    bool first = true;
    for (const fs::path& folder : m_storagePaths) {
      const CoverageStatus state = checkCoverageState(record, folder.string());
      LOG_ERROR("Coverage " << record.id << " in " << folder.string() << " has status "
                            << static_cast<int>(state));
      // A lower enumerator value wins and a tie keeps the earlier folder. The first flag makes
      // sure a folder is chosen even when no state is below the starting value.
      if (first || state < best) {
        chosen = folder.string();
        best = state;
        first = false;
      }
      if (state == CoverageUpToDate)
        break;
    }
    LOG_ERROR("Coverage " << record.id << " found in " << chosen);
    return chosen;
  }

  // Bytes other downloads will still write, per folder.
  std::map<std::string, std::int64_t> pending;
  for (const Coverage& other : m_coverages) {
    if (other.id == record.id || other.status != CoverageDownloading)
      continue;
    // Unsigned subtraction would wrap if more bytes lie on disk than the index lists, hence the
    // comparison before it.
    const std::uint64_t total = coverage::totalSize(other.sizes);
    const std::uint64_t done = getCoverageBytesDownloaded(other, other.downloadLocation);
    if (total > done)
      pending[other.downloadLocation] +=
          static_cast<std::int64_t>(std::min<std::uint64_t>(total - done, INT64_MAX / 4));
  }
  // Capping each amount at a quarter of the signed range keeps free - total + present from
  // overflowing.
  const std::int64_t total =
      static_cast<std::int64_t>(std::min<std::uint64_t>(coverage::totalSize(record.sizes), INT64_MAX / 4));
  std::string chosen;
  std::int64_t best = 0;
  for (const fs::path& folder : m_downloadPaths) {
    const std::uint64_t present =
        record.staged ? bytesPresent(record, stagingFolder(record.id, folder.string()))
                      : getCoverageBytesDownloaded(record, folder.string());
    const std::int64_t free =
        static_cast<std::int64_t>(std::min<std::uint64_t>(freeSpace(folder), INT64_MAX / 4));
    // Example: 500 free, 300 in total, 100 already present and 200 pending for other downloads
    // leave 500 - 300 + 100 - 200 = 100.
    const std::int64_t headroom = free - total +
                                  static_cast<std::int64_t>(std::min<std::uint64_t>(present, INT64_MAX / 4)) -
                                  pending[folder.string()];
    // As best starts at 0, a folder that would end up exactly full is not chosen here; of equal
    // folders the earlier wins.
    if (headroom > best) {
      best = headroom;
      chosen = folder.string();
    }
  }
  // With no folder roomy enough the first download path is taken anyway, so a lack of space is not
  // reported from here.
  if (chosen.empty() && !m_downloadPaths.empty())
    chosen = m_downloadPaths.front().string();
  if (chosen.empty())
    chosen = m_storagePaths.front().string();

  // A usable installation stays until its replacement is verified.
  if (!record.staged) {
    // Leftovers of the coverage in other storage folders go, so that they neither take up room nor
    // get chosen by a later check.
    for (const fs::path& folder : m_storagePaths)
      if (folder != fs::path(chosen))
        removeCoverageFolder(getLocalCoverageFolder(record.id, folder.string()));
  }
  return chosen;
}

std::string SubTreeOfflineCoverage::baseUrl() const {
  return m_configuration->getConfiguration().get(SETTING_SUBTREE_OFFLINE_COVERAGE_BASE_URL);
}

std::string SubTreeOfflineCoverage::getIndexUrl() const {
  std::string base = baseUrl();
  if (base.empty() || base.back() != '/')
    base += '/';
  return base + "content.index";
}

void SubTreeOfflineCoverage::requestIndex() {
  Lock lock(m_mutex);
  for (unsigned i = 0; i < m_coverages.size(); ++i)
    stopCoverageDownload(i);
  // A superseded request must not land late over the newer one.
  if (m_indexTransfer)
    m_indexTransfer->cancelTransfer();
  m_indexTransfer = m_network->queueHTTPGet(getIndexUrl(), 1.0f, false, false);
  // Cleared before the slot is connected: the slot may run at once inside the connecting call, and
  // a later reset would wipe out the flag it sets.
  m_indexTransferRead = false;
  m_indexTransfer->connectTransferCompleteSlot(
      guarded([this](NetworkTransferHandle& handle) { indexDownloadComplete(handle); }));
}

void SubTreeOfflineCoverage::indexDownloadComplete(NetworkTransferHandle& handle) {
  Lock lock(m_mutex);
  // The handler of a cancelled transfer may already have been waiting for the lock. Comparing
  // handle addresses turns it away, so the old index cannot overwrite the newer one.
  if (m_indexTransfer.get() != &handle) {
    LOG_WARNING(10, "Ignoring a superseded coverage index download");
    return;
  }
  // Set under the lock getIndexStatus() takes, so it cannot be seen before
  // the index below is in.
  m_indexTransferRead = true;
  const utils::ByteBuffer& data = handle.getData();
  const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
  {
    // The inner scope closes and flushes the file before processing starts. processIndex gets the
    // text from memory and does not read the file back.
    std::ofstream out(getLocalCoverageIndexFile().string(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  processIndex(text);
}

OfflineCoverageAPI::CoverageStatus SubTreeOfflineCoverage::getIndexStatus() const {
  Lock lock(m_mutex);
  if (!m_indexTransfer)
    return CoverageUpToDate;
  if (m_indexTransfer->hasTransferFailed())
    return CoverageDownloadFailed;
  if (!m_indexTransfer->hasTransferSucceeded() || !m_indexTransferRead)
    return CoverageDownloading;
  return CoverageUpToDate;
}

// ----------------------------------------------------------------- folders

fs::path SubTreeOfflineCoverage::getLocalCoverageFolder(const std::string& id,
                                                        const std::string& folder) const {
  // Every identifier was checked when its index was read; this is the last
  // line before a path is made of it.
  if (!coverage::isPlainName(id))
    throw std::runtime_error("Coverage identifier refused as a folder name");
  const fs::path base = folder.empty() ? m_storagePaths.front() : fs::path(folder);
  const fs::path result = base / id;
  // Created on every call, so callers may list or write at once, at the price of empty folders
  // where nothing is installed.
  fs::create_directories(result);
  return result;
}

fs::path SubTreeOfflineCoverage::getLocalCoverageDatasetFile(const std::string& id, const std::string& file,
                                                             const std::string& folder) const {
  return getLocalCoverageFolder(id, folder) / file;
}

namespace {

std::vector<std::string> listPlainFiles(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder))
    return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Names beginning with a dot are skipped, so ".status" does not count as a dataset file.
    if (fs::is_regular_file(entry.status()) && !name.empty() && name[0] != '.')
      names.push_back(name);
  }
  return names;
}

} // namespace

std::vector<std::string> SubTreeOfflineCoverage::getLocalCoverageDatasetFiles(const Coverage& record,
                                                                              const std::string& folder) const {
  return listPlainFiles(
      getLocalCoverageFolder(record.id, folder.empty() ? record.storageLocation : folder));
}

fs::path SubTreeOfflineCoverage::getLocalCoverageIndexFile() const {
  fs::create_directories(m_storagePaths.front());
  return m_storagePaths.front() / "content.index";
}

fs::path SubTreeOfflineCoverage::stagingFolder(const std::string& id, const std::string& folder) const {
  if (!coverage::isPlainName(id))
    throw std::runtime_error("Coverage identifier refused as a folder name");
  const fs::path result = fs::path(folder) / ".download" / id;
  fs::create_directories(result);
  return result;
}

void SubTreeOfflineCoverage::removeCoverageFolder(const fs::path& folder) const {
  const std::string name = folder.filename().string();
  fs::path parent = folder.parent_path();
  // For "<storage>/.download/abc" the parent moves up one level, so staged and installed folders
  // face the same test.
  if (parent.filename() == ".download")
    parent = parent.parent_path();
  const bool inStorage = std::any_of(m_storagePaths.begin(), m_storagePaths.end(),
                                     [&](const fs::path& p) { return p == parent; });
  if (!coverage::isPlainName(name) || !inStorage) {
    LOG_ERROR("Refused to delete " << folder.string() << ": not a coverage folder");
    return;
  }
  fs::remove_all(folder);
}

// ----------------------------------------------------------------- queries

bool SubTreeOfflineCoverage::validIndex(unsigned index) const { return index < m_coverages.size(); }

unsigned SubTreeOfflineCoverage::getCoverageCount() const {
  Lock lock(m_mutex);
  return static_cast<unsigned>(m_coverages.size());
}

std::string SubTreeOfflineCoverage::getCoverageID(unsigned index) const {
  Lock lock(m_mutex);
  return validIndex(index) ? m_coverages[index].id : InvalidOfflineCoverageID;
}

// A position holds only until forgetCoverage removes that record or one before it; across index
// updates keep the identifier instead.
unsigned SubTreeOfflineCoverage::getCoverageIndex(std::string id) const {
  Lock lock(m_mutex);
  const auto it = m_coverageIndices.find(id);
  return it == m_coverageIndices.end() ? InvalidOfflineCoverageIndex : it->second;
}

std::vector<unsigned> SubTreeOfflineCoverage::getCoverageIndicesForAssociatedRegion(std::string region) const {
  Lock lock(m_mutex);
  const auto it = m_regionCoverages.find(region);
  if (it == m_regionCoverages.end())
    return {};
  return std::vector<unsigned>(it->second.begin(), it->second.end());
}

std::string SubTreeOfflineCoverage::getCoverageName(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), std::string());
  const auto it = m_displayNames.find(m_coverages[index].name);
  return it == m_displayNames.end() ? std::string() : it->second;
}

OfflineCoverageAPI::CoverageStatus SubTreeOfflineCoverage::getCoverageStatus(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), CoverageNotInstalled);
  return m_coverages[index].status;
}

int SubTreeOfflineCoverage::getCoverageError(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), 0);
  return m_coverages[index].error;
}

bool SubTreeOfflineCoverage::isCoverageAvailable(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), false);
  const CoverageStatus status = m_coverages[index].status;
  // An update on offer does not make the installed files unusable, so both states count.
  return status == CoverageUpToDate || status == CoverageUpdateAvailable;
}

std::string SubTreeOfflineCoverage::getAssociatedRegion(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), std::string());
  return m_coverages[index].associatedRegion;
}

std::uint64_t SubTreeOfflineCoverage::getCoverageSize(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), 0);
  return coverage::totalSize(m_coverages[index].sizes);
}

std::uint64_t SubTreeOfflineCoverage::getCoverageBytesDownloaded(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), 0);
  return getCoverageBytesDownloaded(m_coverages[index], m_coverages[index].storageLocation);
}

// Looks at coverages only; a running index transfer does not count.
bool SubTreeOfflineCoverage::isDownloadRunning() const {
  Lock lock(m_mutex);
  return std::any_of(m_coverages.begin(), m_coverages.end(),
                     [](const Coverage& c) { return c.status == CoverageDownloading; });
}

std::vector<std::string> SubTreeOfflineCoverage::getCoverageFiles(unsigned index) {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), {});
  return m_coverages[index].files;
}

SubTreeOfflineCoverage::Coverage SubTreeOfflineCoverage::getCoverage(unsigned index) const {
  Lock lock(m_mutex);
  CHECK_CONDITION_RETURN(validIndex(index), Coverage());
  return m_coverages[index];
}

void SubTreeOfflineCoverage::setFreeSpaceProbe(FreeSpaceProbe probe) {
  Lock lock(m_mutex);
  m_freeSpace = std::move(probe);
}

void SubTreeOfflineCoverage::setCoverageDownloadPaths(const std::vector<fs::path>& paths) {
  Lock lock(m_mutex);
  // An empty list returns to the storage folders, so the choice of a download folder has
  // candidates. Locations already chosen are left as they are.
  m_downloadPaths = paths.empty() ? m_storagePaths : paths;
}

// Identifier forms: the index form under the same lock; an unknown
// identifier does nothing.
#define KORVANE_BY_ID(call, neutral)                                           \
  Lock lock(m_mutex);                                                          \
  const unsigned index = getCoverageIndex(id);                                 \
  if (index == InvalidOfflineCoverageIndex)                                    \
    return neutral;                                                            \
  return call(index);

// The outer lock spans lookup and call, so forgetCoverage on another thread cannot shift the index
// in between. The calls inside lock again, which works only because the mutex is recursive.
std::string SubTreeOfflineCoverage::getCoverageName(std::string id) const { KORVANE_BY_ID(getCoverageName, std::string()) }
OfflineCoverageAPI::CoverageStatus SubTreeOfflineCoverage::getCoverageStatus(std::string id) const {
  KORVANE_BY_ID(getCoverageStatus, CoverageNotInstalled)
}
int SubTreeOfflineCoverage::getCoverageError(std::string id) const { KORVANE_BY_ID(getCoverageError, 0) }
bool SubTreeOfflineCoverage::isCoverageAvailable(std::string id) const { KORVANE_BY_ID(isCoverageAvailable, false) }
std::string SubTreeOfflineCoverage::getAssociatedRegion(std::string id) const {
  KORVANE_BY_ID(getAssociatedRegion, std::string())
}
std::uint64_t SubTreeOfflineCoverage::getCoverageSize(std::string id) const { KORVANE_BY_ID(getCoverageSize, 0) }
std::uint64_t SubTreeOfflineCoverage::getCoverageBytesDownloaded(std::string id) const {
  KORVANE_BY_ID(getCoverageBytesDownloaded, 0)
}
// The empty second argument expands to a bare return, and returning the void call is valid in a
// void function, so the same macro serves here.
void SubTreeOfflineCoverage::downloadCoverage(std::string id) { KORVANE_BY_ID(downloadCoverage, ) }
void SubTreeOfflineCoverage::stopCoverageDownload(std::string id) { KORVANE_BY_ID(stopCoverageDownload, ) }
void SubTreeOfflineCoverage::enableCoverage(std::string id) { KORVANE_BY_ID(enableCoverage, ) }
void SubTreeOfflineCoverage::disableCoverage(std::string id) { KORVANE_BY_ID(disableCoverage, ) }
void SubTreeOfflineCoverage::removeCoverage(std::string id) { KORVANE_BY_ID(removeCoverage, ) }

#undef KORVANE_BY_ID

// ----------------------------------------------------------------- provider

SubTreeOfflineCoverageProvider::SubTreeOfflineCoverageProvider()
    : SubsystemAPIProvider<OfflineCoverageAPI>("OfflineCoverageAPI", "vanilla",
                                               {"ConfigurationAPI", "NetworkAPI", "AssetLoaderAPI",
                                                "KorvaneRendererAPI", "InternationalizationAPI"}) {}

bool SubTreeOfflineCoverageProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                       std::shared_ptr<OfflineCoverageAPI>& out) {
  // The constructor throws when a required service is missing, so the whole creation runs inside
  // createCatching.
  return createCatching(subsystem, true, [&] {
    SubsystemManager& manager = *subsystem->getManager();
    auto configuration = manager.leaseAPI<ConfigurationAPI>();
    auto network = manager.leaseAPI<NetworkAPI>();
    auto assets = manager.leaseAPI<AssetLoaderAPI>();
    auto renderer = manager.leaseAPI<KorvaneRendererAPI>();
    auto languages = manager.leaseAPI<InternationalizationAPI>();
    // out is assigned only after the constructor has finished; if that throws, the caller's
    // pointer stays as it was.
    out = std::make_shared<SubTreeOfflineCoverage>(configuration, network, assets, renderer, languages,
                                                   manager.getParameters().getCoverageStoragePaths());
    return true;
  });
}

void registerOfflineCoverageAPIProviders() {
  // A function-local static is built on the first call only, so repeated calls create no second
  // provider.
  static SubTreeOfflineCoverageProvider theSubTreeProvider;
}
