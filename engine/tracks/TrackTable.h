#pragma once
// The tracks the manager holds, in table order, found by the id folded from
// their uuid. The table owns them from append() until remove() or clear().
//
// Locks: m_mutex guards the list and the remembered last look-up; every call
// takes it for itself alone and calls nothing outside while held. A track's
// contents, and sequences of calls (find, then use the track), belong to the
// manager's lock, which is always taken first; the list only changes under
// it, so a holder of that lock may also walk the table with begin()/end().

#include <boost/uuid/uuid.hpp>

#include <mutex>
#include <vector>

class TrackLog;

class TrackTable {
public:
  static constexpr unsigned NotFound = 0xFFFFFFFFu;

  TrackTable() = default;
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
  mutable std::mutex m_mutex;
  std::vector<TrackLog*> m_tracks;
  // The last id looked up and where it was (NotFound included).
  mutable bool m_lastValid = false;
  mutable int m_lastId = 0;
  mutable unsigned m_lastIndex = NotFound;
};
