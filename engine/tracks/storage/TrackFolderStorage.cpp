/*
 * Connects the in-memory track table with a folder of track files. Saving gathers the table's
 * tracks under the tracks' lock and hands them to m_store; loading takes the tracks m_store has
 * read and adds them to the table. Changing the folder empties the table, points m_store at the
 * new path and loads from there, in that order. Exceptions from loading or saving end as a log
 * line, and as false where there is a result.
 */
#include "engine/tracks/storage/TrackFolderStorage.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackTable.h"
#include "engine/tracks/storage/TrackFiles.h"

#include <boost/filesystem/operations.hpp>

#include <set>
#include <stdexcept>

namespace fs = boost::filesystem;
using boost::uuids::uuid;

namespace {

// The constructor calls this while it sets up m_baseStorageLocation, so a null configuration
// throws before the m_store initialiser dereferences the pointer.
const ConfigurationAPI& required(const std::shared_ptr<ConfigurationAPI>& configuration) {
  if (!configuration) throw std::runtime_error("The track storage needs a configuration.");
  return *configuration;
}

fs::path storageFolder(const ConfigurationAPI& configuration) {
  const std::string folder = configuration.getConfiguration().get<std::string>(
      "MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY", std::string("tracks"));
  fs::path location(folder);
  if (!location.is_absolute()) location = configuration.getPaths().getApplicationDataPath("") / location;
  return location;
}

fs::path imagesFolder(const ConfigurationAPI& configuration) {
  boost::system::error_code ec;
  // The folder may not exist yet (the first photo makes it); image records
  // are kept inside it all the same.
  fs::path images = fs::weakly_canonical(fs::absolute(configuration.getPaths().getTrackImagesPath()), ec);
  return ec ? fs::path() : images;
}

} // namespace

// Members are built in the order the class declares them: the generator keeps a pointer to
// m_uuidEngine, and m_store starts from m_baseStorageLocation, so both must come after what they
// use.
TrackFolderStorage::TrackFolderStorage(const std::shared_ptr<ConfigurationAPI>& configuration)
    : m_uuidEngine(std::random_device{}()), m_uuidGenerator(&m_uuidEngine),
      m_baseStorageLocation(storageFolder(required(configuration))),
      m_store(m_baseStorageLocation, imagesFolder(*configuration)) {}

// The pointers are borrowed from the table, so the result must not outlive the lock or a
// removeAll.
std::vector<const TrackLog*> TrackFolderStorage::table() const {
  return std::vector<const TrackLog*>(tracks().table->begin(), tracks().table->end());
}

// ---- the folder ----

std::string TrackFolderStorage::getStorageLocation() const { return m_store.folder().string(); }

std::string TrackFolderStorage::getBaseStorageLocation() const { return m_baseStorageLocation.string(); }

bool TrackFolderStorage::setStorageLocation(const std::string& path) {
  // The mutex has to be recursive: setStorageLocationTakingTracks calls this with the lock held,
  // and openStorageDirectory takes it once more.
  std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
  // Naming the current folder again, even with a trailing slash, reloads nothing and leaves the
  // tracks in memory as they are.
  if (trackFiles::normalForm(path) == trackFiles::normalForm(m_store.folder())) return true;
  // The tracks only leave the table: their files, and their photos, stay
  // where they are for the next time this folder is opened.
  tracks().removeAll();
  m_store.setFolder(path);
  openStorageDirectory();
  return true;
}

std::vector<int> TrackFolderStorage::setStorageLocationTakingTracks(const std::string& path,
                                                                    const std::vector<int>& ids) {
  std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
  if (trackFiles::normalForm(path) == trackFiles::normalForm(m_store.folder())) return {};
  const TrackTable& table = *tracks().table;
  std::vector<const TrackLog*> taken;
  for (int id : ids)
    if (table.indexOf(id) != TrackTable::NotFound) taken.push_back(table.require(id));
  const std::vector<uuid> went = m_store.copyInto(path, taken, this->table());
  const std::set<uuid> gone(went.begin(), went.end());
  // This list must be built before setStorageLocation empties the table, since it looks up each
  // id's uuid there. With ids {4, 4, 7, 9}, where 7 was not copied and 9 is not in the table, the
  // result is {4}: the insert into answered comes last in the condition and drops the repeat. The
  // ids are the ones the tracks had before the switch.
  std::vector<int> moved;
  std::set<int> answered;
  for (int id : ids)
    if (table.indexOf(id) != TrackTable::NotFound && gone.count(table.require(id)->getUuid()) &&
        answered.insert(id).second)
      moved.push_back(id);
  setStorageLocation(path);
  // The new folder's index lists the tracks that came along, after its own.
  if (!moved.empty()) m_store.writeIndex(this->table());
  return moved;
}

// ---- loading and saving ----

bool TrackFolderStorage::openStorageDirectory() {
  std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
  // Declared outside the try block so that tracks read before an exception still join the table,
  // although the call then returns false.
  std::vector<std::unique_ptr<TrackLog>> loaded;
  bool complete = false;
  bool thrown = false;
  try {
    complete = m_store.loadAll(loaded);
  } catch (...) {
    thrown = true;
  }
  for (std::unique_ptr<TrackLog>& track : loaded) tracks().add(track.release());
  if (thrown) {
    LOG_ERROR("loading tracks failed with unhandled exception");
    return false;
  }
  if (!complete) LOG_ERROR("not all tracks could be loaded");
  return complete;
}

bool TrackFolderStorage::store(int trackId) {
  try {
    std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
    if (trackId == AllTracks) return m_store.saveAll(table());
    const unsigned index = tracks().table->indexOf(trackId);
    // An id that is not in the table must not reach at(), so it ends here as false.
    if (index >= tracks().table->size()) return false;
    return m_store.save(*tracks().table->at(index), table());
  } catch (...) {
    LOG_ERROR("saving tracks failed with unhandled exception");
  }
  return false;
}

// Hands over this one track without the table's list, which storeList passes on for the index; a
// caller saving several tracks can call this for each and storeList once at the end.
bool TrackFolderStorage::storeUnlisted(int trackId) {
  try {
    std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
    const unsigned index = tracks().table->indexOf(trackId);
    if (index >= tracks().table->size()) return false;
    return m_store.saveFile(*tracks().table->at(index));
  } catch (...) {
    LOG_ERROR("saving tracks failed with unhandled exception");
  }
  return false;
}

void TrackFolderStorage::storeList() {
  try {
    std::lock_guard<std::recursive_mutex> lock(*tracks().mutex);
    m_store.writeIndex(table());
  } catch (...) {
    LOG_ERROR("saving tracks failed with unhandled exception");
  }
}

// ---- table hooks ----

void TrackFolderStorage::onCreateTrack(TrackLog& track, const boost::optional<uuid>& id) {
  // A given uuid is kept, so the track stays tied to that identity; only a track without one draws
  // from the random engine.
  track.setUuid(id ? *id : m_uuidGenerator());
}

void TrackFolderStorage::onDeleteTrack(const TrackLog& track) { m_store.remove(track.getUuid()); }
