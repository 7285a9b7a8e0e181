#pragma once
// The track manager service: owns every track, gives each an id folded from
// its uuid, records samples into them and answers questions about their
// metadata and statistics. Persistence is the storage it is given
// (TrackStorage.h).
//
// Locks: m_mutex (recursive) guards everything per track and every sequence
// of calls on the track table. The collaborators (the track table, the
// recording filter, the running statistics, the line styles, the photo
// icons, the drawn lines, the session index, the storage) each guard their own state with a
// lock that is only ever taken inside m_mutex, never around it. The drawn
// lines' line thread takes m_mutex itself (TrackLines.h), and so does the
// storage around its reads of the table. The live tracker calls the manager
// and the renderer holding no lock of its own. The GPX import (TrackGpxImport.h),
// the cutter (TrackCutter.h) and the region ranking (TrackRegionRanking.h)
// keep no state and hold no lock: the import fills the table through calls
// that take m_mutex one at a time.

#include "engine/tracks/drawing/TrackLineQueue.h"
#include "engine/tracks/drawing/TrackLineStyles.h"
#include "engine/tracks/drawing/TrackLines.h"
#include "engine/tracks/drawing/TrackPhotoIcons.h"
#include "engine/tracks/live/SampleRecorder.h"
#include "engine/tracks/live/TrackSessionIndex.h"
#include "engine/tracks/model/TrackKeys.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/model/TrackStatistics.h"
#include "engine/tracks/model/TrackStatisticsCache.h"
#include "engine/tracks/model/TrackTable.h"
#include "engine/tracks/storage/TrackStorage.h"

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <boost/filesystem/path.hpp>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ConfigurationAPI;
class KorvaneRendererAPI;
class GeoProcessingAPI;
class ShapeDatabaseAPI;
class GeographyAPI;
class ServerCommunicationAPI;
class INIFile;
class LiveTracker;
class LiveTrackingClient;
class DynamicRegionsAPI;
struct GpxImportReport;

class ResidentLineStringRenderSettings;

class TrackManagerAPI {
public:
  static constexpr int InvalidTrackId = -1;
  static constexpr const char* TypeUndefined = trackKeys::TypeUndefined;
  static constexpr const char* TypeBicycle = trackKeys::TypeBicycle;
  static constexpr const char* TypeMTB = trackKeys::TypeMTB;
  static constexpr const char* TypeRacingCycle = trackKeys::TypeRacingCycle;
  static constexpr const char* TypeViaFerrata = trackKeys::TypeViaFerrata;
  static constexpr const char* TypeHike = trackKeys::TypeHike;
  static constexpr const char* TypeMountainHike = trackKeys::TypeMountainHike;
  static constexpr const char* TypeAlpineTour = trackKeys::TypeAlpineTour;
  static constexpr const char* TypeSkiTour = trackKeys::TypeSkiTour;
  static constexpr const char* TypeAlpineSkiing = trackKeys::TypeAlpineSkiing;
  static constexpr const char* TypeJogging = trackKeys::TypeJogging;
  static constexpr const char* TypeFlight = trackKeys::TypeFlight;
  static constexpr const char* TypeOther = trackKeys::TypeOther;
  static constexpr const char* OriginUndefined = trackKeys::OriginUndefined;
  static constexpr const char* OriginUserTracking = trackKeys::OriginUserTracking;
  static constexpr const char* OriginGPXImport = trackKeys::OriginGPXImport;
  static constexpr const char* OriginIGCImport = trackKeys::OriginIGCImport;
  static constexpr const char* OriginPlanned = trackKeys::OriginPlanned;
  static constexpr const char* OriginShared = trackKeys::OriginShared;
  static constexpr const char* OriginMLTSession = trackKeys::OriginMLTSession;
  static constexpr const char* OriginGroupOwn = trackKeys::OriginGroupOwn;
  static constexpr const char* OriginGroupImported = trackKeys::OriginGroupImported;
  static constexpr const char* OriginGroupShared = trackKeys::OriginGroupShared;
  static constexpr const char* OriginGroupMLT = trackKeys::OriginGroupMLT;

  // Held-back samples kept per track while the recording filter waits for
  // a good fix; the oldest go first beyond this.
  static constexpr std::size_t MaxHeldBackSamples = RecordingFilter::MaxHeldBackSamples;

  TrackManagerAPI(std::shared_ptr<ConfigurationAPI> configuration,
                  std::shared_ptr<KorvaneRendererAPI> renderer,
                  std::shared_ptr<GeoProcessingAPI> geoprocessing,
                  std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                  std::shared_ptr<GeographyAPI> geography,
                  std::shared_ptr<ServerCommunicationAPI> serverCommunication,
                  std::unique_ptr<TrackStorage> storage);
  virtual ~TrackManagerAPI();
  TrackManagerAPI(const TrackManagerAPI&) = delete;
  TrackManagerAPI& operator=(const TrackManagerAPI&) = delete;

  // ---- persistence, by the storage ----
  // Moving tracks along to another folder is asked of storage() directly.
  bool store(int trackId) { return m_storage->store(trackId); }
  std::string getStorageLocation() const { return m_storage->getStorageLocation(); }
  std::string getBaseStorageLocation() const { return m_storage->getBaseStorageLocation(); }
  bool setStorageLocation(const std::string& path) { return m_storage->setStorageLocation(path); }
  TrackStorage& storage() { return *m_storage; }
  const TrackStorage& storage() const { return *m_storage; }

  void postInit();

  // ---- ids ----
  static int trackIdFromUuid(const boost::uuids::uuid& uuid);
  static std::string getOriginGroup(const std::string& origin);

  // ---- track table ----
  unsigned getNumberOfTracks() const;
  unsigned findTrackById(int id) const;
  bool trackExists(int id) const;
  TrackLog* getTrack(int id);
  const TrackLog* getTrack(int id) const;
  std::vector<int> getTrackIds(bool excludeRecording) const;
  int findTrackID(const boost::uuids::uuid& uuid) const;
  int findTrackID(const unsigned long long& nid) const;
  int createTrack(const std::string& description, bool temporary,
                  boost::optional<boost::uuids::uuid> uuid = boost::none);
  int createTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid = boost::none);
  int addTrack(TrackLog* track);
  void deleteTrack(int id);
  void removeAllTracks();
  void clearTrackSamples(int id);

  // ---- metadata ----
  std::string getName(int id) const;
  bool setName(int id, const std::string& name);
  std::string getComment(int id) const;
  bool setComment(int id, const std::string& comment);
  std::string getType(int id) const;
  bool setType(int id, const std::string& type);
  std::string getRegion(int id) const;
  bool setRegion(int id, const std::string& region);
  std::string getOrigin(int id) const;
  bool setOrigin(int id, const std::string& origin);
  std::string getAuthor(int id) const;
  bool setAuthor(int id, const std::string& author);
  unsigned long long getNID(int id) const;
  bool setNID(int id, const unsigned long long& nid);
  boost::posix_time::ptime getCreationTime(int id) const;
  boost::posix_time::ptime getModificationTime(int id) const;
  // not-a-date-time advances the stored time by one millisecond.
  void setModificationTime(int id, const boost::posix_time::ptime& time);
  boost::uuids::uuid getUuid(int id) const;
  float getSamplingDistance(int id) const;
  void setSamplingDistance(int id, float distance);
  bool isTemporaryTrack(int id) const;

  // ---- statistics and samples ----
  // The reference stays valid while the track exists; callers that share
  // the manager between threads copy it (StaticTrackStatistics) at once.
  const TrackStatistics& getTrackStatistics(int id) const;
  StaticTrackStatistics getTrackStatisticsCopy(int id) const;
  void storeStaticTrackStatistics(int id, const TrackStatistics& statistics);
  void updateTrackStatistics(int id);
  // Whether the running figures of the track took the terrain's height for
  // any of its samples (where the terrain is loaded it replaces the track's).
  bool usesTerrainHeights(int id) const;
  // Whether any sample of the track has a height for its figures: the
  // terrain's, or its own when the track has heights (not all 0). A track
  // without heights away from the terrain model has none.
  bool hasHeights(int id) const;
  // The lowest and highest of the heights a height profile of the track
  // draws: its own heights, or, when all of them are 0 (a track without
  // heights), the terrain's at its samples where the terrain gives one.
  // Unfiltered, so that they are the profile's top and bottom. False for a
  // track without samples or without any such height; `terrain` tells
  // which heights they are.
  bool getProfileHeightRange(int id, float& lowest, float& highest, bool& terrain) const;
  unsigned calculateSampleCount(int id) const;
  void calculateLatLonHeight(int id, unsigned n, float& lat, float& lon, float& height,
                             float& accuracy, boost::posix_time::ptime& time) const;
  // Up to count samples from the first-th on, in order, read under one
  // lock into out (cleared first).
  void getSamples(int id, std::size_t first, std::size_t count, std::vector<TrackSample>& out) const;
  bool getFlyToInfo(int id, float& lat, float& lon, float& height, float& distance) const;

  // ---- recording (SampleRecorder.h) ----
  bool addSample(int trackId, float lat, float lon, float height, float accuracy,
                 const boost::posix_time::ptime& time, bool newSegment, bool rejectOlder,
                 bool mayStore, bool filter);
  void setFilterParms(double a, double b, double c);
  // The recording filter with what it holds back (recorder().filter()) and
  // the track being recorded into are asked of it directly.
  const SampleRecorder& recorder() const { return m_recorder; }
  // Names the track a recording goes into (InvalidTrackId: none): it is
  // drawn in the currently-recording style and left out by
  // getTrackIds(true). A shown track that gains or loses the name is drawn
  // anew. False, and nothing changes, for an unknown track; a deleted
  // recording track takes the name along.
  bool setRecordingTrack(int trackId);

  // ---- GPX ----
  // One track as a complete GPX 1.1 document.
  std::string exportGPXTrack(int trackId, bool challenge) const;
  // The same track as a file for other programs: the GPX namespace and
  // times as xsd:dateTime in UTC, which GPX readers require. The community
  // server gets exportGPXTrack's form.
  std::string exportGPXFile(int trackId) const;
  // One track per trk element, in document order; the k-th uuid (when
  // given) is that of the k-th trk, and an existing track of that uuid is
  // answered instead of a new one.
  std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids);
  // The same, telling `progress` the share of the text's track points read
  // so far (0 to 1) now and then; when it answers false the import stops,
  // the track being read goes, and the tracks read before stay.
  using ImportProgress = std::function<bool(double)>;
  std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids,
                                  const ImportProgress& progress);
  // The same, telling `report` what of the text could not be taken and which
  // tracks could not be stored.
  std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids,
                                  const ImportProgress& progress, GpxImportReport* report);
  // The same, where `origin`, when not empty, is the origin of every new
  // track whatever the document names: a file a person imports is a "GPX
  // import". Each new track is written once, complete.
  std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids,
                                  const ImportProgress& progress, GpxImportReport* report,
                                  const std::string& origin);
  // A GPX time text; the fallback when its fields are no numbers.
  boost::posix_time::ptime parseDateTimeString(std::string text,
                                               const boost::posix_time::ptime& fallback) const;

  // ---- live tracking ----
  // Members, markers, polling and sending: the client factory, the running
  // flag, a member's track and the shut-down are asked of it directly.
  LiveTracker& liveTracker() const { return *m_liveTracker; }
  // The client while live tracking runs, else empty.
  std::shared_ptr<LiveTrackingClient> startMultiLiveTracking(const unsigned& uid);
  void stopMultiLiveTracking();
  void requestPositionUpdates();
  void addMultiLiveTrackingSample(const unsigned& uid, float latitude, float longitude, float elevation,
                                  float accuracy, const boost::posix_time::ptime& time, bool own);
  void addedMultiLiveTrackingSamples();
  void updateMultiLiveTrackingRenderables();
  void updateMultiLiveTrackingLabel(const unsigned& uid);
  std::string getMarkerName(const unsigned& uid) const;
  bool enableMultiLiveTrackingUserTrack(const unsigned& uid, bool on);
  bool enableMultiLiveTrackingUserMarker(const unsigned& uid, bool on);
  bool enableMultiLiveTrackingUser(const unsigned& uid, bool on);
  // (-1, -1, -1, -1) for an unknown member.
  Vector4<float> getMultiLiveTrackingTrackColor(const unsigned& uid, bool topomap) const;
  // Milliseconds since 1970 of the member's last sample, -1 without one.
  int64_t getMultiLiveTrackingLastUpdate(const unsigned& uid, GeodCoordT<float>& position) const;
  const std::vector<Vector4<float>>& getMLTUserColorsList() const;
  const std::vector<Vector4<float>>& getMLTUserColorsTopomapList() const;
  void initMLTSessions();
  // InvalidTrackId when the session already has a track of that user.
  int createMultiLiveTrackingSessionTrack(unsigned groupId, const std::string& userName);
  int createMultiLiveTrackingSessionTrack(unsigned groupId, unsigned uid);
  // done(code, message, result); while stopped at once with 520.
  void endMultiLiveTrackingSession(std::function<void(int, const std::string&, int)> done,
                                   const unsigned& groupId);
  std::set<unsigned> getMultiLiveTrackingSessionIds() const;
  std::vector<int> getMultiLiveTrackingSession(unsigned groupId) const;

  // ---- regions and cutting ----
  // The regions that contain the track, best first.
  std::vector<unsigned> getContainingRegions(int trackId, const DynamicRegionsAPI& regions) const;
  // A new track of the samples inside (or outside) the ranges
  // fromIndices[i] .. toIndices[i], both ends included.
  int cutTrack(const int& trackId, std::vector<unsigned> fromIndices, std::vector<unsigned> toIndices,
               const std::string& name, bool keepInside);

  // ---- vocabulary ----
  std::vector<std::string> getTypeList() const;
  std::vector<std::string> getOriginList() const;
  std::string getDefaultTrackType() const;

  // ---- rendering ----
  // A track is drawn as its first segment's line renderable and one per
  // later segment of two samples or more, each a child of the first, then
  // the inactive gap lines: one per run of gaps, which one-point segments
  // (no line of their own) join into one (temporary tracks have none).
  // Recording updates that list in place.
  // Switching on (and a style change, which switches on anew) makes the
  // renderables at once, so their ids can be read on return. Once a frame
  // takes lines (frameLines()), they are made empty and the line thread
  // makes the lines, which reach them through the frame's queue; before
  // that, the lines are made on the caller's thread.
  void enableTrackRendering(int id);
  void disableTrackRendering(int id);
  bool isTrackRenderingEnabled(int id) const;
  std::vector<unsigned long long> getTrackRenderableIds(int id) const;
  int getTrackIDfromShapeRenderableID(unsigned long long renderableId) const;
  // A pass over the tracks that received samples, applied to the renderer
  // at once on the caller's thread.
  void updateTrackRenderables();
  void updateTrackRenderable(int trackId, int segmentIndex);
  // The drawn lines: the frame takes its end of them with frameLines()
  // (the first call starts the line thread, which from then on prepares
  // the lines as samples arrive and hands the finished pieces to that queue)
  // and asks pending() whether lines asked for are still being made or wait
  // for the frame.
  TrackLines& lines() { return m_lines; }
  const TrackLines& lines() const { return m_lines; }
  bool shouldProjectOntoHeightField(const int& trackId) const;
  std::vector<int> getTrackUpdateList() const;

  // ---- line styles ----
  void setUserTrackColor(const Vector4<float>& colour, const Vector4<float>& highlight);
  void setGPXImportTrackColor(const Vector4<float>& colour, const Vector4<float>& highlight);
  void setSharedTrackColor(const Vector4<float>& colour, const Vector4<float>& highlight);
  void setCurrentlyRecordingTrackColor(const Vector4<float>& colour,
                                       const Vector4<float>& highlight);
  // An invalid colour clears the track's own colour.
  void setTrackColor(int trackId, const Vector4<float>& colour);
  void recreateTrackRenderables(const std::string& originGroup);
  // The colours and line settings per origin group (groupColours: colour
  // and highlight colour of a group).
  const TrackLineStyles& lineStyles() const { return m_lineStyles; }
  std::shared_ptr<ResidentLineStringRenderSettings>
  getLineStringRenderingSettings(const std::string& origin) const;
  std::shared_ptr<ResidentLineStringRenderSettings>
  getLineStringRenderingSettings(const Vector4<float>& colour, const std::string& origin) const;
  std::shared_ptr<ResidentLineStringRenderSettings> getLineStringRenderingSettings(const int& trackId) const;
  std::shared_ptr<ResidentLineStringRenderSettings> getCurrentTrackingLineStringRenderingSettings() const;
  std::shared_ptr<ResidentLineStringRenderSettings> getInactiveLinesRenderingSettings() const;

  // ---- images ----
  // One photo of one track, as the photo icons know it; the removed flag
  // takes no part in the order.
  struct TrackImage {
    int trackId = InvalidTrackId;
    TrackImageFile image;
    bool operator<(const TrackImage& o) const;
  };
  // The reference stays valid while the track exists.
  const std::vector<TrackImageFile>& getImages(int trackId) const;
  // The same list as a copy taken under the lock, for callers on other threads.
  std::vector<TrackImageFile> getImageList(int trackId) const;
  // Puts a list of records back as it was: no file, icon or store is touched.
  void replaceImageRecords(int trackId, const std::vector<TrackImageFile>& images);
  // Imports a photo from elsewhere as a reduced JPEG copy in the track images
  // folder and attaches it. False when it can't be read or saved.
  bool addImage(int trackId, TrackImageFile image, const GeodCoordHT<float>& position);
  void removeImage(int trackId, const TrackImageFile& image, bool markOnly);
  void removeImages(int trackId, bool markOnly, bool noStore);
  void setImages(int trackId, const std::vector<TrackImageFile>& images, bool markOnly);
  void addRenderableForTrackImage(const int& trackId, const TrackImageFile& image);
  // Where a photo was taken; (91, 181, 0) when that is not known.
  GeodCoordHT<float> extractExifCoordinates(const boost::filesystem::path& file) const;
  // The canonical track images folder; empty without a configuration.
  boost::filesystem::path trackImagesFolder() const;
  // The icons of the photos with a known position.
  const TrackPhotoIcons& photoIcons() const { return m_photoIcons; }

  // The tracks' lock (see the top of this file), for collaborators and
  // for tests that hold it.
  std::recursive_mutex& mutex() const { return m_mutex; }

private:
  // createTrack, storing the new track at once only when `storeNow` is set:
  // an import and a cut write each new track once, when it is complete.
  int insertNewTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid, bool storeNow);
  // createMultiLiveTrackingSessionTrack, storing as insertNewTrack does.
  int insertSessionTrack(unsigned groupId, const std::string& userName, bool storeNow);
  void onCreateTrack(TrackLog* track, boost::optional<boost::uuids::uuid> uuid);
  void onAddTrack(TrackLog* track);
  void onDeleteTrack(TrackLog* track);
  void onRemoveTrack(TrackLog* track, unsigned index);

  const INIFile& configuration() const;

  mutable std::recursive_mutex m_mutex;

  void updateMultiLiveTrackingSessions(int id, unsigned session, bool add);
  // What the drawn lines ask of the manager (TrackManagerRendering.cpp).
  TrackLines::Host linesHost();
  // What recording asks of the manager.
  SampleRecorder::Host recorderHost();
  // The live tracker, with what it asks of the manager
  // (TrackManagerLiveTracking.cpp).
  std::unique_ptr<LiveTracker> makeLiveTracker(const INIFile& settings);

  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
  std::shared_ptr<GeoProcessingAPI> m_geoprocessing;
  std::shared_ptr<ShapeDatabaseAPI> m_shapeDatabase;
  std::shared_ptr<GeographyAPI> m_geography;
  std::shared_ptr<ServerCommunicationAPI> m_serverCommunication;
  // Gone after every collaborator below that may still store.
  const std::unique_ptr<TrackStorage> m_storage;
  TrackLineStyles m_lineStyles;

  // Its contents lock is m_mutex.
  TrackTable m_tracks{m_mutex};
  // Running figures per track; a loaded track gets them when first needed.
  mutable TrackStatisticsCache m_statistics;
  // The drawn lines and the line thread; its lock is a leaf, and its
  // tracks' lock is m_mutex.
  TrackLines m_lines;
  // Fixes into tracks, the recording filter and the store policy; its
  // tracks' lock is m_mutex.
  SampleRecorder m_recorder;

  // Deletes a photo's file, but only inside the track images folder and
  // only when no track but `owner` shows it.
  void deleteImageFile(const TrackImageFile& image, int owner) const;
  void deletePhotoIcons(int trackId);

  TrackPhotoIcons m_photoIcons;

  // Session tracks by session; its lock is a leaf.
  TrackSessionIndex m_sessions;

  // Members, markers, labels, polling and sending; its lock is a leaf.
  std::unique_ptr<LiveTracker> m_liveTracker;
};
