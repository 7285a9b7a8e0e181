#pragma once
// A file of the community service (a track's GPX text or image) with its
// local copy, and the binary form a track file keeps it in.

#include "engine/server/XLContentTypes.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <istream>
#include <ostream>

namespace server_communication {

struct XLContentFile {
  std::uint32_t fid = InvalidFID;
  boost::filesystem::path basePath;
  boost::filesystem::path relativePath;
  bool removed = false;

  XLContentFile() = default;
  XLContentFile(std::uint32_t fileId, boost::filesystem::path base, boost::filesystem::path relative,
                bool isRemoved = false)
      : fid(fileId), basePath(std::move(base)), relativePath(std::move(relative)), removed(isRemoved) {}

  // Version 3: marker -1, version, fid, both paths quoted, removed byte.
  void toBinary(std::ostream& out) const;
  // Versions 1 to 3; fields a version lacks keep their values. The stream's
  // state tells whether the record was whole.
  void fromBinary(std::istream& in);
  // Not removed, and the local copy is a regular file.
  bool isValid() const;

  bool operator==(const XLContentFile& other) const {
    return fid == other.fid && basePath == other.basePath && relativePath == other.relativePath;
  }
  bool operator!=(const XLContentFile& other) const { return !(*this == other); }
};

} // namespace server_communication
