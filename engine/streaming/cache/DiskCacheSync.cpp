// The synchronisation of a collection's persistent files with the list the
// data server publishes. Downloads go to a temporary folder next to the
// persistent folder, and the persistent folder changes only once every file
// has arrived.

#include "engine/streaming/cache/DiskCache.h"

#include "engine/foundation/threading/ConnectionError.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/cache/DiskCacheConnection.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

namespace fs = boost::filesystem;

namespace korvaneNet {

// These three are only the first part of a file name: an ending made from the collection is
// appended wherever they are used, so collections keep separate files.
const char* const DiskCache::PERSISTENT_RESOURCE_INDEX_FILENAME = ".persistent";
const char* const DiskCache::PERSISTENT_RESOURCE_CONFIG_FILENAME = ".conf";
const char* const DiskCache::PERSISTENT_RESOURCE_SUCCESS_FILENAME = ".success";

namespace {

// Serves both as the item asked of the protocol and as the value of current and
// m_lastFailedPersistentResource, by which syncPersistent recognises a failure of the list itself.
const char* const LIST_ITEM = "persistent_resource_list";

// A steady clock, since only differences are taken: setting the system time must not disturb the
// save interval in downloadInto.
std::int64_t microsecondsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Keeps only the names that stay inside the folder they are joined to.
void dropUnsafeNames(PersistentResourceList& list) {
  std::vector<std::string> unsafe;
  for (unsigned i = 0; i < list.getEntryCount(); ++i) {
    if (!DiskCache::isSafeRelativeName(list.getEntryName(i))) {
      LOG_WARNING(1, "DiskCache::syncPersistent: refusing persistent resource name '" << list.getEntryName(i)
                                                                                        << "'");
      unsafe.push_back(list.getEntryName(i));
    }
  }
  if (unsafe.empty())
    return;
  // The list is rebuilt only when something was refused; otherwise it stays as it was received.
  PersistentResourceList kept;
  for (unsigned i = 0; i < list.getEntryCount(); ++i)
    if (DiskCache::isSafeRelativeName(list.getEntryName(i)))
      kept.add(list.getEntry(i));
  list = kept;
}

} // namespace

// A sync day begins at 05:00 UTC, not at midnight. With now = 100000, the day started at 86400 and
// five o'clock is 104400, still ahead, so the threshold is the previous one, 18000, and a marker
// of 20000 counts as synced. With now = 110000 the threshold is 104400 and the same marker is too
// old.
bool DiskCache::syncedSince(std::time_t marker, std::time_t now) {
  const std::time_t day = 24 * 3600;
  const std::time_t fiveOClock = now - now % day + 5 * 3600;
  const std::time_t threshold = now >= fiveOClock ? fiveOClock : fiveOClock - day;
  return marker >= threshold;
}

fs::path DiskCache::getSuccessFilePath() const {
  return m_persistentDirectory / (std::string(PERSISTENT_RESOURCE_SUCCESS_FILENAME) + getCollectionSuffix());
}

// Kept between runs, so files from a broken-off run can be used again. It must be on the same file
// system as the persistent folder, because movePersistents renames files from one to the other.
fs::path DiskCache::getTempSyncPath() const {
  return m_persistentParentDirectory / ("tempSyncDir" + getCollectionSuffix());
}

// Runs runSync and turns what it throws into what callers expect. The result is the number of
// bytes planned for download; 0 stands for several outcomes, among them already synced today,
// nothing to fetch, and a download that reported failure.
std::uint32_t DiskCache::syncPersistent(float listTimeout, float downloadTimeout,
                                        const std::function<void(const PersistentStatus&)>& progress, bool) {
  // Both are declared outside the try block, so the handlers still know how far runSync came and
  // which item it was working on.
  std::string current;
  bool listReceived = false;
  try {
    return runSync(listTimeout, downloadTimeout, progress, current, listReceived);
  } catch (const ConnectionError& e) {
    if (!listReceived && e.getCode() == 0 && current == LIST_ITEM)
      throw; // the list's own failure, its retry flag already set
    bool retry = listReceived;
    // For these two codes a retry is granted once per item in a row: the first failure on a name
    // sets the flag and records the name, a second one on the same name clears it. Other codes
    // allow a retry as soon as the list has been received.
    if (e.getCode() == 200 || e.getCode() == 14) {
      retry = current != m_lastFailedPersistentResource;
      m_lastFailedPersistentResource = current;
    }
    throw ConnectionError(e.what(), e.getCode(), retry);
  } catch (const std::exception& e) {
    // The message goes to the log only; the caller gets a bare std::exception without it.
    LOG_ERROR("DiskCache::syncPersistent non-network exception: " << e.what());
    throw std::exception();
  } catch (...) {
    LOG_ERROR("DiskCache::syncPersistent: unknown exception");
    return 0;
  }
}

// Does the run in a fixed order: list, configuration, plan, downloads, and only then changes to
// the persistent folder. A return or exception before the success file is removed leaves the
// installed files and their index as they were.
std::uint32_t DiskCache::runSync(float listTimeout, float downloadTimeout,
                                 const std::function<void(const PersistentStatus&)>& progress, std::string& current,
                                 bool& listReceived) {
  PersistentStatus status;
  auto report = [&] {
    if (progress)
      progress(status);
  };
  if (!m_pClientProtocol)
    throw std::runtime_error("DiskCache::syncPersistent: no protocol attached");

  fs::create_directories(m_persistentDirectory);
  // Leaves before the temporary folder is created and before the server is asked anything.
  if (m_onlySyncOncePerDay && syncedToday())
    return 0;
  const fs::path temp = getTempSyncPath();
  fs::create_directories(temp);
  report();

  PersistentResourceList server = receiveServerList(listTimeout, current);
  // From here on syncPersistent treats a ConnectionError as worth retrying by default.
  listReceived = true;
  status.stage = 1;
  report();

  std::set<std::string> optional;
  // Must come before the plan, because the configuration may change the server list and names the
  // optional files that planSync keeps apart.
  const bool configured = processConfiguration(server, optional, downloadTimeout);
  current = PERSISTENT_RESOURCE_CONFIG_FILENAME + getCollectionSuffix();
  if (!configured) {
    m_lastFailedPersistentResource = current;
    return 0;
  }

  const std::string listName = PERSISTENT_RESOURCE_INDEX_FILENAME + getCollectionSuffix();
  PersistentResourceList installed;
  installed.loadNoThrow(m_persistentDirectory / listName);
  // The temporary folder has an index of its own under the same file name; it records what an
  // earlier run had already fetched.
  PersistentResourceList temporary;
  temporary.loadNoThrow(temp / listName);
  // Ignored names leave the server list, so they are never planned. That also makes them look
  // superfluous to removeSuperfluous, which therefore checks for them itself.
  if (!m_ignoredPersistentFileNames.empty()) {
    std::vector<std::string> ignored = m_ignoredPersistentFileNames;
    server.removeEntries(ignored);
  }
  const SyncPlan plan = planSync(server, installed, temporary, optional);

  // The totals are complete before stage 2 is reported, so progress has a fixed end to count
  // towards. Changed optional files are not part of them.
  for (const auto& entry : plan.downloads) {
    ++status.filesTotal;
    status.bytesTotal += PersistentResourceList::getEntryFileSize(entry);
  }
  status.stage = 2;
  report();

  status.stage = 3;
  if (!downloadInto(temp, listName, plan.downloads, downloadTimeout, temporary, status, report, current))
    return 0;
  // Leftovers of an earlier run that the server no longer lists must go before the move, or they
  // would land in the persistent folder. The temporary index goes the same way unless the server
  // lists a file of that name.
  removePersistentsNotInList(temp, server);

  const fs::path marker = getSuccessFilePath();
  boost::system::error_code ec;
  // The marker goes before the first change to the persistent folder. If the run breaks off after
  // this point, syncedToday finds no marker and the next run is not skipped. A marker that does
  // not exist is no error here.
  fs::remove(marker, ec);
  if (ec)
    LOG_ERROR("removing the success file in DiskCache::syncPersistent failed - this should never happen");
  movePersistents(temp, m_persistentDirectory);
  removeSuperfluous(installed, server);
  // Saved after the files are in place: if the move fails, the old index stays and the next run
  // sees the files as outdated, instead of the new index vouching for files that never came.
  recordedList(server, installed, plan.changedOptional).save(m_persistentDirectory / listName);
  if (!writeSuccessMarker(marker))
    return 0;

  // The handler is registered before the requests go out, so that it is there when their answers
  // arrive.
  m_pClientProtocol.load()->addResourceHandler(handlerReference());
  for (const auto& entry : plan.changedOptional)
    requestOptionalPersistentResource(PersistentResourceList::getEntryName(entry), entry);
  return status.bytesTotal;
}

// A marker that is missing or whose time cannot be read counts as not synced, which costs no more
// than an extra run.
bool DiskCache::syncedToday() const {
  const fs::path marker = getSuccessFilePath();
  boost::system::error_code ec;
  if (!fs::exists(fs::symlink_status(marker, ec)))
    return false;
  const std::time_t written = fs::last_write_time(marker, ec);
  return !ec && syncedSince(written, std::time(nullptr));
}

// Sets current only after the protocol call has returned, so an exception from the call itself
// leaves it empty and is not taken for the failure raised below. That one allows a retry unless
// the list was also the last item to fail.
PersistentResourceList DiskCache::receiveServerList(float timeout, std::string& current) {
  PersistentResourceList server;
  const bool received = m_pClientProtocol.load()->receivePersistentList(LIST_ITEM, server, timeout);
  current = LIST_ITEM;
  if (!received) {
    const bool retry = current != m_lastFailedPersistentResource;
    m_lastFailedPersistentResource = current;
    throw ConnectionError("PersistentResourceList download failed", 0, retry);
  }
  // The names are joined to local folders later, so they are filtered before any other step sees
  // them.
  dropUnsafeNames(server);
  return server;
}

// An entry is skipped only if the known lists need no update for its checksum and size and a file
// of that size is really on disk. A file listed with 100 bytes but holding 60 is fetched again,
// even though its index entry matches.
DiskCache::SyncPlan DiskCache::planSync(const PersistentResourceList& server, const PersistentResourceList& installed,
                                        const PersistentResourceList& temporary,
                                        const std::set<std::string>& optional) {
  // What arrived in an earlier, broken-off run counts as known too.
  PersistentResourceList known = installed;
  known.addPersistentList(temporary);
  SyncPlan plan;
  unsigned hint = 0;
  const std::string* previous = nullptr;
  for (unsigned i = 0; i < server.getEntryCount(); ++i) {
    const PersistentResourceList::Entry entry = server.getEntry(i);
    const std::string& name = PersistentResourceList::getEntryName(entry);
    // One hint carried along while the names ascend.
    if (previous && name < *previous)
      hint = 0;
    // Points into the server list, not at name: name refers to the local entry, which is gone by
    // the next round.
    previous = &server.getEntryName(i);
    const std::uint32_t crc = PersistentResourceList::getEntryCrcChecksum(entry);
    const std::uint32_t size = PersistentResourceList::getEntryFileSize(entry);
    if (!known.needsUpdate(name, crc, size, hint) && verifyPersistentResource(name, crc, size))
      continue;
    if (!optional.count(name))
      plan.downloads.push_back(entry);
    else
      plan.changedOptional.push_back(entry); // asked for once the run is done
  }
  return plan;
}

// Fetches the files one after another into temp and notes each in the temporary index. Returns
// false at the first file that fails, leaving the earlier ones for the next run.
bool DiskCache::downloadInto(const fs::path& temp, const std::string& listName,
                             const std::vector<PersistentResourceList::Entry>& downloads, float timeout,
                             PersistentResourceList& temporary, PersistentStatus& status,
                             const std::function<void()>& report, std::string& current) {
  std::int64_t clock = microsecondsNow();
  for (const auto& entry : downloads) {
    const std::string& name = PersistentResourceList::getEntryName(entry);
    current = name;
    bool ok = false;
    if (PersistentResourceList::getEntryFileSize(entry) == 0) {
      // An empty answer carries no instance; the file is known anyway.
      utils::ByteBuffer empty;
      boost::system::error_code ec;
      // A leftover under this name must not pass for the empty file.
      fs::remove(temp / name, ec);
      ok = deserialize(empty, temp / name);
    } else {
      ok = downloadPersistentResource(name, timeout);
    }
    if (!ok) {
      // Remembered so that syncPersistent can refuse a further retry if the same file fails next
      // time.
      m_lastFailedPersistentResource = name;
      // What did arrive counts on the next run.
      try {
        temporary.save(temp / listName);
      } catch (const std::exception& e) {
        // The run has failed already, so an index that cannot be saved is only logged and the
        // result stays false.
        LOG_ERROR("DiskCache::syncPersistent: " << e.what());
      }
      return false;
    }
    // Noted only after the file has arrived, so the index does not claim a file still under way.
    temporary.addReplace(entry);
    // Saves the index after a file once 4 seconds (4000000 microseconds) have passed since the
    // last save, instead of after each one. If the process dies, the files finished since then are
    // missing from the index and are fetched again.
    if (microsecondsNow() - clock >= 4000000) {
      temporary.save(temp / listName);
      clock = microsecondsNow();
    }
    ++status.filesDone;
    status.bytesDone += PersistentResourceList::getEntryFileSize(entry);
    report();
  }
  temporary.save(temp / listName);
  return true;
}

// Only names from the previously installed index are candidates, so a file that was put into the
// folder by other means is left alone.
void DiskCache::removeSuperfluous(const PersistentResourceList& installed, const PersistentResourceList& server) {
  unsigned installedHint = 0;
  std::string previousName;
  for (unsigned i = 0; i < installed.getEntryCount(); ++i) {
    const std::string name = installed.getEntryName(i);
    // The hint only helps ascending names; a stale one would call a
    // present file superfluous.
    if (name < previousName)
      installedHint = 0;
    previousName = name;
    if (server.contains(name, installedHint))
      continue;
    // Ignored files are the user's to keep, whatever an older list said.
    if (!isSafeRelativeName(name) ||
        std::find(m_ignoredPersistentFileNames.begin(), m_ignoredPersistentFileNames.end(), name) !=
            m_ignoredPersistentFileNames.end())
      continue;
    const fs::path path = m_persistentDirectory / name;
    boost::system::error_code ec;
    // remove returns false for a file that was already gone, so the log shows real deletions only.
    if (fs::remove(path, ec) && !ec)
      LOG_INFO(10, "removed superfluous resource: " << quotedPath(path));
  }
}

// Builds the index to save after a run. If the server has an optional file with checksum 2 and the
// installed entry says 1, the entry with 1 is recorded. If it was not installed at all, it gets no
// entry. Either way the next run plans it again unless it has arrived by then.
PersistentResourceList DiskCache::recordedList(const PersistentResourceList& server,
                                               const PersistentResourceList& installed,
                                               const std::vector<PersistentResourceList::Entry>& changedOptional) {
  // An optional file that changed keeps its old entry until its new copy
  // arrives, so that a later run still sees it outdated.
  PersistentResourceList recorded = server;
  if (changedOptional.empty())
    return recorded;
  std::vector<std::string> names;
  for (const auto& entry : changedOptional)
    names.push_back(PersistentResourceList::getEntryName(entry));
  recorded.removeEntries(names);
  for (const auto& entry : changedOptional) {
    const std::string& name = PersistentResourceList::getEntryName(entry);
    // Goes in as the search hint and comes back as the position found, so it starts at 0 for each
    // name.
    unsigned at = 0;
    if (installed.contains(name, at))
      recorded.addReplace(installed.getEntry(at));
  }
  return recorded;
}

// The marker has no content; its existence and time of writing are all that syncedToday reads.
bool DiskCache::writeSuccessMarker(const fs::path& marker) {
  std::ofstream created(marker.string(), std::ios::binary | std::ios::trunc);
  created.close();
  // Checked after close, so one test covers a failed open as well as a failed close.
  if (created.fail()) {
    LOG_ERROR("DiskCache::syncPersistent: could not create the success file " << quotedPath(marker));
    return false;
  }
  return true;
}

// Returns true if the list has no configuration entry, as there is nothing to apply then. False
// means an unacceptable collection id, a failed download, or a configuration that loads from
// neither folder, and ends the run.
bool DiskCache::processConfiguration(PersistentResourceList& list, std::set<std::string>& optional, float timeout) {
  const std::string id = m_pClientProtocol ? m_pClientProtocol.load()->collectionId() : std::string();
  // The id becomes part of a file name, so it is checked before it is used in one.
  if (!isSafeCollectionId(id))
    return false;
  const std::string name = std::string(PERSISTENT_RESOURCE_CONFIG_FILENAME) + "_" + id;
  for (unsigned i = 0; i < list.getEntryCount(); ++i) {
    if (list.getEntryName(i) != name)
      continue;
    if (!verifyPersistentResource(name, list.getEntryCrcChecksum(i), list.getEntryFileSize(i)) &&
        !downloadPersistentResource(name, timeout))
      return false;
    PersistentConfiguration configuration;
    // The temporary copy is tried first, since a fresh download lands there; the installed copy
    // serves when it was still current.
    if (configuration.load(getTempSyncPath() / name) || configuration.load(m_persistentDirectory / name)) {
      configuration.process(list, optional);
      // Returns at once, because process may have changed the list this loop walks.
      return true;
    }
    return false;
  }
  return true;
}

// Accepts a file of the right size in either folder. The checksum is not used here; planSync
// compares it through the index entries.
bool DiskCache::verifyPersistentResource(const std::string& name, unsigned, unsigned size) {
  if (!isSafeRelativeName(name))
    return false;
  return utils::verifyFileStats(m_persistentDirectory / name, 0, size) ||
         utils::verifyFileStats(getTempSyncPath() / name, 0, size);
}

// Writes to the temporary folder only, and removes an older file of that name first, so what is
// found there afterwards comes from this download.
bool DiskCache::downloadPersistentResource(const std::string& name, float timeout) {
  if (!m_pClientProtocol || !isSafeRelativeName(name))
    return false;
  const fs::path target = getTempSyncPath() / name;
  boost::system::error_code ec;
  fs::remove(target, ec);
  PersistentResource resource(target);
  return m_pClientProtocol.load()->receivePersistentFile(name, resource, timeout);
}

void DiskCache::removePersistentsNotInList(const fs::path& dir, const PersistentResourceList& list) {
  boost::system::error_code ec;
  // The names are collected in full before the first deletion, so removing files does not disturb
  // the walk. generic_string gives forward slashes on every platform, which keeps the lookup
  // independent of the native separator.
  for (const fs::path& relative : getDirectoryEntries(dir)) {
    if (!list.contains(relative.generic_string()))
      fs::remove(dir / relative, ec);
  }
  pruneEmptyDirectories(dir, false);
}

// The calls that change files here throw on failure. The exception ends the run with the success
// file already removed, so the next run starts over with what is left.
void DiskCache::movePersistents(const fs::path& from, const fs::path& to) const {
  boost::system::error_code ec;
  if (!fs::is_directory(from, ec) || !fs::is_directory(to, ec))
    return;
  for (const fs::path& relative : getDirectoryEntries(from)) {
    const fs::path target = to / relative;
    // symlink_status looks at the link itself, so even a link that leads nowhere is found and
    // removed rather than followed.
    if (fs::exists(fs::symlink_status(target, ec)))
      fs::remove(target);
    fs::create_directories(target.parent_path());
    fs::rename(from / relative, target);
  }
  // Takes the temporary folder itself away too, provided nothing is left in it.
  pruneEmptyDirectories(from, true);
}

std::set<fs::path> DiskCache::getDirectoryEntries(const fs::path& dir) const {
  std::set<fs::path> files;
  boost::system::error_code ec;
  if (!fs::is_directory(dir, ec))
    return files;
  std::vector<fs::path> level;
  addDirectoryEntries(dir, fs::path(), files, level);
  while (!level.empty()) {
    std::vector<fs::path> next;
    for (const fs::path& sub : level)
      addDirectoryEntries(dir / sub, sub, files, next);
    level.swap(next);
  }
  return files;
}

void DiskCache::addDirectoryEntries(const fs::path& dir, const fs::path& prefix, std::set<fs::path>& files,
                                    std::vector<fs::path>& subdirectories) const {
  boost::system::error_code ec;
  if (!fs::is_directory(dir, ec))
    return;
  // An error while listing ends the loop quietly; the entries found so far are kept.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    const fs::path relative = prefix.empty() ? name : prefix / name;
    // A linked folder is not walked: it may lead out of the tree.
    if (fs::is_directory(it->symlink_status()))
      subdirectories.push_back(relative);
    else if (fs::is_regular_file(it->status()))
      files.insert(relative);
  }
}

// Works from the innermost folders outwards, so a chain such as a/b/c without files disappears
// completely: c goes first, which leaves b empty, then a.
void DiskCache::pruneEmptyDirectories(const fs::path& dir, bool removeSelf) const {
  boost::system::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec)))
    return;
  // Gathered first, so that no folder is deleted while the iterator still stands in its parent.
  std::vector<fs::path> subdirectories;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (fs::is_directory(it->symlink_status()))
      subdirectories.push_back(it->path());
  for (const fs::path& sub : subdirectories)
    pruneEmptyDirectories(sub, true);
  if (removeSelf && fs::is_empty(dir, ec) && !ec)
    fs::remove(dir, ec);
}

void DiskCache::optionalPersistentResourceFinished(const std::string& name) {
  optionalPersistentResourceFinished(name, true);
}

// Ends an optional request: calls its callback, records the new file in the index if it was
// written, and forgets the request. A name without an open request is ignored.
void DiskCache::optionalPersistentResourceFinished(const std::string& name, bool written) {
  std::lock_guard<Mutex> lock(m_optionalRequestMutex);
  auto found = m_optionalRequests.find(name);
  if (found == m_optionalRequests.end())
    return;
  // Runs with m_optionalRequestMutex held, so a callback must not wait for another thread that
  // needs this mutex.
  if (found->second.callback)
    found->second.callback(found->second.argument);
  if (written) {
    try {
      const fs::path path = m_persistentDirectory / (PERSISTENT_RESOURCE_INDEX_FILENAME + getCollectionSuffix());
      PersistentResourceList list;
      // Only an index that could be loaded is extended, so an unreadable one is not replaced by a
      // list with a single entry. This update is what ends the outdated state that recordedList
      // keeps up.
      if (list.loadNoThrow(path)) {
        list.addReplace(found->second.entry);
        list.save(path);
      }
    } catch (const std::exception&) {
      LOG_ERROR("error writing new persistent resource list");
    }
  }
  // Last, because the callback and the entry above are used through found.
  m_optionalRequests.erase(found);
}

bool DiskCache::requestOptionalPersistentResource(const std::string& name, const PersistentResourceList::Entry& entry,
                                                  std::function<void(const OptionalRequestArgument&)> callback) {
  if (!m_pClientProtocol || !isSafeRelativeName(name))
    return false;
  {
    std::lock_guard<Mutex> lock(m_optionalRequestMutex);
    // A second request for the same name takes over the slot, and the first one's callback is
    // dropped.
    OptionalPersistentRequest& request = m_optionalRequests[name];
    request.argument.name = name;
    request.entry = entry;
    request.callback = std::move(callback);
  }
  // The request is registered before it is sent, since the answer may come in before this call
  // returns, and sent without the mutex, which the answer needs. If sending fails, the
  // registration is taken back.
  if (m_pClientProtocol.load()->requestFromServer("persistent_resource", name, false))
    return true;
  std::lock_guard<Mutex> lock(m_optionalRequestMutex);
  m_optionalRequests.erase(name);
  return false;
}

bool DiskCache::hasOptionalRequest(const std::string& name) {
  std::lock_guard<Mutex> lock(m_optionalRequestMutex);
  return m_optionalRequests.count(name) != 0;
}

} // namespace korvaneNet
