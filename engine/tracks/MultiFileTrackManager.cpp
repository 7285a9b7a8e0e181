#include "engine/tracks/MultiFileTrackManager.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/tracks/LiveTracker.h"
#include "engine/tracks/TrackFiles.h"

#include <boost/filesystem/operations.hpp>

#include <set>
#include <stdexcept>

namespace fs = boost::filesystem;
using boost::uuids::uuid;

namespace {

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

// ---- construction ----

MultiFileTrackManager::MultiFileTrackManager(
    std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<KorvaneRendererAPI> renderer,
    std::shared_ptr<GeoProcessingAPI> geoprocessing, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
    std::shared_ptr<GeographyAPI> geography,
    std::shared_ptr<ServerCommunicationAPI> serverCommunication)
    : TrackManagerAPI(configuration, std::move(renderer), std::move(geoprocessing),
                      std::move(shapeDatabase), std::move(geography), std::move(serverCommunication)),
      m_configurationService(std::move(configuration)),
      m_uuidEngine(std::random_device{}()), m_uuidGenerator(&m_uuidEngine),
      m_baseStorageLocation(storageFolder(required(m_configurationService))),
      m_store(m_baseStorageLocation, imagesFolder(*m_configurationService)) {
  openStorageDirectory();
  postInit();
}

MultiFileTrackManager::~MultiFileTrackManager() { liveTracker().shutDown(); }

std::vector<const TrackLog*> MultiFileTrackManager::table() const {
  std::vector<const TrackLog*> tracks;
  for (unsigned i = 0; i < getNumberOfTracks(); ++i) tracks.push_back(trackAt(i));
  return tracks;
}

// ---- the folder ----

std::string MultiFileTrackManager::getStorageLocation() const { return m_store.folder().string(); }

std::string MultiFileTrackManager::getBaseStorageLocation() const {
  return m_baseStorageLocation.string();
}

bool MultiFileTrackManager::setStorageLocation(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (trackFiles::normalForm(path) == trackFiles::normalForm(m_store.folder())) return true;
  // The tracks only leave the table: their files, and their photos, stay
  // where they are for the next time this folder is opened.
  removeAllTracks();
  m_store.setFolder(path);
  openStorageDirectory();
  return true;
}

std::vector<int> MultiFileTrackManager::setStorageLocationTakingTracks(const std::string& path,
                                                                       const std::vector<int>& ids) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (trackFiles::normalForm(path) == trackFiles::normalForm(m_store.folder())) return {};
  std::vector<const TrackLog*> taken;
  for (int id : ids)
    if (trackExists(id)) taken.push_back(getTrack(id));
  const std::vector<uuid> went = m_store.copyInto(path, taken, table());
  const std::set<uuid> gone(went.begin(), went.end());
  std::vector<int> moved;
  std::set<int> answered;
  for (int id : ids)
    if (trackExists(id) && gone.count(getTrack(id)->getUuid()) && answered.insert(id).second)
      moved.push_back(id);
  setStorageLocation(path);
  // The new folder's index lists the tracks that came along, after its own.
  if (!moved.empty()) m_store.writeIndex(table());
  return moved;
}

// ---- loading and saving ----

bool MultiFileTrackManager::openStorageDirectory() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<std::unique_ptr<TrackLog>> loaded;
  bool complete = false;
  bool thrown = false;
  try {
    complete = m_store.loadAll(loaded);
  } catch (...) {
    thrown = true;
  }
  for (std::unique_ptr<TrackLog>& track : loaded) addTrack(track.release());
  if (thrown) {
    LOG_ERROR("loading tracks failed with unhandled exception");
    return false;
  }
  if (!complete) LOG_ERROR("not all tracks could be loaded");
  return complete;
}

bool MultiFileTrackManager::store(int trackId) {
  try {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (trackId == InvalidTrackId) return m_store.saveAll(table());
    const unsigned index = findTrackById(trackId);
    if (index >= getNumberOfTracks()) return false;
    return m_store.save(*trackAt(index), table());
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
  m_store.remove(track->getUuid());
  TrackManagerAPI::onDeleteTrack(track);
}
