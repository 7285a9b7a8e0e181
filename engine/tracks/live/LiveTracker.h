#pragma once
// Live tracking of a community group: the members' positions polled from the
// community client on a thread of its own, a temporary live track per
// member with its position marker and name label, and the queue of the
// user's own positions sent back one at a time.
//
// Threads: the polling thread feeds samples through the client; the user's
// own positions, the switches and the questions come from any thread.
// Locking: m_mutex guards the members, the labels, the last positions, the
// own user and the send queue. It is a leaf: no call into the host (the
// track manager), the renderer or the client is made while it is held, so it has
// no order against the manager's lock or the renderer's frame lock. Live
// tracking takes no frame lock at all: every renderer call locks the frame
// for itself, and a member's line reaches the frame through the manager's
// line queue like any recorded track. m_pollMutex only paces the polling
// thread's wait. A stop counts up m_generation, so work begun before it
// takes back what it made after it instead of leaving it behind.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class INIFile;
class KorvaneRendererAPI;
class LiveTrackingClient;
struct TrackSample;

class LiveTracker {
public:
  // The id of no track (the track manager's InvalidTrackId).
  static constexpr int NoTrack = -1;
  // Member colours, handed out in order of arrival and wrapping.
  struct Palette {
    std::vector<Vector4<float>> colours;
    std::vector<Vector4<float>> topomapColours;
  };
  // The palette of the settings, or the built-in one.
  static Palette readPalette(const INIFile& ini);

  // What live tracking asks of the tracks it lives among (the track
  // manager). A call on a track that is gone throws std::invalid_argument,
  // but where said otherwise.
  struct Host {
    // Tells the client which tracks its positions go to.
    std::function<void(LiveTrackingClient& client)> introduce;
    // Indexes the live-tracking sessions' tracks anew as tracking starts.
    std::function<void()> indexSessions;
    // A new temporary track of that name (a member's live track); its id.
    std::function<int(const std::string& name)> createTrack;
    std::function<void(int id)> deleteTrack;
    // Whether the track is a temporary one of that name.
    std::function<bool(int id, const std::string& name)> isLiveTrack;
    // False, never a throw, for a track that is gone.
    std::function<bool(int id)> trackExists;
    // Draws the track, or stops drawing it.
    std::function<void(int id, bool on)> showTrack;
    // The colour of the track being recorded, the own user's colour.
    std::function<Vector4<float>()> recordingColour;
    // Puts a received position into the track as it comes, unfiltered,
    // an older one sorted out, never storing; whether it was taken.
    std::function<bool(int id, float latitude, float longitude, float elevation, float accuracy,
                       const boost::posix_time::ptime& time)>
        addSample;
    // The track's last sample; false when it has none.
    std::function<bool(int id, TrackSample& last)> lastSample;
  };

  LiveTracker(Host host, std::shared_ptr<KorvaneRendererAPI> renderer, Palette palette);
  ~LiveTracker();
  LiveTracker(const LiveTracker&) = delete;
  LiveTracker& operator=(const LiveTracker&) = delete;

  // Makes the community client on the first start; without a factory live
  // tracking never runs.
  void setClientFactory(std::function<std::shared_ptr<LiveTrackingClient>()> factory);
  // The client while running, else empty; uid 0 only asks.
  std::shared_ptr<LiveTrackingClient> start(unsigned uid);
  void stop();
  // Stops and waits for the polling thread.
  void shutDown();
  void requestPositionUpdates();
  bool isRunning() const { return m_running; }
  // The client once made, running or not.
  std::shared_ptr<LiveTrackingClient> client() const;

  void addSample(unsigned uid, float latitude, float longitude, float elevation, float accuracy,
                 const boost::posix_time::ptime& time, bool own);
  void updateRenderables();
  void updateLabel(unsigned uid);
  bool enableUserTrack(unsigned uid, bool on);
  bool enableUserMarker(unsigned uid, bool on);

  static std::string markerName(unsigned uid);
  Vector4<float> trackColour(unsigned uid, bool topomap) const;
  // The live track of a member, NoTrack for none.
  int trackId(unsigned uid) const;
  int64_t lastUpdate(unsigned uid, GeodCoordT<float>& position) const;
  // Fixed after construction.
  const Palette& palette() const { return m_palette; }

private:
  struct Member {
    int trackId = -1;
    Vector4<float> colour{0, 0, 0, 0};
    Vector4<float> topomapColour{0, 0, 0, 0};
  };
  struct SendEntry {
    Vector3<float> position;
    boost::posix_time::ptime queued;
    boost::posix_time::ptime time;
    float latitude, longitude, elevation;
  };
  using Send = std::pair<SendEntry, std::shared_ptr<LiveTrackingClient>>;

  void pollLoop(std::shared_ptr<LiveTrackingClient> client);
  // The member of uid, made with its track, marker and line when new;
  // nothing when stopped meanwhile.
  boost::optional<Member> memberFor(unsigned uid, const std::string& name);
  // The label of uid anew, unless a stop came after `generation`.
  void refreshLabel(unsigned uid, std::uint64_t generation);
  Member colouredLocked(unsigned uid, const Vector4<float>& recording) const;
  void queueOwnPosition(const SendEntry& entry);
  boost::optional<Send> nextSendLocked(bool force);
  void send(const Send& send);
  void onSendResponse(int code, const std::string& message, int result);

  const Host m_host;
  const std::shared_ptr<KorvaneRendererAPI> m_renderer;
  const Palette m_palette;

  mutable std::mutex m_mutex;
  std::function<std::shared_ptr<LiveTrackingClient>()> m_clientFactory;
  std::shared_ptr<LiveTrackingClient> m_client;
  unsigned m_ownUid = 0;
  std::uint64_t m_generation = 0;
  std::map<unsigned, Member> m_members;
  std::map<unsigned, GeodCoordT<float>> m_lastPositions;
  std::map<unsigned, unsigned long long> m_labels;
  Vector3<float> m_ownPosition{0, 0, 0};
  boost::posix_time::ptime m_ownQueued, m_lastSentQueued;
  std::deque<SendEntry> m_sendQueue;
  bool m_sendInFlight = false;

  std::atomic<bool> m_running{false};
  std::atomic<bool> m_sendPaused{false};
  std::atomic<int64_t> m_pollInterval{10};
  std::thread m_pollThread;
  std::mutex m_pollMutex;
  std::condition_variable m_pollCondition;
};
