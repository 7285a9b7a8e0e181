// Live tracking: the members of a community group with their live tracks,
// position markers and name labels, the polling thread that fetches their
// positions, the send queue of the user's own positions, and the index of
// session tracks.
//
// Markers and labels are the renderer's frame data: they are changed only
// under its frame lock, which is taken before the manager's mutex (the lock
// order of the engine) and never while that mutex is already held.

#include "engine/tracks/LiveTrackingClient.h"
#include "engine/tracks/TrackManagerAPI.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/tracks/TrackClock.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <stdexcept>

namespace pt = boost::posix_time;

namespace {

constexpr unsigned kInvalidUid = 0;
constexpr float kThinDistance = 12.0f;
constexpr long kThinSeconds = 59;
constexpr std::uint64_t kBacklog = 100;
const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

class FrameLock {
public:
  explicit FrameLock(KorvaneRendererAPI* renderer) : m_renderer(renderer) {
    if (m_renderer) m_renderer->beginSynchronization();
  }
  ~FrameLock() {
    if (m_renderer) m_renderer->endSynchronization();
  }
  FrameLock(const FrameLock&) = delete;
  FrameLock& operator=(const FrameLock&) = delete;

private:
  KorvaneRendererAPI* m_renderer;
};

std::vector<Vector4<float>> colourList(const INIFile& ini, const std::string& key,
                                       const std::vector<Vector4<float>>& fallback) {
  if (!ini.hasParam(INIFile::getGroupItemName(key, 0))) return fallback;
  std::vector<Vector4<float>> colours;
  for (int i = 0; ini.hasParam(INIFile::getGroupItemName(key, i)); ++i)
    colours.push_back(ini_parameters::convert<Vector4<float>>(ini.getString(INIFile::getGroupItemName(key, i))));
  return colours;
}

Vector3<float> cartesianAtZero(float latitude, float longitude) {
  const Vector3<double> p = trDatum::defaultDatum().toCartesian(GeodCoordT<double>(latitude, longitude), 0.0);
  return Vector3<float>(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

} // namespace

void TrackManagerAPI::setLiveTrackingClientFactory(std::function<std::shared_ptr<LiveTrackingClient>()> factory) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_clientFactory = std::move(factory);
}

std::string TrackManagerAPI::getMarkerName(const unsigned& uid) const { return "mlt_" + std::to_string(uid); }

const std::vector<Vector4<float>>& TrackManagerAPI::getMLTUserColorsList() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_mltColours.empty())
    m_mltColours = colourList(configuration(), "TRACK_MANAGER/MULTI_LIVE_TRACKING_USER_COLORS",
                              {{1.0f, 1.0f, 0.6f, 1.0f},
                               {1.0f, 1.0f, 0.0f, 1.0f},
                               {1.0f, 0.75f, 0.0f, 1.0f},
                               {1.0f, 0.4f, 0.0f, 1.0f},
                               {1.0f, 0.6f, 0.6f, 1.0f}});
  return m_mltColours;
}

const std::vector<Vector4<float>>& TrackManagerAPI::getMLTUserColorsTopomapList() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_mltTopomapColours.empty())
    m_mltTopomapColours = colourList(configuration(), "TRACK_MANAGER/MULTI_LIVE_TRACKING_USER_COLORS_TOPOMAP",
                                     {{0.6f, 0.8f, 1.0f, 1.0f},
                                      {0.0f, 0.69f, 0.94f, 1.0f},
                                      {0.0f, 0.44f, 0.75f, 1.0f},
                                      {0.0f, 0.0f, 1.0f, 1.0f},
                                      {0.0f, 0.13f, 0.38f, 1.0f}});
  return m_mltTopomapColours;
}

// ---- start and stop ----

std::shared_ptr<LiveTrackingClient> TrackManagerAPI::startMultiLiveTracking(const unsigned& uid) {
  if (uid == kInvalidUid) return m_mltRunning ? m_client : nullptr;
  // The factory may block on the network or call back into this manager:
  // it runs without our lock, and the first client made wins.
  std::function<std::shared_ptr<LiveTrackingClient>()> factory;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_client && !m_mltRunning && uid != m_ownUid) factory = m_clientFactory;
  }
  std::shared_ptr<LiveTrackingClient> made = factory ? factory() : nullptr;
  bool start = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (made && !m_client) {
      m_client = std::move(made);
      m_client->setTrackManager(*this);
    }
    if (!m_mltRunning && uid != m_ownUid) {
      if (m_client) {
        m_ownUid = uid;
        m_ownPosition = Vector3<float>(0, 0, 0);
        m_ownQueued = kEpoch;
        m_lastSentQueued = kEpoch;
        initMLTSessions();
        start = true;
      } else {
        LOG_ERROR("No community client for live tracking.");
      }
    }
  }
  if (start) requestPositionUpdates();
  return m_mltRunning ? m_client : nullptr;
}

void TrackManagerAPI::requestPositionUpdates() {
  std::shared_ptr<LiveTrackingClient> client;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    client = m_client;
  }
  if (!client) return;
  m_mltRunning = false;
  m_sendPaused = true;
  client->abortAllTransfers();
  {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_pollCondition.notify_all();
  }
  if (m_pollThread.joinable()) {
    if (m_pollThread.get_id() == std::this_thread::get_id()) return; // never from a round
    m_pollThread.join();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sendQueue.clear();
    m_sendsInFlight = 0;
    m_sendPaused = false;
    m_sendInFlight = false;
    m_mltRunning = true;
  }
  client->resetLoggedInState();
  client->resetPositionRequestsTimestamp();
  client->loggedInAsync();
  m_pollThread = std::thread([this] { pollLoop(); });
}

void TrackManagerAPI::pollLoop() {
  unsigned round = 0;
  while (m_mltRunning) {
    std::uint64_t received = 0;
    // A failed round must not end the process: it is logged, and the next
    // round comes after the usual wait.
    try {
      if (m_client->loggedIn(false) == LiveTrackingClient::LoggedOut) {
        m_mltRunning = false;
        break;
      }
      pollRound(round);
      received = m_client->updatePositions(pt::ptime());
      updateMultiLiveTrackingRenderables();
    } catch (const std::exception& e) {
      LOG_ERROR("Live tracking round failed: " << e.what());
      received = 0;
    } catch (...) {
      LOG_ERROR("Live tracking round failed.");
      received = 0;
    }
    if (received < kBacklog && m_mltRunning) {
      std::unique_lock<std::mutex> lock(m_pollMutex);
      m_pollCondition.wait_for(lock, std::chrono::seconds(m_pollInterval.load()),
                               [this] { return !m_mltRunning; });
    }
  }
}

void TrackManagerAPI::pollRound(unsigned& round) {
  const int64_t interval = std::max<int64_t>(m_pollInterval.load(), 1);
  if (round == 0 || m_client->getUsernamesCount() == 0) m_client->requestUserNames();
  round = static_cast<unsigned>((round + 1) % std::max<int64_t>(1800 / interval, 1));
}

void TrackManagerAPI::stopMultiLiveTracking() {
  m_mltRunning = false;
  {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_pollCondition.notify_all();
  }
  {
    // Nothing to take down (the usual case at destruction): the renderer
    // is left alone. No member can arrive once the flag is down.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_members.empty() && m_labels.empty()) {
      m_ownUid = kInvalidUid;
      return;
    }
  }
  FrameLock frame(m_renderer.get());
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (const auto& member : m_members) {
    if (m_renderer) m_renderer->removeUserPositionMarker(getMarkerName(member.first));
    // Only a member with a live track of its own has one to delete.
    const TrackLog* track = member.second.trackId == InvalidTrackId ? nullptr : getTrack(member.second.trackId);
    if (track && track->m_temporary && track->getName() == getMarkerName(member.first))
      deleteTrack(member.second.trackId);
  }
  m_members.clear();
  m_trackMembers.clear();
  for (const auto& label : m_labels)
    if (m_renderer && label.second != 0) m_renderer->deleteShapeRenderable(label.second);
  m_labels.clear();
  m_ownUid = kInvalidUid;
}

void TrackManagerAPI::shutDownLiveTracking() {
  stopMultiLiveTracking();
  if (m_pollThread.joinable() && m_pollThread.get_id() != std::this_thread::get_id()) m_pollThread.join();
}

// ---- samples ----

void TrackManagerAPI::addMultiLiveTrackingSample(const unsigned& uid, float latitude, float longitude,
                                                 float elevation, float accuracy, const pt::ptime& time,
                                                 bool own) {
  const pt::ptime now = trackClock::nowSeconds();
  const Vector3<float> position = cartesianAtZero(latitude, longitude);
  {
    FrameLock frame(m_renderer.get());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_mltRunning) {
      LOG_ERROR("MLT not running...");
      return;
    }
    if (own && (now - m_ownQueued).total_seconds() <= kThinSeconds &&
        (position - m_ownPosition).length() < kThinDistance)
      return;
    const std::string name = getMarkerName(uid);
    auto it = m_members.find(uid);
    if (it == m_members.end()) {
      Member member;
      member.trackId = createTrack(name, true);
      if (uid == m_ownUid) {
        member.colour = m_lineStyles.groupColours(TrackLineStyles::RecordingGroup).first;
        member.topomapColour = member.colour;
      } else {
        // The own user counts as the first member, sent a position or not.
        const std::size_t k = m_members.size() + (m_members.count(m_ownUid) ? 0 : 1);
        const auto& colours = getMLTUserColorsList();
        const auto& topomap = getMLTUserColorsTopomapList();
        member.colour = colours[k % colours.size()];
        member.topomapColour = topomap[k % topomap.size()];
      }
      it = m_members.emplace(uid, member).first;
      m_trackMembers[member.trackId] = uid;
      setName(member.trackId, name);
      if (uid != m_ownUid && m_renderer) m_renderer->addUserPositionMarker(name, &member.colour);
      enableTrackRendering(member.trackId);
    }
    LOG_INFO(100, "TrackId is " << it->second.trackId);
    if (addSample(it->second.trackId, latitude, longitude, elevation, accuracy, time, false, true, false, false)) {
      m_lastPositions[uid] = GeodCoordT<float>(latitude, longitude);
      if (m_renderer) m_renderer->updateUserPosition(name, GeodCoordT<float>(latitude, longitude), elevation);
      updateLabelLocked(uid);
      if (m_renderer) m_renderer->requestRedraw();
      LOG_INFO(100, "added sample");
    }
  }
  if (!own) return;
  if (uid == m_ownUid || uid == kInvalidUid || m_ownUid == kInvalidUid) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      enqueuePosUpdate({position, now, time, latitude, longitude, elevation});
    }
    updateMultiLiveTrackingRenderables();
  } else {
    LOG_ERROR("Trying to send a position for someone that is not you!");
    stopMultiLiveTracking();
  }
}

void TrackManagerAPI::addedMultiLiveTrackingSamples() { std::lock_guard<std::recursive_mutex> lock(m_mutex); }

void TrackManagerAPI::updateMultiLiveTrackingRenderables() {
  FrameLock frame(m_renderer.get());
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_mltRunning) {
    LOG_ERROR("MLT not running...");
    return;
  }
  // The own user never sent a position: there is no own marker to colour.
  auto own = m_members.find(m_ownUid);
  if (own != m_members.end() && m_renderer)
    m_renderer->addUserPositionMarker(getMarkerName(m_ownUid), &own->second.colour);
}

void TrackManagerAPI::updateMultiLiveTrackingLabel(const unsigned& uid) {
  FrameLock frame(m_renderer.get());
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  updateLabelLocked(uid);
}

void TrackManagerAPI::updateLabelLocked(unsigned uid) {
  unsigned long long& label = m_labels[uid];
  if (label != 0 && m_renderer) m_renderer->deleteShapeRenderable(label);
  label = 0;
  auto last = m_lastPositions.find(uid);
  if (!m_renderer || last == m_lastPositions.end() ||
      !m_renderer->isUserPositionMarkerEnabled(getMarkerName(uid)))
    return;
  auto member = m_members.find(uid);
  const Vector4<float> colour = member == m_members.end() ? Vector4<float>(0, 0, 0, 0) : member->second.colour;
  const std::string user = m_client ? m_client->getUsername(uid) : std::string();
  label = m_renderer->createShapeIcon(last->second.lon, last->second.lat, "", user, "", "MLT_UserLabels", "",
                                      50.0f, 50.0f, 0.0f, 50000.0f, 50, colour, false, true);
}

// ---- members ----

bool TrackManagerAPI::enableMultiLiveTrackingUserTrack(const unsigned& uid, bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_members.find(uid);
  if (it == m_members.end() || !trackExists(it->second.trackId)) return false;
  if (on)
    enableTrackRendering(it->second.trackId);
  else
    disableTrackRendering(it->second.trackId);
  return true;
}

bool TrackManagerAPI::enableMultiLiveTrackingUserMarker(const unsigned& uid, bool on) {
  FrameLock frame(m_renderer.get());
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const bool result = m_renderer && m_renderer->enableUserPositionMarker(getMarkerName(uid), on);
  updateLabelLocked(uid);
  return result;
}

bool TrackManagerAPI::enableMultiLiveTrackingUser(const unsigned& uid, bool on) {
  const bool track = enableMultiLiveTrackingUserTrack(uid, on);
  const bool marker = enableMultiLiveTrackingUserMarker(uid, on);
  return track && marker;
}

Vector4<float> TrackManagerAPI::getMultiLiveTrackingTrackColor(const unsigned& uid, bool topomap) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_members.find(uid);
  if (it == m_members.end()) return Vector4<float>(-1, -1, -1, -1);
  return topomap ? it->second.topomapColour : it->second.colour;
}

int TrackManagerAPI::getMultiLiveTrackingTrackId(const unsigned& uid) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_members.find(uid);
  return it == m_members.end() ? InvalidTrackId : it->second.trackId;
}

int64_t TrackManagerAPI::getMultiLiveTrackingLastUpdate(const unsigned& uid, GeodCoordT<float>& position) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_members.find(uid);
  if (it == m_members.end()) return -1;
  const TrackLog* track = getTrack(it->second.trackId);
  if (!track || track->calculateSampleCount() == 0) return -1;
  const TrackSample last = track->getLastSample();
  if (last.time.is_special()) return -1;
  position = GeodCoordT<float>(last.latitude, last.longitude);
  return (last.time - kEpoch).total_microseconds() / 1000;
}

// ---- the send queue of the own positions; all under m_mutex ----

void TrackManagerAPI::enqueuePosUpdate(const SendEntry& entry) {
  m_sendQueue.push_back(entry);
  m_ownPosition = entry.position;
  m_ownQueued = trackClock::nowSeconds();
  performSendCheck(false);
}

void TrackManagerAPI::performSendCheck(bool force) {
  if (m_sendQueue.empty() || !m_client) return;
  if (!force) {
    if (m_sendInFlight) return;
    if ((trackClock::nowSeconds() - m_lastSentQueued).total_seconds() < m_pollInterval.load()) return;
  }
  if (m_sendPaused) return;
  const SendEntry& entry = m_sendQueue.front();
  m_sendsInFlight = 1;
  m_sendInFlight = true;
  m_lastSentQueued = entry.queued;
  m_client->sendPositionAsync(entry.time, entry.latitude, entry.longitude, entry.elevation,
                              [this](int code, const std::string& message, int result) {
                                onSendPositionResponse(code, message, result);
                              });
}

void TrackManagerAPI::onSendPositionResponse(int code, const std::string& message, int result) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  bool force = false;
  if (result != 1 && !m_sendQueue.empty()) {
    if (result == 0) {
      LOG_INFO(10, "Position sent.");
    } else {
      const Vector3<float>& p = m_sendQueue.front().position;
      LOG_ERROR("Sending sample (" << p.x << ", " << p.y << ", " << p.z << ") failed with code " << code
                                   << " and message: " << message);
    }
    m_sendQueue.pop_front();
    m_sendsInFlight = 0;
    force = true;
  }
  m_sendInFlight = false;
  performSendCheck(force);
}

// ---- session tracks ----

void TrackManagerAPI::initMLTSessions() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_sessionIndex.clear();
  for (TrackLog* track : m_tracks) onAddTrack(track);
}

int TrackManagerAPI::createMultiLiveTrackingSessionTrack(unsigned groupId, const std::string& userName) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto existing = m_sessionIndex.find(groupId);
  if (existing != m_sessionIndex.end())
    for (int id : existing->second) {
      const TrackLog* track = getTrack(id);
      if (track && track->getAuthor() == userName) return InvalidTrackId;
    }
  auto* track = new TrackLog(groupId, userName);
  track->setName("MLT " + userName + " for session " + std::to_string(groupId));
  return createTrack(track);
}

int TrackManagerAPI::createMultiLiveTrackingSessionTrack(unsigned groupId, unsigned uid) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_client || m_client->getUsernamesCount() == 0) return InvalidTrackId;
  return createMultiLiveTrackingSessionTrack(groupId, m_client->getUsername(uid));
}

void TrackManagerAPI::endMultiLiveTrackingSession(std::function<void(int, const std::string&, int)> done,
                                                  const unsigned& groupId) {
  std::shared_ptr<LiveTrackingClient> client;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_mltRunning) client = m_client;
  }
  if (client)
    client->endMLTSessionAsync(std::move(done), groupId);
  else
    done(520, "MultiLiveTracking not running.", 2);
}

std::set<unsigned> TrackManagerAPI::getMultiLiveTrackingSessionIds() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::set<unsigned> ids;
  for (const auto& entry : m_sessionIndex) ids.insert(entry.first);
  return ids;
}

std::vector<int> TrackManagerAPI::getMultiLiveTrackingSession(unsigned groupId) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_sessionIndex.find(groupId);
  return it == m_sessionIndex.end() ? std::vector<int>() : it->second;
}
