// Live tracking, forwarded to the live tracker, and the session tracks,
// whose index (TrackSessionIndex.h) follows the track table.

#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/live/LiveTracker.h"
#include "engine/tracks/live/LiveTrackingClient.h"

namespace pt = boost::posix_time;

// Connects the track manager to a LiveTracker. Calls of the live-tracking API go on to
// m_liveTracker, which reaches back into the manager's tracks through the Host callbacks built
// here; these capture this, so they may run only while the manager exists. Session tracks take
// another path: they are inserted into the track table like other tracks and found again by group
// id through m_sessions, which initMLTSessions can rebuild from the table under m_mutex.
std::unique_ptr<LiveTracker> TrackManagerAPI::makeLiveTracker(const INIFile& settings) {
  LiveTracker::Host host;
  host.introduce = [this](LiveTrackingClient& client) { client.setTrackManager(*this); };
  host.indexSessions = [this] { initMLTSessions(); };
  host.createTrack = [this](const std::string& name) {
    const int id = createTrack(name, true);
    setName(id, name);
    return id;
  };
  host.deleteTrack = [this](int id) { deleteTrack(id); };
  // Both conditions must hold: a stored track that happens to bear the same name does not count,
  // and neither does a temporary track that has since been renamed.
  host.isLiveTrack = [this](int id, const std::string& name) { return isTemporaryTrack(id) && getName(id) == name; };
  host.trackExists = [this](int id) { return trackExists(id); };
  host.showTrack = [this](int id, bool on) {
    if (on)
      enableTrackRendering(id);
    else
      disableTrackRendering(id);
  };
  host.recordingColour = [this] { return m_lineStyles.groupColours(TrackLineStyles::RecordingGroup).first; };
  // The first flag is the one cutTrack sets on the first sample of each segment; it is always
  // false here, so the tracker cannot ask for a new segment this way.
  host.addSample = [this](int id, float latitude, float longitude, float elevation, float accuracy,
                          const pt::ptime& time) {
    return addSample(id, latitude, longitude, elevation, accuracy, time, false, true, false, false);
  };
  host.lastSample = [this](int id, TrackSample& last) {
    std::vector<TrackSample> samples;
    const unsigned count = calculateSampleCount(id);
    // Must come before the read: count is unsigned, so count - 1 would wrap around for an empty
    // track. With 5 samples, one sample is read from index 4.
    if (count == 0) return false;
    getSamples(id, count - 1, 1, samples);
    // Counting and reading are two separate calls with no lock held across them here, so the track
    // may have changed in between. On false, last is left as it was.
    if (samples.empty()) return false;
    last = samples.front();
    return true;
  };
  return std::make_unique<LiveTracker>(std::move(host), m_renderer, LiveTracker::readPalette(settings));
}

std::string TrackManagerAPI::getMarkerName(const unsigned& uid) const { return LiveTracker::markerName(uid); }

const std::vector<Vector4<float>>& TrackManagerAPI::getMLTUserColorsList() const {
  return m_liveTracker->palette().colours;
}

const std::vector<Vector4<float>>& TrackManagerAPI::getMLTUserColorsTopomapList() const {
  return m_liveTracker->palette().topomapColours;
}

std::shared_ptr<LiveTrackingClient> TrackManagerAPI::startMultiLiveTracking(const unsigned& uid) {
  return m_liveTracker->start(uid);
}

void TrackManagerAPI::requestPositionUpdates() { m_liveTracker->requestPositionUpdates(); }

void TrackManagerAPI::stopMultiLiveTracking() { m_liveTracker->stop(); }

void TrackManagerAPI::addMultiLiveTrackingSample(const unsigned& uid, float latitude, float longitude,
                                                 float elevation, float accuracy, const pt::ptime& time,
                                                 bool own) {
  m_liveTracker->addSample(uid, latitude, longitude, elevation, accuracy, time, own);
}

void TrackManagerAPI::addedMultiLiveTrackingSamples() {}

void TrackManagerAPI::updateMultiLiveTrackingRenderables() { m_liveTracker->updateRenderables(); }

void TrackManagerAPI::updateMultiLiveTrackingLabel(const unsigned& uid) { m_liveTracker->updateLabel(uid); }

bool TrackManagerAPI::enableMultiLiveTrackingUserTrack(const unsigned& uid, bool on) {
  return m_liveTracker->enableUserTrack(uid, on);
}

bool TrackManagerAPI::enableMultiLiveTrackingUserMarker(const unsigned& uid, bool on) {
  return m_liveTracker->enableUserMarker(uid, on);
}

bool TrackManagerAPI::enableMultiLiveTrackingUser(const unsigned& uid, bool on) {
  // Both switches run before their results are combined; with the calls joined directly by &&, a
  // failed track switch would leave the marker untouched.
  const bool track = enableMultiLiveTrackingUserTrack(uid, on);
  const bool marker = enableMultiLiveTrackingUserMarker(uid, on);
  return track && marker;
}

Vector4<float> TrackManagerAPI::getMultiLiveTrackingTrackColor(const unsigned& uid, bool topomap) const {
  return m_liveTracker->trackColour(uid, topomap);
}

int64_t TrackManagerAPI::getMultiLiveTrackingLastUpdate(const unsigned& uid, GeodCoordT<float>& position) const {
  return m_liveTracker->lastUpdate(uid, position);
}

// ---- session tracks ----

void TrackManagerAPI::initMLTSessions() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Emptied first, so that tracks no longer in the table drop out and the remaining ones are not
  // entered on top of their old entries.
  m_sessions.clear();
  for (TrackLog* track : m_tracks) onAddTrack(track);
}

int TrackManagerAPI::createMultiLiveTrackingSessionTrack(unsigned groupId, const std::string& userName) {
  return insertSessionTrack(groupId, userName, true);
}

int TrackManagerAPI::insertSessionTrack(unsigned groupId, const std::string& userName, bool storeNow) {
  // Held over both the search and the insertion, so two callers cannot each find the user missing
  // and add a track twice.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (int id : m_sessions.tracks(groupId)) {
    const TrackLog* track = getTrack(id);
    // A group holds at most one track per author made this way; a second request gets
    // InvalidTrackId, not the id of the existing track.
    if (track && track->getAuthor() == userName) return InvalidTrackId;
  }
  auto* track = new TrackLog(groupId, userName);
  // Group 7 and user "guest" give "MLT guest for session 7". The search above compares the author,
  // so renaming the track does not allow a second one.
  track->setName("MLT " + userName + " for session " + std::to_string(groupId));
  return insertNewTrack(track, boost::none, storeNow);
}

int TrackManagerAPI::createMultiLiveTrackingSessionTrack(unsigned groupId, unsigned uid) {
  // The name is asked of the client before the manager's lock is taken.
  const std::shared_ptr<LiveTrackingClient> client = m_liveTracker->client();
  // Without a client, or before it knows any user names, no track is made, as its author could not
  // be filled in.
  if (!client || client->getUsernamesCount() == 0) return InvalidTrackId;
  return createMultiLiveTrackingSessionTrack(groupId, client->getUsername(uid));
}

void TrackManagerAPI::endMultiLiveTrackingSession(std::function<void(int, const std::string&, int)> done,
                                                  const unsigned& groupId) {
  // The local shared_ptr keeps the client alive through the call below, even if tracking is
  // stopped in the meantime.
  const std::shared_ptr<LiveTrackingClient> client =
      m_liveTracker->isRunning() ? m_liveTracker->client() : nullptr;
  // Without a running client, done is called right here with code 520, before this method returns,
  // so a caller must not hold a lock that its callback needs.
  if (client)
    client->endMLTSessionAsync(std::move(done), groupId);
  else
    done(520, "MultiLiveTracking not running.", 2);
}

std::set<unsigned> TrackManagerAPI::getMultiLiveTrackingSessionIds() const { return m_sessions.sessions(); }

std::vector<int> TrackManagerAPI::getMultiLiveTrackingSession(unsigned groupId) const {
  return m_sessions.tracks(groupId);
}
