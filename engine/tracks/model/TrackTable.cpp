/*
 * Holds the owned tracks in a list and finds them by folded id with a linear search. The last
 * answer, found or not, is remembered, so repeated look-ups of one id skip the search. Calls that
 * change the list must therefore drop or correct that answer under the same lock.
 */
#include "engine/tracks/model/TrackTable.h"

#include "engine/tracks/model/TrackLog.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

TrackTable::~TrackTable() { clear(); }

// Words 1, 2, 4 and 8 fold to 15. Different uuids can share an id; indexOf() then answers the
// first in table order.
int TrackTable::idOf(const boost::uuids::uuid& uuid) {
  uint32_t folded = 0;
  for (int w = 0; w < 4; ++w) {
    const uint8_t* b = uuid.data + 4 * w;
    folded ^= uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  int id;
  std::memcpy(&id, &folded, sizeof id);
  return id == -1 ? 0 : id;
}

unsigned TrackTable::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<unsigned>(m_tracks.size());
}

TrackLog* TrackTable::at(unsigned index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tracks.at(index);
}

unsigned TrackTable::indexOf(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_lastValid && m_lastId == id) return m_lastIndex;
  unsigned found = NotFound;
  for (unsigned i = 0; i < m_tracks.size(); ++i) {
    if (m_tracks[i]->hasUuid() && idOf(m_tracks[i]->getUuid()) == id) {
      found = i;
      break;
    }
  }
  m_lastValid = true;
  m_lastId = id;
  m_lastIndex = found;
  return found;
}

unsigned TrackTable::requireIndex(int id) const {
  const unsigned index = indexOf(id);
  // No lock is taken here: indexOf() takes m_mutex itself, and that mutex is not recursive.
  if (index == NotFound) throw std::invalid_argument("trackId does not exist.");
  return index;
}

unsigned TrackTable::append(TrackLog* track) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tracks.push_back(track);
  // A track without a uuid yet may be given one that was looked up in vain.
  m_lastValid = false;
  return static_cast<unsigned>(m_tracks.size() - 1);
}

void TrackTable::remember(int id, unsigned index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastValid = true;
  m_lastId = id;
  m_lastIndex = index;
}

void TrackTable::remove(unsigned index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An index out of range throws here, before anything is deleted.
  TrackLog* track = m_tracks.at(index);
  const bool named = track->hasUuid();
  // The id must be read before the track is deleted.
  const int id = named ? idOf(track->getUuid()) : 0;
  delete track;
  m_tracks.erase(m_tracks.begin() + index);
  if (!m_lastValid) return;
  // Removing index 2 turns a remembered 5 into 4. A remembered NotFound stays, as a removal cannot
  // make an id appear.
  if (named && m_lastId == id)
    m_lastValid = false;
  else if (m_lastIndex != NotFound && m_lastIndex > index)
    --m_lastIndex;
}

void TrackTable::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (TrackLog* track : m_tracks) delete track;
  m_tracks.clear();
  m_lastValid = false;
}
