#pragma once
// The community client's content-file record and the track manager's photo
// record hold the same four fields; these convert one into the other.

#include "engine/server/XLContentFile.h"
#include "engine/tracks/model/TrackImageFile.h"

#include <vector>

namespace server_communication {

inline TrackImageFile toTrackImageFile(const XLContentFile& file) {
  return TrackImageFile(file.fid, file.basePath, file.relativePath, file.removed);
}

inline XLContentFile toContentFile(const TrackImageFile& image) {
  return XLContentFile(image.fid, image.basePath, image.relativePath, image.removed);
}

inline std::vector<TrackImageFile> toTrackImageFiles(const std::vector<XLContentFile>& files) {
  std::vector<TrackImageFile> images;
  images.reserve(files.size());
  for (const XLContentFile& file : files)
    images.push_back(toTrackImageFile(file));
  return images;
}

inline std::vector<XLContentFile> toContentFiles(const std::vector<TrackImageFile>& images) {
  std::vector<XLContentFile> files;
  files.reserve(images.size());
  for (const TrackImageFile& image : images)
    files.push_back(toContentFile(image));
  return files;
}

} // namespace server_communication
