#pragma once
// The photo icons on the map: which icon shows which photo of which track.
// The renderer's icons themselves are made and dropped by the caller; this
// is their table.
//
// Threads: m_mutex guards both tables. It is always the inner lock: nothing
// here calls out.

#include "engine/tracks/model/TrackImageFile.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

class TrackPhotoIcons {
public:
  // Whether photo icons are shown with their track at all.
  static constexpr bool Shown = true;

  void add(unsigned long long iconId, int trackId, const TrackImageFile& image);
  // The icon of that photo of the track (the same fid, base and relative
  // path), taken off the table.
  boost::optional<unsigned long long> take(int trackId, const TrackImageFile& image);
  // Every icon of the track, taken off the table.
  std::vector<unsigned long long> takeTrack(int trackId);
  std::vector<unsigned long long> iconsOf(int trackId) const;
  std::size_t size() const;

private:
  struct Photo {
    int trackId;
    TrackImageFile image;
  };
  mutable std::mutex m_mutex;
  std::map<unsigned long long, Photo> m_photos;
  std::multimap<int, unsigned long long> m_trackIcons;
};
