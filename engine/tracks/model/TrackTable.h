#pragma once
// The tracks the manager holds, in table order, found by the id folded from
// their uuid. The table owns them from append() until remove() or clear().
//
// Locks: m_mutex guards the list and the remembered last look-up; every call
// takes it for itself alone and calls nothing outside while held. A track's
// contents, and sequences of calls (find, then use the track), belong to the
// manager's lock, which is always taken first; the list only changes under
// it, so a holder of that lock may also walk the table with begin()/end().
// read() and write() take the manager's lock themselves (the contents lock
// the table is made with) for one field of one track.

#include "engine/tracks/model/TrackLog.h"

#include <boost/uuid/uuid.hpp>

#include <functional>
#include <mutex>
#include <vector>

class TrackTable {
public:
  static constexpr unsigned NotFound = 0xFFFFFFFFu;

  // The table's own contents lock, for a table used alone.
  TrackTable() : m_contentsMutex(m_ownContentsMutex) {}
  // `contentsMutex` guards the tracks' contents (the manager's lock).
  explicit TrackTable(std::recursive_mutex& contentsMutex) : m_contentsMutex(contentsMutex) {}
  ~TrackTable();
  TrackTable(const TrackTable&) = delete;
  TrackTable& operator=(const TrackTable&) = delete;

  // The id of a track: its uuid's four words folded by exclusive or, never -1.
  static int idOf(const boost::uuids::uuid& uuid);

  unsigned size() const;
  bool empty() const { return size() == 0; }
  TrackLog* at(unsigned index) const;
  // NotFound for an unknown id.
  unsigned indexOf(int id) const;
  // std::invalid_argument for an unknown id.
  unsigned requireIndex(int id) const;
  TrackLog* require(int id) const { return at(requireIndex(id)); }
  // A field of the track `id` through a getter or member of TrackLog,
  // copied under the contents lock; std::invalid_argument for an unknown id.
  template <class Get>
  auto read(int id, Get get) const {
    std::lock_guard<std::recursive_mutex> lock(m_contentsMutex);
    const TrackLog& track = *require(id);
    return std::invoke(get, track);
  }
  // The track's setter `set` with `value`, under the contents lock; its answer.
  template <class Set, class Value>
  bool write(int id, Set set, const Value& value) {
    std::lock_guard<std::recursive_mutex> lock(m_contentsMutex);
    return std::invoke(set, *require(id), value);
  }

  // The track goes to the end of the table; answers its index.
  unsigned append(TrackLog* track);
  // Answers `id` at `index` without a search until the table changes.
  void remember(int id, unsigned index) const;
  // Deletes the track at `index`; the ones after it move up.
  void remove(unsigned index);
  void clear();

  std::vector<TrackLog*>::const_iterator begin() const { return m_tracks.begin(); }
  std::vector<TrackLog*>::const_iterator end() const { return m_tracks.end(); }

private:
  std::recursive_mutex m_ownContentsMutex;
  std::recursive_mutex& m_contentsMutex;
  mutable std::mutex m_mutex;
  std::vector<TrackLog*> m_tracks;
  // The last id looked up and where it was (NotFound included).
  mutable bool m_lastValid = false;
  mutable int m_lastId = 0;
  mutable unsigned m_lastIndex = NotFound;
};
