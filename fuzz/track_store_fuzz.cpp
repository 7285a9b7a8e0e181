// The track storage's readers: a track file of any version, with its image
// records confined to an images folder, and the index of a storage folder.
//
// Input: one selector byte (even: track file, odd: index), then the file.

#include "FuzzSupport.h"

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/storage/TrackFileFormat.h"

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <stdexcept>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 4 * 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  static const boost::filesystem::path s_images =
      boost::filesystem::canonical(fuzzsupport::scratchFolder());
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  boost::uuids::uuid id{};
  id.data[0] = 1;
  try {
    if (data[0] % 2 == 0) {
      auto track = TrackFileFormat::decodeTrack(bytes, length, id, s_images);
      // What was read must write and read back the same.
      const std::string again = TrackFileFormat::encodeTrack(*track);
      auto second = TrackFileFormat::decodeTrack(again.data(), again.size(), id, s_images);
      if (second->calculateSampleCount() != track->calculateSampleCount() ||
          second->getImages() != track->getImages())
        __builtin_trap();
    } else {
      const auto list = TrackFileFormat::decodeIndex(bytes, length);
      if (TrackFileFormat::decodeIndex(TrackFileFormat::encodeIndex(list).data(),
                                             8 + 16 * list.size()) != list)
        __builtin_trap();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
