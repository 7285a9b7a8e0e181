/*
 * Keeps the table of tracks and coordinates what hangs on a track: its storage, figures, drawn
 * line, photo icons, live session and recording. Calls name a track by an int id derived from its
 * uuid, find it under one recursive mutex and hand the work to the helper concerned. The storage,
 * line drawer and recorder work on the same mutex and table and reach back through callbacks. A
 * track enters through insertNewTrack when new or addTrack when loaded, and leaves through
 * onRemoveTrack, which undoes these ties in a fixed order.
 */
#include "engine/tracks/TrackManagerAPI.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/tracks/live/LiveTracker.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace pt = boost::posix_time;

namespace {

// A key missing from the INI leaves the built-in colour in force; a present one is converted from
// its text and replaces the whole colour.
Vector4<float> colourSetting(const INIFile& ini, const std::string& key,
                             const Vector4<float>& fallback) {
  if (!ini.hasParam(key)) return fallback;
  return ini_parameters::convert<Vector4<float>>(ini.getString(key));
}
} // namespace

// The shared pointers are moved into members, so later initialisers read the members and not the
// emptied parameters. Writing this->configuration() calls the method, which the parameter of the
// same name would otherwise hide. The line drawer and the recorder receive the manager's mutex and
// table themselves, not copies.
TrackManagerAPI::TrackManagerAPI(std::shared_ptr<ConfigurationAPI> configuration,
                                 std::shared_ptr<KorvaneRendererAPI> renderer,
                                 std::shared_ptr<GeoProcessingAPI> geoprocessing,
                                 std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                                 std::shared_ptr<GeographyAPI> geography,
                                 std::shared_ptr<ServerCommunicationAPI> serverCommunication,
                                 std::unique_ptr<TrackStorage> storage)
    : m_configuration(std::move(configuration)), m_renderer(std::move(renderer)),
      m_geoprocessing(std::move(geoprocessing)), m_shapeDatabase(std::move(shapeDatabase)),
      m_geography(std::move(geography)), m_serverCommunication(std::move(serverCommunication)),
      m_storage(std::move(storage)), m_lineStyles(this->configuration()), m_statistics(m_geoprocessing),
      m_lines(m_mutex, m_tracks, m_renderer, m_geoprocessing, linesHost()),
      m_recorder(m_mutex, m_tracks, m_statistics, m_geoprocessing, this->configuration(), recorderHost()) {
  // The attach below and the later hooks for new and deleted tracks use the storage without
  // testing it, so a null one ends construction here.
  if (!m_storage) throw std::invalid_argument("The track manager needs a storage.");
  TrackStorage::Tracks tracks;
  tracks.mutex = &m_mutex;
  tracks.table = &m_tracks;
  // Through these callbacks the storage changes the manager's own table: removeAll empties it
  // without calling the storage's delete hook, and add takes in a loaded track without storing it
  // again.
  tracks.removeAll = [this] { removeAllTracks(); };
  tracks.add = [this](TrackLog* track) { return addTrack(track); };
  m_storage->attach(std::move(tracks));
  const INIFile& ini = this->configuration();
  auto pair = [&](const char* key, Vector4<float> a, const char* highlightKey, Vector4<float> b) {
    return std::make_pair(colourSetting(ini, key, a), colourSetting(ini, highlightKey, b));
  };
  auto own = pair("TRACK_MANAGER/USER_TRACK_COLOR", {0.8f, 0.85f, 0.2f, 1.0f},
                  "TRACK_MANAGER/USER_TRACK_HIGHLIGHT_COLOR", {0.9f, 0.94f, 0.1f, 1.0f});
  setUserTrackColor(own.first, own.second);
  auto imported = pair("TRACK_MANAGER/GPX_IMPORT_COLOR", {0.77f, 0.0f, 0.91f, 1.0f},
                       "TRACK_MANAGER/GPX_IMPORT_HIGHLIGHT_COLOR", {0.87f, 0.0f, 0.96f, 1.0f});
  setGPXImportTrackColor(imported.first, imported.second);
  auto shared = pair("TRACK_MANAGER/SHARED_TRACK_COLOR", {0.18f, 1.0f, 0.18f, 1.0f},
                     "TRACK_MANAGER/SHARED_TRACK_HIGHLIGHT_COLOR", {0.28f, 1.0f, 0.28f, 1.0f});
  setSharedTrackColor(shared.first, shared.second);
  // The recording defaults equal those of the user's own tracks, so a recording looks like an
  // ordinary track until the INI sets these keys.
  auto recording =
      pair("TRACK_MANAGER/CURRENT_TRACKING_COLOR", {0.8f, 0.85f, 0.2f, 1.0f},
           "TRACK_MANAGER/CURRENT_TRACKING_HIGHLIGHT_COLOR", {0.9f, 0.94f, 0.1f, 1.0f});
  setCurrentlyRecordingTrackColor(recording.first, recording.second);
  setFilterParms(0.5, 0.5, 2.0);
  m_liveTracker = makeLiveTracker(ini);
}

TrackManagerAPI::~TrackManagerAPI() {
  // The polling thread first, while it may still make and store tracks;
  // then the line thread, before anything it reads goes.
  liveTracker().shutDown();
  m_lines.stop();
  // Rendering is switched off track by track, with the lock held only to fetch the id and not
  // while disableTrackRendering runs. The size is read again each round because the lock was free
  // in between.
  for (unsigned i = 0;; ++i) {
    int id;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (i >= m_tracks.size()) break;
      id = trackIdFromUuid(m_tracks.at(i)->getUuid());
      // Found where it is rather than by a search of the table per track.
      m_tracks.remember(id, i);
    }
    disableTrackRendering(id);
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The line drawer is cleared before the table because it was built with a reference to that
  // table.
  m_lines.clear();
  m_tracks.clear();
}

const INIFile& TrackManagerAPI::configuration() const {
  // Static, so the reference handed out without a configuration stays valid; callers then find no
  // parameters and use their built-in values.
  static const INIFile s_empty;
  return m_configuration ? m_configuration->getConfiguration() : s_empty;
}

// Adds icons for the photos that loaded tracks bring along. It visits just the tracks in the table
// at this moment, so the storage must have been loaded before.
void TrackManagerAPI::postInit() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (TrackLog* track : m_tracks) {
    const int id = trackIdFromUuid(track->getUuid());
    for (const TrackImageFile& image : track->getImages()) addRenderableForTrackImage(id, image);
  }
}

// ---- ids ----

int TrackManagerAPI::trackIdFromUuid(const boost::uuids::uuid& uuid) { return TrackTable::idOf(uuid); }

std::string TrackManagerAPI::getOriginGroup(const std::string& origin) {
  return trackKeys::originGroup(origin);
}

// ---- track table ----

unsigned TrackManagerAPI::getNumberOfTracks() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return static_cast<unsigned>(m_tracks.size());
}

unsigned TrackManagerAPI::findTrackById(int id) const {
  // An unknown id yields TrackTable::NotFound, which trackExists tests for. The result is a
  // position, not an id, and can go stale once tracks are removed.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks.indexOf(id);
}

bool TrackManagerAPI::trackExists(int id) const { return findTrackById(id) != TrackTable::NotFound; }

TrackLog* TrackManagerAPI::getTrack(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks.require(id);
}

const TrackLog* TrackManagerAPI::getTrack(int id) const {
  // The lock covers the lookup alone, not what the caller later does with the pointer.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks.require(id);
}

std::vector<int> TrackManagerAPI::getTrackIds(bool excludeRecording) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<int> ids;
  // Temporary tracks and those of the OriginGroupMLT group are left out whatever the flag says, so
  // neither form of findTrackID can find them. The flag additionally drops the track being
  // recorded.
  for (TrackLog* track : m_tracks) {
    if (track->m_temporary || getOriginGroup(track->getOrigin()) == OriginGroupMLT) continue;
    int id = trackIdFromUuid(track->getUuid());
    if (excludeRecording && id == m_recorder.recordingTrackId()) continue;
    ids.push_back(id);
  }
  return ids;
}

// The lock is held across the whole search, so an id listed by getTrackIds still has its place in
// the table when it is looked up. getTrackIds locks again, which the recursive mutex allows.
int TrackManagerAPI::findTrackID(const boost::uuids::uuid& uuid) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (int id : getTrackIds(false))
    if (m_tracks.at(m_tracks.indexOf(id))->getUuid() == uuid) return id;
  return InvalidTrackId;
}

// If several listed tracks share the number, the first in table order wins.
int TrackManagerAPI::findTrackID(const unsigned long long& nid) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (int id : getTrackIds(false))
    if (m_tracks.at(m_tracks.indexOf(id))->getNID() == nid) return id;
  return InvalidTrackId;
}

int TrackManagerAPI::createTrack(const std::string& description, bool temporary,
                                 boost::optional<boost::uuids::uuid> uuid) {
  return createTrack(new TrackLog(description, temporary), uuid);
}

int TrackManagerAPI::createTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid) {
  return insertNewTrack(track, uuid, true);
}

// The wanted uuid is passed on to the storage hook in onCreateTrack, so the id is derived only
// after that call; one taken earlier could come from a different uuid. The default type overwrites
// a type that a passed TrackLog already had.
int TrackManagerAPI::insertNewTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid, bool storeNow) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  track->setType(getDefaultTrackType());
  const unsigned index = m_tracks.append(track);
  m_lines.trackAdded();
  onCreateTrack(track, uuid);
  m_recorder.restartStorePolicy();
  int id = trackIdFromUuid(track->getUuid());
  m_statistics.startEmpty(id);
  m_tracks.remember(id, index);
  // The store policy starts over a second time only when the store succeeded. With storeNow false
  // the track is in the table but has not been stored by this call.
  if (storeNow && store(id)) m_recorder.restartStorePolicy();
  return id;
}

// Unlike insertNewTrack, this keeps the track's own type, skips the storage's create hook and
// stores nothing, so loading a folder does not write its tracks back.
int TrackManagerAPI::addTrack(TrackLog* track) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const unsigned index = m_tracks.append(track);
  // A loaded track brings its figures along; the running ones are made from
  // its samples when first asked for.
  m_lines.trackAdded();
  onAddTrack(track);
  int id = trackIdFromUuid(track->getUuid());
  m_tracks.remember(id, index);
  return id;
}

// The storage goes first because it receives the wanted uuid; onAddTrack then derives the id for
// the session index from the track's uuid.
void TrackManagerAPI::onCreateTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid) {
  m_storage->onCreateTrack(*track, uuid);
  onAddTrack(track);
}

// A track for which sessionOf finds no session is not entered in the index. onRemoveTrack makes
// the same test to undo the entry.
void TrackManagerAPI::onAddTrack(TrackLog* track) {
  if (const boost::optional<unsigned> session = TrackSessionIndex::sessionOf(*track))
    updateMultiLiveTrackingSessions(trackIdFromUuid(track->getUuid()), *session, true);
}

// Runs while the track is still in the table, so its id remains valid for the image removal;
// onRemoveTrack must come afterwards.
void TrackManagerAPI::onDeleteTrack(TrackLog* track) {
  m_storage->onDeleteTrack(*track);
  // A deleted track takes its photos along; a track that only leaves the
  // table (a switch of the storage folder) keeps them.
  removeImages(trackIdFromUuid(track->getUuid()), true, true);
}

// The id is taken first because the track is not touched again after m_tracks.remove. Rendering,
// icons and line state go while the table entry still exists. The index must be the track's
// current position, since both the line drawer and the table remove by it.
void TrackManagerAPI::onRemoveTrack(TrackLog* track, unsigned index) {
  int id = trackIdFromUuid(track->getUuid());
  disableTrackRendering(id);
  deletePhotoIcons(id);
  m_lineStyles.forgetTrack(id);
  if (const boost::optional<unsigned> session = TrackSessionIndex::sessionOf(*track))
    updateMultiLiveTrackingSessions(id, *session, false);
  m_recorder.forget(id);
  // Without this the recorder would go on naming a track that has left the table.
  if (m_recorder.recordingTrackId() == id) m_recorder.setRecordingTrackId(InvalidTrackId);
  m_lines.trackRemoved(index, id);
  m_tracks.remove(index);
  m_statistics.forget(id);
}

void TrackManagerAPI::updateMultiLiveTrackingSessions(int id, unsigned session, bool add) {
  m_sessions.update(id, session, add);
}

// Deleting has two steps: the storage is told and the photos go first, then the track leaves the
// table. removeAllTracks takes only the second step.
void TrackManagerAPI::deleteTrack(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  unsigned index = m_tracks.requireIndex(id);
  TrackLog* track = m_tracks.at(index);
  onDeleteTrack(track);
  onRemoveTrack(track, index);
}

// Tracks are taken from the end, so the positions of those still waiting do not shift. The loop
// ends only because onRemoveTrack shrinks the table each time.
void TrackManagerAPI::removeAllTracks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  while (!m_tracks.empty()) {
    unsigned last = static_cast<unsigned>(m_tracks.size() - 1);
    onRemoveTrack(m_tracks.at(last), last);
  }
}

void TrackManagerAPI::clearTrackSamples(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  unsigned index = m_tracks.requireIndex(id);
  m_tracks.at(index)->clear();
  m_statistics.startEmpty(id);
  // Fixes held back for the old samples have nothing left to continue.
  m_recorder.forget(id);
}

// ---- metadata ----

// Each field is read and written under the manager's lock by the table.
std::string TrackManagerAPI::getName(int id) const { return m_tracks.read(id, &TrackLog::getName); }
std::string TrackManagerAPI::getComment(int id) const { return m_tracks.read(id, &TrackLog::getComment); }
std::string TrackManagerAPI::getType(int id) const { return m_tracks.read(id, &TrackLog::getType); }
std::string TrackManagerAPI::getRegion(int id) const { return m_tracks.read(id, &TrackLog::getRegion); }
std::string TrackManagerAPI::getOrigin(int id) const { return m_tracks.read(id, &TrackLog::getOrigin); }
std::string TrackManagerAPI::getAuthor(int id) const { return m_tracks.read(id, &TrackLog::getAuthor); }
pt::ptime TrackManagerAPI::getCreationTime(int id) const { return m_tracks.read(id, &TrackLog::getCreationTime); }
pt::ptime TrackManagerAPI::getModificationTime(int id) const {
  return m_tracks.read(id, &TrackLog::getModificationTime);
}
boost::uuids::uuid TrackManagerAPI::getUuid(int id) const { return m_tracks.read(id, &TrackLog::getUuid); }
float TrackManagerAPI::getSamplingDistance(int id) const {
  return m_tracks.read(id, &TrackLog::m_samplingDistance);
}
bool TrackManagerAPI::isTemporaryTrack(int id) const { return m_tracks.read(id, &TrackLog::m_temporary); }
bool TrackManagerAPI::setName(int id, const std::string& name) {
  return m_tracks.write(id, &TrackLog::setName, name);
}
bool TrackManagerAPI::setComment(int id, const std::string& comment) {
  return m_tracks.write(id, &TrackLog::setComment, comment);
}
bool TrackManagerAPI::setType(int id, const std::string& type) {
  return m_tracks.write(id, &TrackLog::setType, type);
}
bool TrackManagerAPI::setRegion(int id, const std::string& region) {
  return m_tracks.write(id, &TrackLog::setRegion, region);
}
bool TrackManagerAPI::setOrigin(int id, const std::string& origin) {
  return m_tracks.write(id, &TrackLog::setOrigin, origin);
}
bool TrackManagerAPI::setAuthor(int id, const std::string& author) {
  return m_tracks.write(id, &TrackLog::setAuthor, author);
}
bool TrackManagerAPI::setNID(int id, const unsigned long long& nid) {
  return m_tracks.write(id, &TrackLog::setNID, nid);
}

// An unknown id is answered with all 64 bits set, so a caller can ask without checking first that
// the track exists.
unsigned long long TrackManagerAPI::getNID(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  unsigned index = m_tracks.indexOf(id);
  return index == TrackTable::NotFound ? 0xFFFFFFFFFFFFFFFFull : m_tracks.at(index)->getNID();
}

// A time of not-a-date-time asks for the smallest step forward: a stored 10:00:00.000 becomes
// 10:00:00.001. A stored time that is itself special is left alone, since adding to it gives no
// real time.
void TrackManagerAPI::setModificationTime(int id, const pt::ptime& time) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TrackLog* track = m_tracks.require(id);
  pt::ptime value = time;
  if (time.is_not_a_date_time()) {
    value = track->getModificationTime();
    if (!value.is_special()) value += pt::milliseconds(1);
  }
  track->setModificationTime(value);
}

void TrackManagerAPI::setSamplingDistance(int id, float distance) {
  // The other setters pass a TrackLog method to the table's write; the distance is a plain member,
  // so a lambda takes that place.
  auto set = [](TrackLog& track, float value) {
    track.m_samplingDistance = value;
    return true;
  };
  m_tracks.write(id, set, distance);
}

// ---- statistics and samples ----

const TrackStatistics& TrackManagerAPI::getTrackStatistics(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  unsigned index = m_tracks.requireIndex(id);
  // A track without figures of its own gets them from its samples; they are then kept in the track
  // and stored, which needs the const_cast in this const method. That call returns the running
  // figures, while later calls return the track's own once these are filled.
  if (m_tracks.at(index)->getStatistics().empty()) {
    const IncrementalTrackStatistics& statistics = m_statistics.figures(id, *m_tracks.at(index));
    const_cast<TrackManagerAPI*>(this)->storeStaticTrackStatistics(id, statistics);
    return statistics;
  }
  return m_tracks.at(index)->getStatistics();
}

StaticTrackStatistics TrackManagerAPI::getTrackStatisticsCopy(int id) const {
  // The lock spans both lookup and copy, so another thread using the same lock cannot change the
  // figures in between.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return StaticTrackStatistics(getTrackStatistics(id));
}

// Setting the figures also stores the track at once, so even a first read through
// getTrackStatistics can cause a write.
void TrackManagerAPI::storeStaticTrackStatistics(int id, const TrackStatistics& statistics) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_tracks.require(id)->setStatistics(StaticTrackStatistics(statistics));
  store(id);
}

void TrackManagerAPI::updateTrackStatistics(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_statistics.rebuild(id, *m_tracks.require(id));
}

bool TrackManagerAPI::usesTerrainHeights(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_statistics.terrainHeights(id, *m_tracks.require(id)) > 0;
}

bool TrackManagerAPI::hasHeights(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_statistics.heightSamples(id, *m_tracks.require(id)) > 0;
}

// The first pass decides whose heights count, the second finds their range. False means there were
// no samples or no usable height, and the three outputs then keep the caller's values.
bool TrackManagerAPI::getProfileHeightRange(int id, float& lowest, float& highest, bool& terrain) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const TrackLog& track = *m_tracks.require(id);
  bool any = false, allZero = true;
  for (uint32_t s = 0; s < track.getTrackSegmentCount(); ++s) {
    const TrackSegment& segment = *track.getTrackSegment(s);
    for (uint32_t i = 0; i < segment.getSampleCount(); ++i) {
      any = true;
      // One height other than 0 is enough to use the track's own: 0, 0, 12 gives the range 0 to
      // 12, while 0, 0, 0 turns to the terrain.
      allZero = allZero && segment.getTrackSample(i).height == 0.0f;
    }
  }
  if (!any) return false;
  // A track without heights draws the terrain's, where the terrain gives
  // one: a sample off the model has no height, not 0 m.
  const bool fromTerrain = allZero && m_geoprocessing;
  // Starting from an inverted range lets the first usable height set both ends. If none turns up,
  // low stays above high and the test after the loops returns false.
  float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
  for (uint32_t s = 0; s < track.getTrackSegmentCount(); ++s) {
    const TrackSegment& segment = *track.getTrackSegment(s);
    for (uint32_t i = 0; i < segment.getSampleCount(); ++i) {
      const TrackSample& sample = segment.getTrackSample(i);
      float height = sample.height;
      if (fromTerrain &&
          !m_geoprocessing->getHeightFieldSample(GeodCoordT<float>(sample.latitude, sample.longitude), height))
        continue;
      // An infinite height would stretch the range without end, and NaN has no order, so neither
      // takes part.
      if (!std::isfinite(height)) continue;
      low = std::min(low, height);
      high = std::max(high, height);
    }
  }
  if (!(low <= high)) return false;
  terrain = fromTerrain;
  lowest = low;
  highest = high;
  return true;
}

unsigned TrackManagerAPI::calculateSampleCount(int id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks.require(id)->calculateSampleCount();
}

void TrackManagerAPI::calculateLatLonHeight(int id, unsigned n, float& lat, float& lon,
                                            float& height, float& accuracy, pt::ptime& time) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_tracks.require(id)->calculateLatLonHeight(n, lat, lon, height, accuracy, time);
}

// Copies a run of samples under a single lock. Calling calculateLatLonHeight for each one would
// lock every time, and the track could change between two calls.
void TrackManagerAPI::getSamples(int id, std::size_t first, std::size_t count,
                                 std::vector<TrackSample>& out) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_tracks.require(id)->copySamples(first, count, out);
}

// False when the id is unknown, which is logged, or when flyTo gives no centre; the outputs are
// written only on success.
bool TrackManagerAPI::getFlyToInfo(int id, float& lat, float& lon, float& height,
                                   float& distance) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  unsigned index = m_tracks.indexOf(id);
  if (index == TrackTable::NotFound) {
    LOG_ERROR("Update of non-existing track requested.");
    return false;
  }
  Vector3<float> centre;
  float radius = 0.0f;
  if (!m_statistics.flyTo(id, *m_tracks.at(index), centre, radius)) return false;
  float h = 0.0f;
  // The centre is a Cartesian point; toGeodetic returns its latitude and longitude and delivers
  // the height through h.
  GeodCoordT<float> g = trDatum::defaultDatum().toGeodetic(centre, h);
  lat = g.lat;
  lon = g.lon;
  height = h;
  distance = radius;
  return true;
}

// ---- vocabulary ----

std::vector<std::string> TrackManagerAPI::getTypeList() const {
  const INIFile& ini = configuration();
  const std::string key = "TRACK_MANAGER/USER_TRACK_TYPE_LIST";
  // Item 0 decides: a configured list replaces the built-in one entirely and is not merged with
  // it, and a list without item 0 counts as missing.
  if (ini.hasParam(INIFile::getGroupItemName(key, 0))) return ini.getGroup<std::string>(key);
  return {TypeUndefined,    TypeBicycle,   TypeMTB,      TypeRacingCycle,
          TypeViaFerrata,   TypeHike,      TypeMountainHike, TypeAlpineTour,
          TypeSkiTour,      TypeAlpineSkiing, TypeJogging, TypeOther};
}

std::vector<std::string> TrackManagerAPI::getOriginList() const {
  return {OriginUserTracking, OriginPlanned, OriginGPXImport};
}

std::string TrackManagerAPI::getDefaultTrackType() const {
  return configuration().get<std::string>("TRACK_MANAGER/USER_TRACK_DEFAULT_TYPE",
                                          std::string(TypeUndefined));
}

// ---- recording ----

SampleRecorder::Host TrackManagerAPI::recorderHost() {
  // The callbacks capture this and are handed over while the manager is still being constructed,
  // so they may be called only once that is done.
  SampleRecorder::Host host;
  host.store = [this](int id) { return store(id); };
  // An empty ptime is not-a-date-time, so a touch moves the modification time on by 1 ms instead
  // of reading the clock.
  host.touch = [this](int id) { setModificationTime(id, pt::ptime()); };
  // Samples of a track that is not drawn queue no line work. The table is read without locking
  // here, so the caller must already hold the manager's mutex.
  host.samplesAdded = [this](int id) {
    if (m_tracks.require(id)->m_rendering || isTrackRenderingEnabled(id)) m_lines.queue(id);
  };
  return host;
}

void TrackManagerAPI::setFilterParms(double a, double b, double c) { m_recorder.setFilterParms(a, b, c); }

// InvalidTrackId leaves no track recording. An unknown id is refused and changes nothing, and
// naming the current track again succeeds without a redraw.
bool TrackManagerAPI::setRecordingTrack(int trackId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (trackId != InvalidTrackId && !trackExists(trackId)) return false;
  const int before = m_recorder.recordingTrackId();
  if (before == trackId) return true;
  // Set before the redraw below, so that enableTrackRendering already finds the new recording
  // track in place.
  m_recorder.setRecordingTrackId(trackId);
  // Both tracks change their style: a shown one is drawn anew in its new one.
  for (int id : {before, trackId}) {
    // Either id may be InvalidTrackId, and the earlier track may have left the table, so both are
    // checked before their lines are touched.
    if (id == InvalidTrackId || !trackExists(id) || !isTrackRenderingEnabled(id)) continue;
    disableTrackRendering(id);
    enableTrackRendering(id);
  }
  return true;
}

// Takes no lock itself: the recorder was built with the manager's mutex and table, and reports
// back through the callbacks of recorderHost.
bool TrackManagerAPI::addSample(int trackId, float lat, float lon, float height, float accuracy,
                                const pt::ptime& time, bool newSegment, bool rejectOlder,
                                bool mayStore, bool filter) {
  return m_recorder.addSample(trackId, lat, lon, height, accuracy, time, newSegment, rejectOlder, mayStore,
                              filter);
}
