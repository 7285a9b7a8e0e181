/*
 * Keeps two tables in step under one mutex: photos by icon id, and icon ids by track, so a track's
 * icons are found without a walk over the photos. An icon enters both in add and leaves both in
 * take or takeTrack.
 */
#include "engine/tracks/drawing/TrackPhotoIcons.h"

#include <algorithm>

void TrackPhotoIcons::add(unsigned long long iconId, int trackId, const TrackImageFile& image) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_photos[iconId] = Photo{trackId, image};
  m_trackIcons.emplace(trackId, iconId);
}

// Walks the photos by ascending icon id, so of two icons for the same photo the lower id goes and
// the other stays.
boost::optional<unsigned long long> TrackPhotoIcons::take(int trackId, const TrackImageFile& image) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto photo = std::find_if(m_photos.begin(), m_photos.end(), [&](const auto& entry) {
    const TrackImageFile& held = entry.second.image;
    return entry.second.trackId == trackId && held.fid == image.fid && held.basePath == image.basePath &&
           held.relativePath == image.relativePath;
  });
  if (photo == m_photos.end()) return boost::none;
  // Copied before the erase, which invalidates the iterator.
  const unsigned long long id = photo->first;
  m_photos.erase(photo);
  auto range = m_trackIcons.equal_range(trackId);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == id) {
      // Erasing by key would drop the track's other icons too; the loop must end here because the
      // iterator is gone.
      m_trackIcons.erase(it);
      break;
    }
  return id;
}

// An unknown track gives an empty list.
std::vector<unsigned long long> TrackPhotoIcons::takeTrack(int trackId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<unsigned long long> ids;
  auto range = m_trackIcons.equal_range(trackId);
  for (auto it = range.first; it != range.second; ++it) {
    ids.push_back(it->second);
    m_photos.erase(it->second);
  }
  m_trackIcons.erase(trackId);
  return ids;
}

std::vector<unsigned long long> TrackPhotoIcons::iconsOf(int trackId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<unsigned long long> ids;
  auto range = m_trackIcons.equal_range(trackId);
  for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
  return ids;
}

std::size_t TrackPhotoIcons::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_photos.size();
}
