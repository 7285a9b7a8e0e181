/*
 * Keeps tracks in a map and live samples in a list, so that tests can drive code through
 * TrackManagerAccess and then look at what arrived. Ordinary tracks and session tracks both come
 * from create(), which hands out ascending ids; the origin "MLTSession" alone tells them apart,
 * and getTrackIds() and the lookups built on it leave session tracks out. Getters such as
 * getName() read a copy from track(), setters change the stored track through edit(), and both
 * throw for an unknown id. Live samples are kept by user and are not attached to a track.
 */
#pragma once
// An in-memory track manager for the live-tracking tests: the engine's
// track manager keeps no live-tracking sessions yet. It records the
// received samples in call order.

#include "engine/server/TrackManagerAccess.h"
#include "engine/server/ServerTrack.h"

#include <boost/uuid/random_generator.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>

namespace servertest {

using server_communication::TrackManagerAccess;
using server_communication::XLContentFile;

class RecordingTrackManager : public TrackManagerAccess {
public:
  // The origin starts as "UserTracking", so a track counts as an ordinary one until
  // createMultiLiveTrackingSessionTrack() or setOrigin() changes it.
  struct Track {
    boost::uuids::uuid uuid{};
    std::uint64_t nid = server_communication::InvalidNID;
    std::string name, comment, type = "Undefined", author, origin = "UserTracking";
    boost::posix_time::ptime modified{boost::gregorian::date(1970, 1, 1)};
    std::vector<XLContentFile> images;
    std::uint32_t gid = 0;
    std::vector<std::tuple<float, float, float, float, boost::posix_time::ptime>> samples;
  };
  struct Received {
    std::uint32_t uid;
    float lat, lon, height;
    boost::posix_time::ptime time;
  };

  // Returns a copy made under the lock, so a test can walk through it while another thread goes on
  // adding samples.
  std::vector<Received> received() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_received;
  }
  // Counts the calls of addedMultiLiveTrackingSamples(), not the samples: three samples followed
  // by one such call give 1.
  int addedCalls() const { return m_addedCalls; }
  std::map<int, Track> tracks() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_tracks;
  }
  // Session tracks are named after the user, as the manager does.
  std::function<std::string(std::uint32_t)> userName = [](std::uint32_t uid) { return std::to_string(uid); };

  // The flag makes no difference here. The ids ascend, as the map is ordered by id.
  std::vector<int> getTrackIds(bool) const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<int> ids;
    for (const auto& t : m_tracks)
      if (t.second.origin != "MLTSession")
        ids.push_back(t.first);
    return ids;
  }
  bool trackExists(int id) const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_tracks.count(id) != 0;
  }
  // The lowest id wins if two tracks share a uuid. A session track is not found, even by its own
  // uuid, because the search starts from getTrackIds().
  int findTrackID(const boost::uuids::uuid& uuid) const override {
    for (int id : getTrackIds(false))
      if (track(id).uuid == uuid)
        return id;
    return InvalidTrackId;
  }
  // Tracks start with InvalidNID, so a search for that value yields the first ordinary track that
  // has no nid yet.
  int findTrackID(const std::uint64_t& nid) const override {
    for (int id : getTrackIds(false))
      if (track(id).nid == nid)
        return id;
    return InvalidTrackId;
  }
  boost::uuids::uuid getUuid(int id) const override { return track(id).uuid; }
  // An unknown id gives InvalidNID here, where getUuid() would throw.
  std::uint64_t getNID(int id) const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_tracks.find(id);
    return it == m_tracks.end() ? server_communication::InvalidNID : it->second.nid;
  }
  void setNID(int id, const std::uint64_t& nid) override { edit(id).nid = nid; }
  // An unknown id is ignored.
  void deleteTrack(int id) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_tracks.erase(id);
  }
  std::string getName(int id) const override { return track(id).name; }
  std::string getComment(int id) const override { return track(id).comment; }
  std::string getType(int id) const override { return track(id).type; }
  void setName(int id, const std::string& v) override { edit(id).name = v; }
  void setComment(int id, const std::string& v) override { edit(id).comment = v; }
  void setType(int id, const std::string& v) override { edit(id).type = v; }
  // The first author stays: with "ann" stored, a later "bob" changes nothing.
  void setAuthor(int id, const std::string& v) override {
    if (track(id).author.empty())
      edit(id).author = v;
  }
  void setOrigin(int id, const std::string& v) override { edit(id).origin = v; }
  boost::posix_time::ptime getModificationTime(int id) const override { return track(id).modified; }
  void setModificationTime(int id, const boost::posix_time::ptime& t) override { edit(id).modified = t; }
  std::string getDefaultTrackType() const override { return "Undefined"; }
  StaticTrackStatistics getTrackStatistics(int) const override { return StaticTrackStatistics(); }
  std::string exportGPXTrack(int id, bool) const override { return "<gpx><trk><name>" + track(id).name + "</name></trk></gpx>"; }
  // The text is not parsed: whatever it holds, if not empty, makes one new track with default
  // fields. That track takes the first uuid given, or a random one if the list is empty; further
  // uuids are ignored.
  std::vector<int> importGPXTrack(const std::string& text, const std::vector<boost::uuids::uuid>& uuids) override {
    if (text.empty())
      return {};
    const int id = create(uuids.empty() ? boost::uuids::random_generator()() : uuids.front());
    return {id};
  }
  bool store(int) override { return true; }
  std::vector<XLContentFile> getImages(int id) const override { return track(id).images; }
  bool addImage(int id, XLContentFile image, float, float, float) override {
    edit(id).images.push_back(image);
    return true;
  }
  void removeImage(int, const XLContentFile&, bool) override {}
  void setImages(int id, const std::vector<XLContentFile>& images, bool) override { edit(id).images = images; }
  void replaceImageList(int id, const std::vector<XLContentFile>& images) override { edit(id).images = images; }

  // The origin has to be tested as well as the gid: ordinary tracks have gid 0 by default and
  // would otherwise turn up in session 0.
  std::vector<int> getMultiLiveTrackingSession(const std::uint32_t& gid) const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<int> ids;
    for (const auto& t : m_tracks)
      if (t.second.origin == "MLTSession" && t.second.gid == gid)
        ids.push_back(t.first);
    return ids;
  }
  // Session tracks 2 and 5 with gid 9 and track 3 with gid 4 give {4: [3], 9: [2, 5]}.
  std::map<std::uint32_t, std::vector<int>> getMultiLiveTrackingSessionIds() const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::map<std::uint32_t, std::vector<int>> sessions;
    for (const auto& t : m_tracks)
      if (t.second.origin == "MLTSession")
        sessions[t.second.gid].push_back(t.first);
    return sessions;
  }
  // The track is an ordinary one until its origin is set. With the default userName, uid 7 in
  // session 3 gets the name "MLT 7 for session 3".
  int createMultiLiveTrackingSessionTrack(const std::uint32_t& gid, const std::uint32_t& uid) override {
    const int id = create(boost::uuids::random_generator()());
    Track& t = edit(id);
    t.origin = "MLTSession";
    t.gid = gid;
    t.name = "MLT " + userName(uid) + " for session " + std::to_string(gid);
    return id;
  }
  // Goes to the track itself, so it shows in tracks() and not in received(). The flags are
  // dropped, and an unknown id throws instead of returning false.
  bool addSample(int id, float lat, float lon, float h, float accuracy, const boost::posix_time::ptime& time, bool,
                 bool, bool, bool) override {
    edit(id).samples.emplace_back(lat, lon, h, accuracy, time);
    return true;
  }
  // Needs no track for the user: the sample is recorded even if no session was created. The
  // accuracy and the flag are not kept.
  void addMultiLiveTrackingSample(const std::uint32_t& uid, float lat, float lon, float h, float,
                                  const boost::posix_time::ptime& time, bool) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_received.push_back({uid, lat, lon, h, time});
  }
  void addedMultiLiveTrackingSamples() override { ++m_addedCalls; }

  // Public, so a test can also make a track with a uuid it knows. The index operator inserts the
  // track with its default fields before the uuid is set.
  int create(const boost::uuids::uuid& uuid) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int id = m_next++;
    m_tracks[id].uuid = uuid;
    return id;
  }

private:
  Track track(int id) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_tracks.find(id);
    if (it == m_tracks.end())
      throw std::invalid_argument("no such track");
    return it->second;
  }
  // A std::map keeps references valid while other tracks are added or erased, which lets a caller
  // fill in several fields through one reference.
  Track& edit(int id) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_tracks.find(id);
    if (it == m_tracks.end())
      throw std::invalid_argument("no such track");
    return it->second;
  }

  // Mutable because the const getters lock it too.
  mutable std::recursive_mutex m_mutex;
  std::map<int, Track> m_tracks;
  std::vector<Received> m_received;
  std::atomic<int> m_addedCalls{0};
  // Only grows, so an id is not handed out again after deleteTrack().
  int m_next = 1;
};

} // namespace servertest
