// The download half of the sub-tree coverage service: fetching a coverage's
// files, checking them, recording the installation, stopping and removing,
// and handing the dataset files to the renderer.

#include "engine/foundation/services/ServiceFacets.h"
#include "engine/regions/SubTreeOfflineCoverage.h"

#include "engine/foundation/network/NetworkAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/interfaces/OfflineSubTreeAPI.h"
#include "engine/regions/CoverageIndex.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <numeric>

namespace fs = boost::filesystem;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Either status means an installation that can serve: downloadCoverage then stages its files
// beside it, and enableCoverage may hand it to the renderer.
bool isUsable(OfflineCoverageAPI::CoverageStatus status) {
  return status == OfflineCoverageAPI::CoverageUpToDate ||
         status == OfflineCoverageAPI::CoverageUpdateAvailable;
}

// The renderer's frame lock for one change of its datasets.
class FrameLock {
public:
  // Scoped, so endSynchronization runs even when a renderer call throws. The renderer is held by
  // reference and must outlive the object.
  explicit FrameLock(KorvaneRendererAPI& renderer) : m_renderer(renderer) {
    m_renderer.beginSynchronization();
  }
  ~FrameLock() { m_renderer.endSynchronization(); }
  // A copy would end one synchronization twice.
  FrameLock(const FrameLock&) = delete;
  FrameLock& operator=(const FrameLock&) = delete;

private:
  KorvaneRendererAPI& m_renderer;
};

} // namespace

// Puts a single slash between base and id: "x/base" and "x/base/" both give "x/base/alps/t.wb" for
// the coverage "alps".
std::string SubTreeOfflineCoverage::getDatasetUrl(unsigned index, const std::string& file) const {
  std::string base = baseUrl();
  // back() on an empty string is undefined, so emptiness is tested first.
  if (base.empty() || base.back() != '/')
    base += '/';
  return base + m_coverages[index].id + "/" + file;
}

void SubTreeOfflineCoverage::downloadCoverage(unsigned index) {
  // The mutex is recursive because the calls below, such as stopCoverageDownload, lock it again on
  // this thread.
  Lock lock(m_mutex);
  CHECK_CONDITION(validIndex(index));
  downloadCoverage(m_coverages[index], index);
}

// Prepares the record, then queues its files; the handlers set in queueFile carry the download on
// to finishDownload or failDownload. The caller holds m_mutex. An up-to-date or running coverage
// is left as it is, while a failed one starts again.
void SubTreeOfflineCoverage::downloadCoverage(Coverage& record, unsigned index) {
  if (record.status == CoverageUpToDate || record.status == CoverageDownloading)
    return;
  // Ends what an earlier failed attempt still has running, so that two transfers do not write to
  // one file.
  stopCoverageDownload(index);
  // Sizes the index leaves out count as 0, so a coverage without sizes, or without files, starts
  // nothing.
  if (coverage::totalSize(record.sizes) == 0)
    return;
  // A flag is set only once its file has passed the check; a transfer that succeeded is not
  // enough.
  record.fileDone.assign(record.files.size(), false);

  // A usable installation stays in service while its replacement arrives in the staging folder;
  // finishDownload swaps them. Without one the files go straight to their final folder.
  record.staged = isUsable(checkCoverageState(record, ""));
  const std::string chosen = determineCoverageStorageLocation(record, true);
  // Kept apart from storageLocation, which must go on naming the installed files until a staged
  // download is swapped in.
  record.downloadLocation = chosen;
  if (record.staged) {
    record.downloadFolder = stagingFolder(record.id, chosen).string();
  } else {
    record.storageLocation = chosen;
    record.downloadFolder = getLocalCoverageFolder(record.id, chosen).string();
  }
  // Clears files the index no longer lists but leaves the listed ones, which queueFile may
  // continue.
  cleanupLocalCoverageDatasetFiles(record, record.downloadFolder);

  // Set before the first queueFile: a handler can run inside it, and isCurrentTransfer turns away
  // reports for a record that is not downloading.
  record.status = CoverageDownloading;
  record.error = 0;
  record.transfers.assign(record.files.size(), nullptr);
  // The remembered wrong checksums outlast a download and are reset only when the number of files
  // changes.
  if (m_wrongCrc32s[index].size() != record.files.size())
    m_wrongCrc32s[index].assign(record.files.size(), 0u);

  // Smallest first; equal sizes keep their order.
  std::vector<unsigned> order(record.files.size());
  std::iota(order.begin(), order.end(), 0u);
  const std::vector<std::uint64_t> sizes = record.sizes;
  // Sizes 300, 100, 200, 100 give the order 1, 3, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned a, unsigned b) { return sizes[a] < sizes[b]; });
  for (const unsigned file : order)
    queueFile(index, file);
}

// Starts one file, or starts it again after a failed check. Replacing the slot is what makes late
// reports of the earlier handle stale. Needs m_mutex held and downloadFolder set.
void SubTreeOfflineCoverage::queueFile(unsigned index, unsigned file) {
  Coverage& record = m_coverages[index];
  const fs::path local = fs::path(record.downloadFolder) / record.files[file];
  // Only a file its CRC-32 will verify is continued: bytes appended to a
  // stale file could not be told apart otherwise.
  const bool append = record.crc32s[file] != 0;
  // The last argument asks the transfer to track the checksum that hasCorrectCRC32Hash reads
  // later.
  std::shared_ptr<NetworkTransferHandle> handle =
      m_network->queueHTTPGet(getDatasetUrl(index, record.files[file]), local.string(), 1.0f, append, true);
  // In its slot before the handlers: one may run at once, right here.
  record.transfers[file] = handle;
  // The handlers carry positions, not references to the record: coverages may be renumbered before
  // one runs, so it first compares its handle with the slot.
  handle->connectTransferCompleteSlot(guarded([this, index, file](NetworkTransferHandle& h) {
    datasetDownloadComplete(h, index, file);
  }));
  handle->connectTransferErrorSlot(
      guarded([this, index](NetworkTransferHandle& h) { datasetDownloadError(h, index); }));
}

// Deletes the regular files the record does not list and returns their names. Dot files and
// subfolders stay, so with a.wb listed, a folder of a.wb, old.wb and .status loses just old.wb. A
// missing folder gives an empty list.
std::vector<std::string>
SubTreeOfflineCoverage::cleanupLocalCoverageDatasetFiles(const Coverage& record, const fs::path& folder) {
  std::vector<std::string> removed;
  if (!fs::is_directory(folder))
    return removed;
  // Collected first and deleted afterwards, because deleting during the walk leaves it open what
  // the iterator still visits.
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!fs::is_regular_file(entry.status()) || name.empty() || name[0] == '.')
      continue;
    if (std::find(record.files.begin(), record.files.end(), name) == record.files.end())
      doomed.push_back(entry.path());
  }
  for (const fs::path& path : doomed) {
    fs::remove(path);
    removed.push_back(path.filename().string());
  }
  return removed;
}

// Tells a live report from a stale one by the handle's address in its slot. A stop changes the
// status, and a new try changes the slot; both make the old handle fail here. The caller holds
// m_mutex.
bool SubTreeOfflineCoverage::isCurrentTransfer(const NetworkTransferHandle& handle, unsigned index,
                                               unsigned file) const {
  if (!validIndex(index))
    return false;
  const Coverage& record = m_coverages[index];
  return record.status == CoverageDownloading && file < record.transfers.size() &&
         record.transfers[file].get() == &handle;
}

// Copies what it needs under the lock and checks without it; the shared pointer keeps the transfer
// alive even if its slot is replaced meanwhile. With a size of 300 and no CRC-32, a file of 300
// bytes passes and delivered keeps the caller's value.
bool SubTreeOfflineCoverage::hasCorrectCRC32Hash(unsigned index, unsigned file, unsigned& delivered) {
  std::shared_ptr<NetworkTransferHandle> handle;
  std::uint32_t expected = 0;
  std::uint64_t expectedSize = 0;
  fs::path local;
  {
    Lock lock(m_mutex);
    if (!validIndex(index) || file >= m_coverages[index].transfers.size() ||
        !m_coverages[index].transfers[file])
      return false;
    const Coverage& record = m_coverages[index];
    expected = record.crc32s[file];
    expectedSize = record.sizes[file];
    handle = record.transfers[file];
    local = fs::path(record.downloadFolder) / record.files[file];
  }
  // A size the index gives is checked as well: it is all there is to check
  // for a file without a CRC-32.
  boost::system::error_code ec;
  // On failure file_size sets ec and returns the largest value instead of throwing, so a missing
  // file does not match a real size.
  const bool sizeMatches = expectedSize == 0 || fs::file_size(local, ec) == expectedSize;
  if (expected == 0 && sizeMatches)
    return true;
  // The transfer may still be finishing its checksum: not under the lock.
  delivered = handle->getCRC32();
  return sizeMatches && delivered == expected;
}

// Checks the handle under the lock, verifies the file without it, then locks and checks the handle
// again, since a stop can come in between. An accepted file is ticked off, and the last one
// finishes the download; a rejected one may be fetched again.
void SubTreeOfflineCoverage::datasetDownloadComplete(NetworkTransferHandle& handle, unsigned index,
                                                     unsigned file) {
  {
    Lock lock(m_mutex);
    if (!isCurrentTransfer(handle, index, file))
      return;
  }
  try {
    unsigned delivered = 0;
    const bool accepted = hasCorrectCRC32Hash(index, file, delivered);
    Lock lock(m_mutex);
    // Stopped, replaced or renumbered meanwhile.
    if (!isCurrentTransfer(handle, index, file))
      return;
    Coverage& record = m_coverages[index];
    if (accepted) {
      record.fileDone[file] = true;
      if (std::find(record.fileDone.begin(), record.fileDone.end(), false) != record.fileDone.end()) {
        const bool allSucceeded =
            std::all_of(record.transfers.begin(), record.transfers.end(),
                        [](const auto& t) { return t && t->hasTransferSucceeded(); });
        if (allSucceeded)
          record.status = CoverageDownloadFailed;
        return;
      }
      // Runs under the same lock as the check above, so no stop can come between the last file and
      // the installation.
      finishDownload(index);
      return;
    }

    LOG_WARNING(10, "Coverage " << record.id << ": file " << record.files[file]
                                << " failed its check (CRC-32 " << delivered << ")");
    // A checksum of 0 gives nothing to compare with the previous try, so the file is not fetched
    // again.
    if (delivered != 0) {
      std::uint32_t& lastWrong = m_wrongCrc32s[index][file];
      // A different wrong checksum earns another try; the same one twice means the source keeps
      // sending those bytes. If 5 is expected and 7 arrives, 7 is stored and the file queued
      // again; a second 7 ends the tries.
      if (lastWrong != delivered) {
        lastWrong = delivered;
        // Deleted before queueing, because queueFile continues an existing file and would append
        // to the rejected bytes.
        fs::remove(fs::path(record.downloadFolder) / record.files[file]);
        queueFile(index, file);
      }
    }
    // Looked up afresh, since queueFile may have run a handler already. A new try still pending
    // keeps the status at downloading.
    Coverage& current = m_coverages[index];
    if (current.status == CoverageDownloading &&
        std::all_of(current.transfers.begin(), current.transfers.end(),
                    [](const auto& t) { return !t || t->hasTransferFinished(); }))
      current.status = CoverageDownloadFailed;
  } catch (const std::exception& e) {
    LOG_ERROR("Coverage download of " << handle.getTargetFileName() << " failed: " << e.what());
    Lock lock(m_mutex);
    // The lock was released by the exception, so the handle is checked once more. A rename that
    // threw in finishDownload arrives here with the status still at downloading.
    if (isCurrentTransfer(handle, index, file))
      failDownload(index, NetworkTransferHandle::FileIOError);
  }
}

// Installs a download whose files have all been accepted: swaps a staged folder in, lists the
// files, writes the status file, then tells the renderer. The caller holds m_mutex.
void SubTreeOfflineCoverage::finishDownload(unsigned index) {
  Coverage& record = m_coverages[index];
  if (record.staged) {
    // The installation leaves the renderer before its files go.
    notifyRemoveCoverage(index);
    // The old installation may lie in another storage folder than the new one, and the rename
    // needs its target free.
    for (const fs::path& folder : m_storagePaths) {
      const fs::path installed = folder / record.id;
      if (fs::exists(installed))
        removeCoverageFolder(installed);
    }
    const fs::path target = fs::path(record.downloadLocation) / record.id;
    fs::rename(record.downloadFolder, target);
    // Changed only after the rename, which throws on failure and then leaves the record pointing
    // at the old location.
    record.storageLocation = record.downloadLocation;
    record.downloadFolder = target.string();
    record.staged = false;
  }
  // Needed before notifyAddCoverage, which builds the renderer's paths from this list.
  record.localFiles = getLocalCoverageDatasetFiles(record, "");
  record.status = CoverageUpToDate;
  const fs::path statusFile = getLocalCoverageDatasetFile(record.id, ".status", record.storageLocation);
  {
    std::ofstream out(statusFile.string(), std::ios::binary | std::ios::trunc);
    out << coverage::formatStatusFile(record.files, record.sizes, record.crc32s, record.version);
    // Closed before the test, so that a failed final flush shows in the stream's state.
    out.close();
    if (!out) {
      // Without it the next start would not know the files: no success.
      LOG_ERROR("Cannot write " << statusFile.string());
      failDownload(index, NetworkTransferHandle::FileIOError);
      return;
    }
  }
  notifyAddCoverage(index);
}

// Leaves the other transfers running; their reports are ignored from now on, and the next stop or
// download cancels them. The staged flag stays for stopCoverageDownload to resolve.
void SubTreeOfflineCoverage::failDownload(unsigned index, std::int32_t error) {
  Coverage& record = m_coverages[index];
  record.status = CoverageDownloadFailed;
  record.error = error;
}

// One failed transfer fails the whole coverage. The first error stays recorded, since later ones
// find the status already changed.
void SubTreeOfflineCoverage::datasetDownloadError(NetworkTransferHandle& handle, unsigned index) {
  Lock lock(m_mutex);
  if (!validIndex(index))
    return;
  Coverage& record = m_coverages[index];
  const bool current = std::any_of(record.transfers.begin(), record.transfers.end(),
                                   [&](const auto& t) { return t.get() == &handle; });
  if (!current || record.status != CoverageDownloading)
    return;
  failDownload(index, handle.getErrorCode());
}

// Cancels the transfers but keeps their handles and the files fetched so far. A transfer that
// completes in spite of the cancel is ignored, because the status is no longer downloading.
void SubTreeOfflineCoverage::stopCoverageDownload(unsigned index) {
  Lock lock(m_mutex);
  CHECK_CONDITION(validIndex(index));
  Coverage& record = m_coverages[index];
  for (const auto& transfer : record.transfers)
    if (transfer)
      transfer->cancelTransfer();
  const CoverageStatus status = record.status;
  if (record.staged && (status == CoverageDownloading || status == CoverageDownloadFailed)) {
    // The installation beside the stopped download is still there.
    record.staged = false;
    record.status = checkCoverageState(record, "");
    record.error = NetworkTransferHandle::TransferCancelled;
  } else if (status == CoverageDownloading || status == CoverageDownloadFailed ||
             status == CoverageNotInstalled) {
    record.status = CoverageNotInstalled;
    record.error = NetworkTransferHandle::TransferCancelled;
  } else {
    // Nothing was being fetched, so an installed coverage does not report a cancelled transfer.
    record.error = 0;
  }
}

// The order matters: transfers stop first so they write no more, and the renderer lets go of the
// files before they are deleted.
void SubTreeOfflineCoverage::removeCoverage(unsigned index) {
  Lock lock(m_mutex);
  CHECK_CONDITION(validIndex(index));
  stopCoverageDownload(index);
  disableCoverage(index);
  Coverage& record = m_coverages[index];
  removeCoverageFolder(fs::path(record.storageLocation) / record.id);
  // A staged download may lie in another storage folder than the installation, so each is
  // searched.
  for (const fs::path& folder : m_storagePaths) {
    const fs::path staging = folder / ".download" / record.id;
    if (fs::exists(staging))
      removeCoverageFolder(staging);
  }
  record.staged = false;
  record.error = 0;
  // Determined anew rather than set to not installed, since another storage folder may still hold
  // a copy. The location comes first.
  record.storageLocation = determineCoverageStorageLocation(record, false);
  record.status = checkCoverageState(record, "");
  record.localFiles = getLocalCoverageDatasetFiles(record, "");
}

// Adds up the listed files as they are on disk; a partial file counts with its present size and a
// missing one with nothing.
std::uint64_t SubTreeOfflineCoverage::bytesPresent(const Coverage& record, const fs::path& folder) const {
  std::uint64_t total = 0;
  for (const std::string& file : record.files) {
    boost::system::error_code ec;
    const fs::path path = folder / file;
    if (fs::is_regular_file(path, ec)) {
      const std::uint64_t size = fs::file_size(path, ec);
      // A failed file_size returns the largest value, which would wrap the total.
      if (!ec)
        total += size;
    }
  }
  return total;
}

// A running download is measured by its transfers' counters, and the folder argument is then
// unused; otherwise the disk decides.
std::uint64_t SubTreeOfflineCoverage::getCoverageBytesDownloaded(const Coverage& record,
                                                                 const std::string& folder) const {
  if (record.status == CoverageDownloading) {
    std::uint64_t total = 0;
    for (const auto& transfer : record.transfers)
      if (transfer)
        total += transfer->getTransmittedBytes();
    return total;
  }
  return bytesPresent(record, getLocalCoverageFolder(record.id, folder));
}

std::uint64_t SubTreeOfflineCoverage::freeSpace(const fs::path& folder) const { return m_freeSpace(folder); }

// ------------------------------------------------------------------ renderer

std::vector<std::string> SubTreeOfflineCoverage::getLocalCoverageForDiskCache(unsigned index) const {
  const Coverage& record = m_coverages[index];
  std::vector<std::string> paths;
  for (const std::string& name : record.localFiles) {
    const fs::path path = getLocalCoverageDatasetFile(record.id, name, record.storageLocation);
    std::string extension = path.extension().string();
    // Through unsigned char, because std::tolower is undefined for negative values. "T.WB" is
    // accepted like "t.wb".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wb")
      paths.push_back(path.string());
  }
  return paths;
}

// Entries are keyed by identifier, so they survive renumbering, and a second call for an enabled
// coverage does nothing.
void SubTreeOfflineCoverage::notifyAddCoverage(unsigned index) {
  Lock lock(m_mutex);
  const Coverage& record = m_coverages[index];
  if (m_enabledCoverages.count(record.id))
    return;
  // What was added is what will be removed, whatever the record says later.
  EnabledCoverage& enabled = m_enabledCoverages[record.id];
  enabled.region = record.associatedRegion;
  enabled.paths = getLocalCoverageForDiskCache(index);
  auto* target = findFacet<OfflineSubTreeAPI>(m_renderer.get());
  if (!target) {
    LOG_WARNING(10, "cannot cast renderer to RenderStageKorvaneRenderer");
    return;
  }
  // One lock spans the whole list, so no frame sees half a coverage. m_mutex is taken before the
  // frame lock; a thread taking them the other way round could deadlock with this one.
  FrameLock frame(*m_renderer);
  for (const std::string& path : enabled.paths)
    target->addOfflineSubTree(enabled.region, path, 90.0f, false, true);
}

void SubTreeOfflineCoverage::notifyRemoveCoverage(unsigned index) {
  Lock lock(m_mutex);
  const auto it = m_enabledCoverages.find(m_coverages[index].id);
  if (it == m_enabledCoverages.end())
    return;
  // Copied, because erase destroys the entry whose paths are still needed below.
  const EnabledCoverage enabled = it->second;
  m_enabledCoverages.erase(it);
  auto* target = findFacet<OfflineSubTreeAPI>(m_renderer.get());
  if (!target) {
    LOG_WARNING(10, "cannot cast renderer to RenderStageKorvaneRenderer");
    return;
  }
  FrameLock frame(*m_renderer);
  for (const std::string& path : enabled.paths)
    target->removeOfflineSubTree(enabled.region, path);
}

void SubTreeOfflineCoverage::enableCoverage(unsigned index) {
  Lock lock(m_mutex);
  CHECK_CONDITION(validIndex(index));
  if (isUsable(m_coverages[index].status))
    notifyAddCoverage(index);
}

// Does not look at the status: a coverage the renderer holds must be removable whatever its record
// says.
void SubTreeOfflineCoverage::disableCoverage(unsigned index) {
  Lock lock(m_mutex);
  CHECK_CONDITION(validIndex(index));
  notifyRemoveCoverage(index);
}
