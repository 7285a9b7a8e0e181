#pragma once
// A photo attached to a track: the community file id, the folder of the
// local copy and the copy's path inside it. Its binary form is the one the
// community client uses for its content files, so track files and the
// client's records stay interchangeable.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <istream>
#include <ostream>

struct TrackImageFile {
  std::uint32_t fid = 0;
  boost::filesystem::path basePath;
  boost::filesystem::path relativePath;
  bool removed = false;

  TrackImageFile() = default;
  TrackImageFile(std::uint32_t fileId, boost::filesystem::path base, boost::filesystem::path relative,
             bool isRemoved = false)
      : fid(fileId), basePath(std::move(base)), relativePath(std::move(relative)),
        removed(isRemoved) {}

  // Marker -1, version 3, fid, both paths quoted ('"' and '&' escaped with
  // '&'), then the removed byte.
  void toBinary(std::ostream& out) const;
  // Versions 1 to 3; the stream's state tells whether the record was whole.
  void fromBinary(std::istream& in);

  bool operator==(const TrackImageFile& o) const {
    return fid == o.fid && basePath == o.basePath && relativePath == o.relativePath &&
           removed == o.removed;
  }
  bool operator!=(const TrackImageFile& o) const { return !(*this == o); }
};
