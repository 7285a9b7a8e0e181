/*
 * Maps session numbers to track ids under one mutex. Readers get copies, so no reference into the
 * map outlives the lock; sessionOf reads just the track and takes no lock.
 */
#include "engine/tracks/live/TrackSessionIndex.h"

#include "engine/tracks/model/TrackKeys.h"
#include "engine/tracks/model/TrackLog.h"

#include <algorithm>
#include <stdexcept>
#include <string>

boost::optional<unsigned> TrackSessionIndex::sessionOf(const TrackLog& track) {
  if (track.getOrigin() != trackKeys::OriginMLTSession) return boost::none;
  try {
    // Text without a leading number and a number too large both make stoul throw, and both end as
    // none.
    return static_cast<unsigned>(std::stoul(track.getDescription()));
  } catch (const std::exception&) {
    // A description that is no session number: the track belongs to none.
    return boost::none;
  }
}

void TrackSessionIndex::update(int trackId, unsigned session, bool add) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<int>& ids = m_index[session];
  // Taking the id out first keeps it from being listed twice: adding 7 to {7, 9} gives {9, 7}.
  ids.erase(std::remove(ids.begin(), ids.end(), trackId), ids.end());
  if (add) ids.push_back(trackId);
  if (ids.empty()) m_index.erase(session);
}

void TrackSessionIndex::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_index.clear();
}

std::set<unsigned> TrackSessionIndex::sessions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::set<unsigned> ids;
  for (const auto& entry : m_index) ids.insert(entry.first);
  return ids;
}

std::vector<int> TrackSessionIndex::tracks(unsigned session) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_index.find(session);
  return it == m_index.end() ? std::vector<int>() : it->second;
}
