#pragma once
// The session tracks of finished live-tracking sessions by the session's
// group id, in the order they joined. A track belongs to the session its
// description names when its origin is "MLTSession".
//
// Locks: m_mutex guards the index; it is a leaf, taken inside the
// manager's lock.

#include <boost/optional.hpp>

#include <map>
#include <mutex>
#include <set>
#include <vector>

class TrackLog;

class TrackSessionIndex {
public:
  // The session of a session track; none for other tracks and for a
  // description that is no session number.
  static boost::optional<unsigned> sessionOf(const TrackLog& track);

  // Puts the track into the session, or takes it out; a session without
  // tracks leaves the index.
  void update(int trackId, unsigned session, bool add);
  void clear();
  std::set<unsigned> sessions() const;
  // Empty for an unknown session.
  std::vector<int> tracks(unsigned session) const;

private:
  mutable std::mutex m_mutex;
  std::map<unsigned, std::vector<int>> m_index;
};
