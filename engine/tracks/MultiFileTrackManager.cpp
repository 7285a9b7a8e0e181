#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/TrackFileFormat.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/tracks/TrackFiles.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <stdexcept>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using boost::uuids::uuid;

using trackFiles::normalForm;
using trackFiles::quoted;
using trackFiles::readWholeFile;
using trackFiles::writeFileAtomically;

// ---- construction ----

MultiFileTrackManager::MultiFileTrackManager(
    std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<KorvaneRendererAPI> renderer,
    std::shared_ptr<GeoProcessingAPI> geoprocessing, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
    std::shared_ptr<GeographyAPI> geography,
    std::shared_ptr<ServerCommunicationAPI> serverCommunication)
    : TrackManagerAPI(configuration, std::move(renderer), std::move(geoprocessing),
                      std::move(shapeDatabase), std::move(geography), std::move(serverCommunication)),
      m_configurationService(std::move(configuration)),
      m_uuidEngine(std::random_device{}()), m_uuidGenerator(&m_uuidEngine) {
  if (!m_configurationService) throw std::runtime_error("The track storage needs a configuration.");
  const std::string folder = m_configurationService->getConfiguration().get<std::string>(
      "MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY", std::string("tracks"));
  PathConfig& paths = m_configurationService->getPaths();
  fs::path location(folder);
  if (!location.is_absolute()) location = paths.getApplicationDataPath("") / location;
  m_storageLocation = location;
  m_baseStorageLocation = location;
  boost::system::error_code ec;
  // The folder may not exist yet (the first photo makes it); image records
  // are kept inside it all the same.
  fs::path images = fs::weakly_canonical(fs::absolute(paths.getTrackImagesPath()), ec);
  if (!ec) m_imagesFolder = images;
  openStorageDirectory();
  postInit();
}

MultiFileTrackManager::~MultiFileTrackManager() { shutDownLiveTracking(); }

std::string MultiFileTrackManager::getStorageLocation() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_storageLocation.string();
}

std::string MultiFileTrackManager::getBaseStorageLocation() const {
  return m_baseStorageLocation.string();
}

bool MultiFileTrackManager::setStorageLocation(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (normalForm(path) == normalForm(m_storageLocation)) return true;
  // The tracks only leave the table: their files, and their photos, stay
  // where they are for the next time this folder is opened.
  removeAllTracks();
  m_onDisk.clear();
  m_storageLocation = path;
  openStorageDirectory();
  return true;
}

std::vector<int> MultiFileTrackManager::setStorageLocationTakingTracks(const std::string& path,
                                                                       const std::vector<int>& ids) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (normalForm(path) == normalForm(m_storageLocation)) return {};
  std::vector<int> moved;
  {
    std::lock_guard<std::mutex> storageLock(m_storageMutex);
    const fs::path target(path);
    boost::system::error_code ec;
    fs::create_directories(target, ec);
    if (ec) LOG_ERROR("Error creating directory " << quoted(target) << ": " << ec.message());
    for (int id : ids) {
      if (!trackExists(id)) continue;
      const TrackLog& track = *getTrack(id);
      if (track.m_temporary) continue;
      const uuid key = track.getUuid();
      const fs::path file = target / getTrackFilePath(key).filename();
      const fs::path backup = target / getBackupFilePath(key).filename();
      // The folder's own copy wins; this one stays where it was.
      if (fs::exists(file, ec) || fs::exists(backup, ec)) continue;
      try {
        writeFileAtomically(file, TrackFileFormat::encodeTrack(track));
      } catch (const std::exception& e) {
        LOG_ERROR("Error writing track file " << quoted(file) << ": " << e.what());
        continue;
      }
      fs::remove(getTrackFilePath(key), ec);
      fs::remove(getBackupFilePath(key), ec);
      m_onDisk.erase(key);
      moved.push_back(id);
    }
    if (!moved.empty()) writeStoredIndex();
  }
  setStorageLocation(path);
  if (!moved.empty()) {
    // The new folder's index lists the tracks that came along, after its own.
    std::lock_guard<std::mutex> storageLock(m_storageMutex);
    writeStoredIndex();
  }
  return moved;
}

void MultiFileTrackManager::writeStoredIndex() {
  try {
    writeIndexFile(storedUuids());
  } catch (const std::exception& e) {
    LOG_ERROR("error saving the index of " << quoted(m_storageLocation) << ": " << e.what());
  }
}

std::vector<uuid> MultiFileTrackManager::storedUuids() const {
  std::vector<uuid> listed;
  for (unsigned i = 0; i < getNumberOfTracks(); ++i) {
    const TrackLog& track = *trackAt(i);
    if (!track.m_temporary && m_onDisk.count(track.getUuid())) listed.push_back(track.getUuid());
  }
  return listed;
}

// ---- names ----

fs::path MultiFileTrackManager::getIndexFilePath() const { return m_storageLocation / "index.dat"; }
fs::path MultiFileTrackManager::getIndexBackupPath() const { return m_storageLocation / "index.bak"; }

fs::path MultiFileTrackManager::getTrackFilePath(const uuid& id) const {
  return m_storageLocation / (boost::uuids::to_string(id) + ".track");
}

fs::path MultiFileTrackManager::getBackupFilePath(const uuid& id) const {
  return fs::path(getTrackFilePath(id)).replace_extension(".trackbak");
}

fs::path MultiFileTrackManager::getBackupFilePath(const TrackLog& track) const {
  return getBackupFilePath(track.getUuid());
}

// ---- loading ----

bool MultiFileTrackManager::openStorageDirectory() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  boost::system::error_code ec;
  fs::create_directories(m_storageLocation, ec);
  if (ec) LOG_ERROR("Error creating directory " << quoted(m_storageLocation) << ": " << ec.message());
  try {
    if (loadAllTracks()) return true;
    LOG_ERROR("not all tracks could be loaded");
  } catch (...) {
    LOG_ERROR("loading tracks failed with unhandled exception");
  }
  return false;
}

bool MultiFileTrackManager::loadAllTracks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::set<uuid> found;
  for (fs::directory_iterator it(m_storageLocation), end; it != end; ++it) {
    const fs::path& path = it->path();
    if ((TrackFileFormat::isTrackFile(path) || TrackFileFormat::isTrackBackup(path)) &&
        TrackFileFormat::isValidTrackFilename(path)) {
      found.insert(TrackFileFormat::trackFileUuid(path));
    } else if (path.extension() == trackFiles::TemporarySuffix) {
      // Left by a save that was stopped; the file it was meant to replace
      // (or its backup) is still complete.
      const fs::path target = path.stem();
      if (target == "index.dat" ||
          (TrackFileFormat::isTrackFile(target) && TrackFileFormat::isValidTrackFilename(target))) {
        boost::system::error_code ignored;
        fs::remove(path, ignored);
      }
    }
  }

  std::vector<uuid> listed;
  if (!loadIndexFile(getIndexFilePath(), listed)) loadIndexFile(getIndexBackupPath(), listed);

  unsigned failures = 0;
  std::set<uuid> loaded;
  // One buffer for every file: a fresh one per track cost more in mapping
  // its pages than the read itself.
  std::string buffer;
  auto load = [&](const uuid& id) {
    // One track, one table entry, however often the index names it.
    if (!loaded.insert(id).second) return;
    std::unique_ptr<TrackLog> track = loadTrack(id, buffer);
    if (!track) {
      LOG_ERROR("error loading track with the UUID " << boost::uuids::to_string(id));
      ++failures;
      return;
    }
    m_onDisk.insert(id);
    addTrack(track.release());
  };
  for (const uuid& id : listed) {
    found.erase(id);
    load(id);
  }
  for (const uuid& id : found) load(id);
  return failures == 0;
}

bool MultiFileTrackManager::loadIndexFile(const fs::path& path, std::vector<uuid>& list) {
  try {
    const std::string bytes = readWholeFile(path);
    list = TrackFileFormat::decodeIndex(bytes.data(), bytes.size());
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("loading the index file " << quoted(path) << " failed: " << e.what());
  }
  list.clear();
  return false;
}

std::unique_ptr<TrackLog> MultiFileTrackManager::loadTrack(const uuid& id) {
  std::string buffer;
  return loadTrack(id, buffer);
}

std::unique_ptr<TrackLog> MultiFileTrackManager::loadTrack(const fs::path& path) {
  std::string buffer;
  return loadTrack(path, buffer);
}

std::unique_ptr<TrackLog> MultiFileTrackManager::loadTrack(const uuid& id, std::string& buffer) {
  const fs::path file = getTrackFilePath(id);
  std::unique_ptr<TrackLog> track = loadTrack(file, buffer);
  if (track) return track;
  const fs::path backup = getBackupFilePath(id);
  track = loadTrack(backup, buffer);
  if (track) {
    if (fs::exists(file)) fs::remove(file);
    fs::rename(backup, file);
  }
  return track;
}

std::unique_ptr<TrackLog> MultiFileTrackManager::loadTrack(const fs::path& path, std::string& buffer) {
  try {
    const uuid id = TrackFileFormat::trackFileUuid(path);
    readWholeFile(path, buffer);
    return TrackFileFormat::decodeTrack(buffer.data(), buffer.size(), id, m_imagesFolder);
  } catch (const std::exception& e) {
    LOG_ERROR("Error reading track file " << quoted(path) << ": " << e.what());
  }
  return nullptr;
}

// ---- saving ----

bool MultiFileTrackManager::saveTrack(const TrackLog& track, const fs::path& path) {
  if (track.m_temporary) return false;
  try {
    writeFileAtomically(path, TrackFileFormat::encodeTrack(track));
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("Error writing track file " << quoted(getTrackFilePath(track.getUuid())) << ": "
                                          << e.what());
  }
  return false;
}

bool MultiFileTrackManager::writeTrackFile(const TrackLog& track) {
  const uuid id = track.getUuid();
  const fs::path file = getTrackFilePath(id);
  const fs::path backup = getBackupFilePath(id);
  // A backup without its track file is the only copy: it stays until the
  // new file is in place.
  if (fs::exists(file)) fs::rename(file, backup);
  if (!saveTrack(track, file)) return false;
  m_onDisk.insert(id);
  fs::remove(backup);
  return true;
}

void MultiFileTrackManager::writeIndexFile(const std::vector<uuid>& uuids) {
  const fs::path index = getIndexFilePath();
  const fs::path backup = getIndexBackupPath();
  if (fs::exists(index)) fs::rename(index, backup);
  writeFileAtomically(index, TrackFileFormat::encodeIndex(uuids));
}

bool MultiFileTrackManager::saveTracks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::lock_guard<std::mutex> storageLock(m_storageMutex);
  try {
    std::vector<uuid> listed;
    unsigned failures = 0;
    for (unsigned i = 0; i < getNumberOfTracks(); ++i) {
      const TrackLog& track = *trackAt(i);
      // Temporary tracks never get a file, so the index leaves them out.
      if (track.m_temporary) continue;
      if (writeTrackFile(track))
        listed.push_back(track.getUuid());
      else
        ++failures;
    }
    writeIndexFile(listed);
    return failures == 0;
  } catch (const std::exception& e) {
    LOG_ERROR("error saving track files: " << e.what());
  }
  return false;
}

bool MultiFileTrackManager::saveTrack(unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::lock_guard<std::mutex> storageLock(m_storageMutex);
  return saveTrackLocked(index);
}

bool MultiFileTrackManager::saveTrackLocked(unsigned index) {
  if (index >= getNumberOfTracks()) return false;
  try {
    const TrackLog& track = *trackAt(index);
    const bool written = writeTrackFile(track);
    std::vector<uuid> listed = storedUuids();
    // A track whose file could not be written is left out of the index, even
    // while an older copy of it is still on disk.
    if (!written)
      listed.erase(std::remove(listed.begin(), listed.end(), track.getUuid()), listed.end());
    writeIndexFile(listed);
    return written;
  } catch (const std::exception&) {
  }
  return false;
}

bool MultiFileTrackManager::store(int trackId) {
  try {
    if (trackId == InvalidTrackId) return saveTracks();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return saveTrack(findTrackById(trackId));
  } catch (...) {
    LOG_ERROR("saving tracks failed with unhandled exception");
  }
  return false;
}

// ---- table hooks ----

void MultiFileTrackManager::onCreateTrack(TrackLog* track, boost::optional<uuid> id) {
  track->setUuid(id ? *id : m_uuidGenerator());
  TrackManagerAPI::onCreateTrack(track, id);
}

void MultiFileTrackManager::onAddTrack(TrackLog* track) { TrackManagerAPI::onAddTrack(track); }

void MultiFileTrackManager::onDeleteTrack(TrackLog* track) {
  const uuid id = track->getUuid();
  fs::remove(getTrackFilePath(id));
  fs::remove(getBackupFilePath(id));
  m_onDisk.erase(id);
  TrackManagerAPI::onDeleteTrack(track);
}
