#include "engine/server/XLContentFile.h"

#include "engine/tracks/model/TrackImageFile.h"

#include <boost/filesystem/operations.hpp>

namespace server_communication {

// The record is the one a track file keeps for its photos: one binary form
// for both.
void XLContentFile::toBinary(std::ostream& out) const {
  TrackImageFile(fid, basePath, relativePath, removed).toBinary(out);
}

void XLContentFile::fromBinary(std::istream& in) {
  TrackImageFile record(fid, basePath, relativePath, removed);
  record.fromBinary(in);
  fid = record.fid;
  basePath = record.basePath;
  relativePath = record.relativePath;
  removed = record.removed;
}

bool XLContentFile::isValid() const {
  if (removed)
    return false;
  boost::system::error_code ec;
  return boost::filesystem::is_regular_file(basePath / relativePath, ec);
}

} // namespace server_communication
