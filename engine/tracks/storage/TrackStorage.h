#pragma once
// Where the track manager keeps its tracks between runs. The manager is
// given one when it is made and attaches it to its table at once; the
// storage then answers the manager's persistence calls (store, the storage
// folder, the uuid of a new track, the files of a deleted one).
//
// Locks: the manager calls in with or without its lock; a storage that
// reads the table takes the tracks' lock (Tracks::mutex) itself, and any
// lock of its own only inside it.

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TrackLog;
class TrackTable;

class TrackStorage {
public:
  // The manager's side: its lock, its table and the two table changes a
  // switch of folder makes.
  struct Tracks {
    std::recursive_mutex* mutex = nullptr;
    const TrackTable* table = nullptr;
    // Every track leaves the table; stored copies stay.
    std::function<void()> removeAll;
    // A loaded track joins the table, which takes it over; answers its id.
    std::function<int(TrackLog*)> add;
  };

  // The id that stands for every track (the manager's InvalidTrackId).
  static constexpr int AllTracks = -1;

  TrackStorage() = default;
  virtual ~TrackStorage() = default;
  TrackStorage(const TrackStorage&) = delete;
  TrackStorage& operator=(const TrackStorage&) = delete;

  void attach(Tracks tracks) { m_tracks = std::move(tracks); }

  // AllTracks saves every track, any other id that track; true on full
  // success.
  virtual bool store(int trackId) = 0;
  // Many new tracks in a row (an import): each track's own copy first, the
  // list of stored tracks once after the last. A track stored this way and
  // not yet listed is still found by the next load. The default stores each
  // track whole.
  virtual bool storeUnlisted(int trackId) { return store(trackId); }
  virtual void storeList() {}
  // A new track gets `uuid` when given, else one the storage chooses.
  virtual void onCreateTrack(TrackLog& track, const boost::optional<boost::uuids::uuid>& uuid) = 0;
  // A deleted track's stored copy goes.
  virtual void onDeleteTrack(const TrackLog& track) { (void)track; }

  // Loads the stored tracks into the table; true when every one was read.
  virtual bool openStorageDirectory() { return true; }
  virtual std::string getStorageLocation() const { return std::string(); }
  virtual std::string getBaseStorageLocation() const { return std::string(); }
  virtual bool setStorageLocation(const std::string&) { return false; }
  // Opens `path` as setStorageLocation does; the listed tracks of the open
  // folder go along with their files (none stays behind in both). A track
  // the new folder already holds, or a temporary one, stays where it is.
  // Answers the ids that went along.
  virtual std::vector<int> setStorageLocationTakingTracks(const std::string& path, const std::vector<int>& ids) {
    (void)ids;
    setStorageLocation(path);
    return {};
  }

protected:
  const Tracks& tracks() const { return m_tracks; }

private:
  Tracks m_tracks;
};
