/*
 * Runs live tracking for a group of members. A poll thread asks the client for positions in
 * rounds, and addSample turns a position into a track sample, a marker move and a fresh label. Own
 * positions also enter a queue that has one transfer under way at a time, each answer deciding
 * what is sent next. Shared state is guarded by m_mutex, which is released before the host, the
 * renderer or the client is called. Because a stop can slip in during such a call, it raises
 * m_generation, and threads compare that number afterwards to see whether their work is outdated.
 */
#include "engine/tracks/live/LiveTracker.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/tracks/live/LiveTrackingClient.h"
#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackLog.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <stdexcept>

namespace pt = boost::posix_time;

namespace {

constexpr unsigned kInvalidUid = 0;
// An own sample is dropped when it comes within this time of the last queued one and also lies
// nearer to it than this distance.
constexpr float kThinDistance = 12.0f;
constexpr long kThinSeconds = 59;
// A round that received at least this many positions is followed by the next without a wait.
constexpr std::uint64_t kBacklog = 100;
const pt::ptime kEpoch(boost::gregorian::date(1970, 1, 1));

std::vector<Vector4<float>> colourList(const INIFile& ini, const std::string& key,
                                       const std::vector<Vector4<float>>& fallback) {
  if (!ini.hasParam(INIFile::getGroupItemName(key, 0))) return fallback;
  std::vector<Vector4<float>> colours;
  // Reading ends at the first missing index: with items 0, 1 and 3 present, the list has two
  // colours.
  for (int i = 0; ini.hasParam(INIFile::getGroupItemName(key, i)); ++i)
    colours.push_back(ini_parameters::convert<Vector4<float>>(ini.getString(INIFile::getGroupItemName(key, i))));
  return colours;
}

// The elevation is left at zero so that thinning compares places on the ground and a jump in
// height does not count as movement.
Vector3<float> cartesianAtZero(float latitude, float longitude) {
  const Vector3<double> p = trDatum::defaultDatum().toCartesian(GeodCoordT<double>(latitude, longitude), 0.0);
  return Vector3<float>(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

} // namespace

LiveTracker::Palette LiveTracker::readPalette(const INIFile& ini) {
  Palette palette;
  palette.colours = colourList(ini, "TRACK_MANAGER/MULTI_LIVE_TRACKING_USER_COLORS",
                               {{1.0f, 1.0f, 0.6f, 1.0f},
                                {1.0f, 1.0f, 0.0f, 1.0f},
                                {1.0f, 0.75f, 0.0f, 1.0f},
                                {1.0f, 0.4f, 0.0f, 1.0f},
                                {1.0f, 0.6f, 0.6f, 1.0f}});
  palette.topomapColours = colourList(ini, "TRACK_MANAGER/MULTI_LIVE_TRACKING_USER_COLORS_TOPOMAP",
                                      {{0.6f, 0.8f, 1.0f, 1.0f},
                                       {0.0f, 0.69f, 0.94f, 1.0f},
                                       {0.0f, 0.44f, 0.75f, 1.0f},
                                       {0.0f, 0.0f, 1.0f, 1.0f},
                                       {0.0f, 0.13f, 0.38f, 1.0f}});
  return palette;
}

LiveTracker::LiveTracker(Host host, std::shared_ptr<KorvaneRendererAPI> renderer, Palette palette)
    : m_host(std::move(host)), m_renderer(std::move(renderer)), m_palette(std::move(palette)) {
  // colouredLocked takes an index modulo each list's size, so neither list may be empty. The
  // members are tested because the parameter has been moved from.
  if (m_palette.colours.empty() || m_palette.topomapColours.empty())
    throw std::invalid_argument("live tracking needs at least one member colour");
}

LiveTracker::~LiveTracker() {
  m_running = false;
  m_sendPaused = true;
  {
    // Taking the mutex between lowering the flag and notifying means the poll thread either sees
    // the flag before it waits or is already waiting; otherwise the wake-up could be missed and
    // the join would last a whole interval.
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_pollCondition.notify_all();
  }
  if (m_pollThread.joinable()) m_pollThread.join();
  // The client may outlive us (others hold it): an answer to a position
  // still in flight must reach us now, not a tracker that is gone.
  if (std::shared_ptr<LiveTrackingClient> current = client())
    current->abortAllTransfers();
}

// The name serves for the marker, for the member's track and for the test whether a track is a
// live one; member 7 gives "mlt_7".
std::string LiveTracker::markerName(unsigned uid) { return "mlt_" + std::to_string(uid); }

void LiveTracker::setClientFactory(std::function<std::shared_ptr<LiveTrackingClient>()> factory) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clientFactory = std::move(factory);
}

std::shared_ptr<LiveTrackingClient> LiveTracker::client() const {
  // The caller gets its own reference, so it can use the client after the lock is released.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_client;
}

// ---- start and stop ----

std::shared_ptr<LiveTrackingClient> LiveTracker::start(unsigned uid) {
  // The invalid uid starts nothing; it only asks for the client of a session already running.
  if (uid == kInvalidUid) return m_running ? client() : nullptr;
  // The factory may block on the network or call back into the manager: it
  // runs without a lock, and the first client made wins.
  std::function<std::shared_ptr<LiveTrackingClient>()> factory;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The factory is copied only when a start would really need a client, so a repeated start with
    // the same uid does not make another.
    if (!m_client && !m_running && uid != m_ownUid) factory = m_clientFactory;
  }
  std::shared_ptr<LiveTrackingClient> made = factory ? factory() : nullptr;
  std::shared_ptr<LiveTrackingClient> introduce;
  bool starting = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // If another thread filed its client while the factory ran, the one made here is dropped.
    if (made && !m_client) {
      m_client = std::move(made);
      introduce = m_client;
    }
    if (!m_running && uid != m_ownUid) {
      if (m_client) {
        m_ownUid = uid;
        m_ownPosition = Vector3<float>(0, 0, 0);
        // With both times at the epoch, the first own sample passes the time test of the thinning
        // and its sending is due at once.
        m_ownQueued = kEpoch;
        m_lastSentQueued = kEpoch;
        starting = true;
      } else {
        LOG_ERROR("No community client for live tracking.");
      }
    }
  }
  // Only the thread that filed the client introduces it, and does so before polling begins.
  if (introduce) m_host.introduce(*introduce);
  if (starting) {
    m_host.indexSessions();
    requestPositionUpdates();
  }
  return m_running ? client() : nullptr;
}

void LiveTracker::requestPositionUpdates() {
  std::shared_ptr<LiveTrackingClient> current = client();
  if (!current) return;
  // The old round must be over before a new one begins: flags down, transfers aborted, sleeper
  // woken, thread joined. Assigning to a std::thread that is still joinable would end the process.
  m_running = false;
  m_sendPaused = true;
  current->abortAllTransfers();
  {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_pollCondition.notify_all();
  }
  if (m_pollThread.joinable()) {
    if (m_pollThread.get_id() == std::this_thread::get_id()) return; // never from a round
    m_pollThread.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendQueue.clear();
    m_sendPaused = false;
    // The aborted transfer must not count as under way, or nextSendLocked would hold back each
    // send that is not forced.
    m_sendInFlight = false;
    // Raised before the thread is made, because pollLoop leaves at once when it finds the flag
    // down.
    m_running = true;
  }
  current->resetLoggedInState();
  current->resetPositionRequestsTimestamp();
  current->loggedInAsync();
  m_pollThread = std::thread([this, current] { pollLoop(current); });
}

void LiveTracker::pollLoop(std::shared_ptr<LiveTrackingClient> client) {
  unsigned round = 0;
  while (m_running) {
    std::uint64_t received = 0;
    // A failed round must not end the process: it is logged, and the next
    // round comes after the usual wait.
    try {
      if (client->loggedIn(false) == LiveTrackingClient::LoggedOut) {
        m_running = false;
        break;
      }
      const int64_t interval = std::max<int64_t>(m_pollInterval.load(), 1);
      if (round == 0 || client->getUsernamesCount() == 0) client->requestUserNames();
      // User names are asked for again after about 1,800 seconds of waiting: an interval of 10
      // gives 180 rounds. An interval above 1,800 would give 0 rounds, so the divisor is kept at 1
      // and each round asks.
      round = static_cast<unsigned>((round + 1) % std::max<int64_t>(1800 / interval, 1));
      received = client->updatePositions(pt::ptime());
      updateRenderables();
    } catch (const std::exception& e) {
      LOG_ERROR("Live tracking round failed: " << e.what());
      received = 0;
    } catch (...) {
      LOG_ERROR("Live tracking round failed.");
      received = 0;
    }
    // A large answer suggests more is waiting, so the next round follows directly. A failed round
    // counts as 0 received and therefore waits.
    if (received < kBacklog && m_running) {
      std::unique_lock<std::mutex> lock(m_pollMutex);
      m_pollCondition.wait_for(lock, std::chrono::seconds(m_pollInterval.load()), [this] { return !m_running; });
    }
  }
}

void LiveTracker::stop() {
  // The poll thread is woken but not joined here; shutDown, a restart or the destructor does that.
  m_running = false;
  {
    std::lock_guard<std::mutex> lock(m_pollMutex);
    m_pollCondition.notify_all();
  }
  std::map<unsigned, Member> members;
  std::map<unsigned, unsigned long long> labels;
  {
    // No member can arrive once the flag is down; one on its way sees the
    // new generation and takes back what it made.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Members and labels are swapped out under the lock and taken down afterwards from the local
    // copies, so the host and the renderer are called without it. Each entry is thereby removed by
    // one thread only.
    ++m_generation;
    members.swap(m_members);
    labels.swap(m_labels);
    // With the own uid cleared, a later start with the same uid is accepted again.
    m_ownUid = kInvalidUid;
  }
  for (const auto& member : members) {
    const std::string name = markerName(member.first);
    if (m_renderer) m_renderer->removeUserPositionMarker(name);
    // Only a member with a live track of its own has one to delete.
    const int id = member.second.trackId;
    try {
      if (id != NoTrack && m_host.isLiveTrack(id, name)) m_host.deleteTrack(id);
    } catch (const std::invalid_argument&) {
      // Gone already.
    }
  }
  for (const auto& label : labels)
    if (m_renderer && label.second != 0) m_renderer->deleteShapeRenderable(label.second);
}

void LiveTracker::shutDown() {
  stop();
  // A thread cannot join itself, so a call from the poll thread leaves the join to a later one.
  if (m_pollThread.joinable() && m_pollThread.get_id() != std::this_thread::get_id()) m_pollThread.join();
}

// ---- samples ----

LiveTracker::Member LiveTracker::colouredLocked(unsigned uid, const Vector4<float>& recording) const {
  // The caller holds m_mutex, and the member must not be filed yet, as the colour follows from how
  // many are.
  Member member;
  if (uid == m_ownUid) {
    member.colour = recording;
    member.topomapColour = member.colour;
    return member;
  }
  // The own user counts as the first member, sent a position or not.
  const std::size_t k = m_members.size() + (m_members.count(m_ownUid) ? 0 : 1);
  // The first other member gets index 1 whether or not the own user is filed: 0 + 1 without, 1 + 0
  // with. Given five colours, index 5 wraps round to the first.
  member.colour = m_palette.colours[k % m_palette.colours.size()];
  member.topomapColour = m_palette.topomapColours[k % m_palette.topomapColours.size()];
  return member;
}

// Finds the member or makes it together with its track. The answer is a copy, and empty when
// tracking stopped before the new member could be filed.
boost::optional<LiveTracker::Member> LiveTracker::memberFor(unsigned uid, const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_members.find(uid);
    if (it != m_members.end()) return it->second;
  }
  // Made without the lock; a second sample of the same new member racing
  // this one keeps whichever track was filed first.
  const int id = m_host.createTrack(name);
  const Vector4<float> recording = m_host.recordingColour();
  boost::optional<Member> filed;
  bool mine = false;
  bool own = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    own = uid == m_ownUid;
    auto it = m_members.find(uid);
    if (it != m_members.end()) {
      filed = it->second;
    } else if (m_running) {
      Member member = colouredLocked(uid, recording);
      member.trackId = id;
      m_members.emplace(uid, member);
      filed = member;
      mine = true;
    }
  }
  // Either another thread filed this member first, whose entry is then answered, or tracking has
  // stopped and the answer is empty; the track made here is surplus in both cases.
  if (!mine) {
    m_host.deleteTrack(id);
    return filed;
  }
  // The own marker is not added here: updateRenderables does it, once the position is queued or in
  // a poll round.
  if (!own && m_renderer) m_renderer->addUserPositionMarker(name, &filed->colour);
  try {
    m_host.showTrack(id, true);
  } catch (const std::invalid_argument&) {
    // A stop took the track meanwhile.
  }
  return filed;
}

void LiveTracker::addSample(unsigned uid, float latitude, float longitude, float elevation, float accuracy,
                            const pt::ptime& time, bool own) {
  const pt::ptime now = trackClock::nowSeconds();
  const Vector3<float> position = cartesianAtZero(latitude, longitude);
  const std::string name = markerName(uid);
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
      LOG_ERROR("MLT not running...");
      return;
    }
    // Measured by arrival, not by the sample's own time. After 30 seconds a move of 5 is dropped
    // and a move of 20 kept; after 60 seconds even an unmoved sample is kept.
    if (own && (now - m_ownQueued).total_seconds() <= kThinSeconds && (position - m_ownPosition).length() < kThinDistance)
      return;
    // Taken under the same lock as the running test, so any later stop shows as a different
    // number.
    generation = m_generation;
  }
  const boost::optional<Member> member = memberFor(uid, name);
  if (!member) return;
  LOG_INFO(100, "TrackId is " << member->trackId);
  bool added = false;
  try {
    added = m_host.addSample(member->trackId, latitude, longitude, elevation, accuracy, time);
  } catch (const std::invalid_argument&) {
    // A stop took the track meanwhile.
  }
  if (added) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Must come before refreshLabel, which places the label at this position.
      m_lastPositions[uid] = GeodCoordT<float>(latitude, longitude);
    }
    if (m_renderer) m_renderer->updateUserPosition(name, GeodCoordT<float>(latitude, longitude), elevation);
    refreshLabel(uid, generation);
    if (m_renderer) m_renderer->requestRedraw();
    LOG_INFO(100, "added sample");
  }
  bool stopped = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The member is looked up as well because a restart may have filed the same uid again; the
    // marker then belongs to the new session and stays.
    stopped = generation != m_generation && !m_members.count(uid);
  }
  // A stop came after the look-up: a marker made or moved since would
  // outlive it.
  if (stopped) {
    if (m_renderer) m_renderer->removeUserPositionMarker(name);
    return;
  }
  if (!own) return;
  unsigned ownId = kInvalidUid;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ownId = m_ownUid;
  }
  // An own sample is sent when its uid matches or when either uid is unset. A mismatch between two
  // valid ones ends the whole tracking.
  if (uid == ownId || uid == kInvalidUid || ownId == kInvalidUid) {
    queueOwnPosition({position, now, time, latitude, longitude, elevation});
    updateRenderables();
  } else {
    LOG_ERROR("Trying to send a position for someone that is not you!");
    stop();
  }
}

// Gives the own marker its colour, adding the marker if needed. Colour and name are copied under
// the lock, and the renderer is called after it.
void LiveTracker::updateRenderables() {
  Vector4<float> colour;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
      LOG_ERROR("MLT not running...");
      return;
    }
    // The own user never sent a position: there is no own marker to colour.
    auto own = m_members.find(m_ownUid);
    if (own == m_members.end() || !m_renderer) return;
    colour = own->second.colour;
    name = markerName(m_ownUid);
  }
  m_renderer->addUserPositionMarker(name, &colour);
}

void LiveTracker::updateLabel(unsigned uid) {
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    generation = m_generation;
  }
  refreshLabel(uid, generation);
}

// Replaces a member's label by deleting the old shape and making a new one. The generation is the
// one its caller saw, so a call that began before a stop does nothing after it.
void LiveTracker::refreshLabel(unsigned uid, std::uint64_t generation) {
  const std::string name = markerName(uid);
  unsigned long long old = 0;
  bool placed = false;
  GeodCoordT<float> last(0.0f, 0.0f);
  Vector4<float> colour(0, 0, 0, 0);
  std::shared_ptr<LiveTrackingClient> current;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation != m_generation) return;
    // Leaves 0, meaning no label, in the map, so that this thread alone deletes the old shape. A
    // uid without an entry gets one holding 0.
    std::swap(old, m_labels[uid]);
    auto position = m_lastPositions.find(uid);
    if (position != m_lastPositions.end()) {
      placed = true;
      last = position->second;
    }
    auto member = m_members.find(uid);
    if (member != m_members.end()) colour = member->second.colour;
    current = m_client;
  }
  if (old != 0 && m_renderer) m_renderer->deleteShapeRenderable(old);
  // Tested after the old label is gone: switching a marker off thus removes its label too.
  if (!m_renderer || !placed || !m_renderer->isUserPositionMarkerEnabled(name)) return;
  const std::string user = current ? current->getUsername(uid) : std::string();
  unsigned long long made = m_renderer->createShapeIcon(last.lon, last.lat, "", user, "", "MLT_UserLabels", "", 50.0f,
                                                        50.0f, 0.0f, 50000.0f, 50, colour, false, true);
  unsigned long long stale = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // After a stop the label is not ours to keep; a label made by a
    // concurrent update gives way to this one.
    if (generation == m_generation) {
      // Two updates may overlap: the first files label 8, the second finds 8 here, files its own 9
      // and deletes 8.
      stale = m_labels[uid];
      m_labels[uid] = made;
      made = 0;
    }
  }
  // Still set only when a stop came while the label was being made.
  if (made != 0) m_renderer->deleteShapeRenderable(made);
  if (stale != 0) m_renderer->deleteShapeRenderable(stale);
}

// ---- members ----

bool LiveTracker::enableUserTrack(unsigned uid, bool on) {
  const int id = trackId(uid);
  if (id == NoTrack || !m_host.trackExists(id)) return false;
  // The track can be deleted between the check above and this call, which then counts as not
  // found.
  try {
    m_host.showTrack(id, on);
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

bool LiveTracker::enableUserMarker(unsigned uid, bool on) {
  const bool result = m_renderer && m_renderer->enableUserPositionMarker(markerName(uid), on);
  // Follows the marker's switch because refreshLabel asks the renderer whether the marker is
  // enabled.
  updateLabel(uid);
  return result;
}

Vector4<float> LiveTracker::trackColour(unsigned uid, bool topomap) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_members.find(uid);
  // Four times -1 stands for an unknown member, as no real colour has negative parts.
  if (it == m_members.end()) return Vector4<float>(-1, -1, -1, -1);
  return topomap ? it->second.topomapColour : it->second.colour;
}

int LiveTracker::trackId(unsigned uid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_members.find(uid);
  return it == m_members.end() ? NoTrack : it->second.trackId;
}

// Milliseconds since the epoch of the member's last sample, or -1 with the position left untouched
// when there is none. A sample two seconds past the epoch gives 2,000,000 microseconds and so
// 2000.
int64_t LiveTracker::lastUpdate(unsigned uid, GeodCoordT<float>& position) const {
  const int id = trackId(uid);
  if (id == NoTrack) return -1;
  TrackSample last;
  try {
    if (!m_host.lastSample(id, last)) return -1;
  } catch (const std::invalid_argument&) {
    return -1;
  }
  // A special time such as not-a-date-time has no usable distance from the epoch.
  if (last.time.is_special()) return -1;
  position = GeodCoordT<float>(last.latitude, last.longitude);
  return (last.time - kEpoch).total_microseconds() / 1000;
}

// ---- the send queue of the own positions ----

void LiveTracker::queueOwnPosition(const SendEntry& entry) {
  boost::optional<Send> due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendQueue.push_back(entry);
    // Place and time of the newest queued entry are what addSample thins the next own sample
    // against.
    m_ownPosition = entry.position;
    m_ownQueued = trackClock::nowSeconds();
    // Picked under the lock but sent after it, as the answer may arrive on this thread and takes
    // the same lock.
    due = nextSendLocked(false);
  }
  if (due) send(*due);
}

// Chooses the entry to send next; the caller holds m_mutex. The entry is copied and stays at the
// front of the queue until its answer removes it. Forcing skips the in-flight and interval tests,
// but not the pause.
boost::optional<LiveTracker::Send> LiveTracker::nextSendLocked(bool force) {
  if (m_sendQueue.empty() || !m_client) return boost::none;
  if (!force) {
    if (m_sendInFlight) return boost::none;
    // Counted from when the last sent entry was queued, not from when it was sent. With an
    // interval of 10 and that entry queued at 12:00:00, a call at 12:00:04 sends nothing and one
    // at 12:00:11 sends the front entry.
    if ((trackClock::nowSeconds() - m_lastSentQueued).total_seconds() < m_pollInterval.load()) return boost::none;
  }
  // Holds for forced sends too, so an answer arriving while transfers are being aborted does not
  // start another.
  if (m_sendPaused) return boost::none;
  m_sendInFlight = true;
  m_lastSentQueued = m_sendQueue.front().queued;
  return Send(m_sendQueue.front(), m_client);
}

void LiveTracker::send(const Send& due) {
  // The answer may come at once, on this thread.
  const SendEntry& entry = due.first;
  due.second->sendPositionAsync(entry.time, entry.latitude, entry.longitude, entry.elevation,
                                [this](int code, const std::string& message, int result) {
                                  onSendResponse(code, message, result);
                                });
}

void LiveTracker::onSendResponse(int code, const std::string& message, int result) {
  boost::optional<Send> due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool force = false;
    // Result 1 keeps the entry for another try. Result 0 means sent; anything else is logged and
    // the entry given up, so that one bad position does not block those behind it.
    if (result != 1 && !m_sendQueue.empty()) {
      if (result == 0) {
        LOG_INFO(10, "Position sent.");
      } else {
        const Vector3<float>& p = m_sendQueue.front().position;
        LOG_ERROR("Sending sample (" << p.x << ", " << p.y << ", " << p.z << ") failed with code " << code
                                     << " and message: " << message);
      }
      m_sendQueue.pop_front();
      // Once an entry is gone the next follows without waiting for the interval: with three
      // queued, each answer that removes one sends the next until the queue is empty.
      force = true;
    }
    // Cleared before the next choice; a kept entry is not forced and would otherwise be held back
    // as still under way. It goes again once the interval has passed, here or when a later
    // position is queued.
    m_sendInFlight = false;
    due = nextSendLocked(force);
  }
  if (due) send(*due);
}
