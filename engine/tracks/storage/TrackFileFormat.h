#pragma once
// The bytes of one stored track ("<uuid>.track") and of a storage folder's
// index ("index.dat"), over memory, and the names those files go by. The
// track manager's storage, the tools and the fuzz targets share it.
//
// Threads: no state and no lock; any thread may call it. A decoded track
// belongs to the caller until it joins a table.

#include "engine/tracks/model/TrackImageFile.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TrackLog;

class TrackFileFormat {
public:
  static constexpr std::int32_t Version = 11;
  // Times that are no point in time (not set, infinite) on disk.
  static constexpr std::int64_t NotATimeMilliseconds = 9223372036854775LL;
  static constexpr std::int64_t MinusInfinityMilliseconds = -9223372036854775LL;

  static std::string encodeTrack(const TrackLog& track);
  // Throws std::runtime_error on anything it can't read. `imagesFolder`, when
  // not empty, is the canonical track images folder the image records are
  // confined to.
  static std::unique_ptr<TrackLog> decodeTrack(const char* data, std::size_t size,
                                               const boost::uuids::uuid& uuid,
                                               const boost::filesystem::path& imagesFolder);
  static std::string encodeIndex(const std::vector<boost::uuids::uuid>& uuids);
  static std::vector<boost::uuids::uuid> decodeIndex(const char* data, std::size_t size);

  static std::int64_t toMilliseconds(const boost::posix_time::ptime& time);
  static boost::posix_time::ptime fromMilliseconds(std::int64_t milliseconds);

  // Image records of a loaded track, moved into `imagesFolder`: a record
  // never names a file outside it.
  static std::vector<TrackImageFile> confineImages(const std::vector<TrackImageFile>& images,
                                                   const boost::filesystem::path& imagesFolder);

  // Names: "<uuid>.track" and "<uuid>.trackbak", the extension in any letter
  // case, the uuid in its 36-character form with digits of either case.
  // trackFileUuid throws std::runtime_error for any other stem.
  static boost::uuids::uuid trackFileUuid(const boost::filesystem::path& path);
  static bool isValidTrackFilename(const boost::filesystem::path& path);
  static bool isTrackFile(const boost::filesystem::path& path);
  static bool isTrackBackup(const boost::filesystem::path& path);
};
