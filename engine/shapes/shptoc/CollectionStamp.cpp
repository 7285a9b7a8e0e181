/*
 * Decides whether a table's index and data file come from the same build by comparing the stamps
 * in them with the table's header word. partnersOf is the entry that ties it together: it tries
 * the files at their own names first, then the hidden copies named by keptPath. The stamp readers
 * return none for a file that cannot be read as well as for one without a stamp.
 */
#include "engine/shapes/shptoc/CollectionStamp.h"

#include "engine/foundation/util/FourCC.h"

#include <cstdio>
#include <fstream>

namespace shptoc {

const std::uint32_t kStampMarker = utils::makeFourCC("SBLD");

namespace {

// Puts the bytes together lowest first, whatever the host's byte order; value is untouched when
// fewer than four can be read.
bool readU32(std::istream& in, std::uint32_t& value) {
  unsigned char bytes[4];
  if (!in.read(reinterpret_cast<char*>(bytes), 4))
    return false;
  value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
          std::uint32_t(bytes[3]) << 24;
  return true;
}

} // namespace

std::optional<std::uint32_t> indexStamp(const std::string& indexPath) {
  // Opened at the end so that tellg gives the file's size.
  std::ifstream in(indexPath, std::ios::binary | std::ios::ate);
  if (!in)
    return std::nullopt;
  const std::streamoff size = in.tellg();
  in.seekg(4);
  std::uint32_t count = 0;
  if (size < 16 || !readU32(in, count))
    return std::nullopt;
  // A count of 0 or less (read as signed) means no entries.
  const std::uint64_t entries = static_cast<std::int32_t>(count) > 0 ? count : 0;
  // Two entries put the trailer at 32 and require a size of exactly 40. The 64-bit arithmetic
  // keeps a large count from wrapping.
  const std::uint64_t trailer = 8 + 12 * entries;
  if (std::uint64_t(size) != trailer + 8)
    return std::nullopt;
  in.seekg(std::streamoff(trailer));
  std::uint32_t marker = 0, stamp = 0;
  if (!readU32(in, marker) || marker != kStampMarker || !readU32(in, stamp))
    return std::nullopt;
  return stamp;
}

std::optional<std::uint32_t> dataStamp(const std::string& dataPath) {
  std::ifstream in(dataPath, std::ios::binary);
  std::uint32_t fourCC = 0, marker = 0, stamp = 0;
  if (!readU32(in, fourCC) || !readU32(in, marker) || marker != kStampMarker || !readU32(in, stamp))
    return std::nullopt;
  return stamp;
}

bool filesBelongTogether(std::uint32_t tocHeaderWord, const std::string& indexPath, const std::string& dataPath) {
  // A missing file is the loader's to report, with its own reason.
  if (!std::ifstream(indexPath) || !std::ifstream(dataPath))
    return true;
  // Once the case of two absent stamps is handled, equality means both are present, so reading
  // *index below is valid.
  const std::optional<std::uint32_t> index = indexStamp(indexPath), data = dataStamp(dataPath);
  if (!index && !data)
    return true;
  // A stamped file beside an unstamped one is as much another build's as
  // one of another stamp: its records lie at other offsets.
  return index == data && *index == tocHeaderWord;
}

// With header word 0x1f, "a.d/b.idx" becomes "a.d/.b.0000001f.idx". A dot in the folder part does
// not count as an extension: "a.d/b" becomes "a.d/.b.0000001f".
std::string keptPath(const std::string& path, std::uint32_t tocHeaderWord) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  const std::size_t stem = dot == std::string::npos || dot < start ? path.size() : dot;
  char word[9];
  std::snprintf(word, sizeof word, "%08x", tocHeaderWord);
  return path.substr(0, start) + "." + path.substr(start, stem - start) + "." + word + path.substr(stem);
}

std::optional<std::pair<std::string, std::string>> partnersOf(std::uint32_t tocHeaderWord, const std::string& indexPath,
                                                              const std::string& dataPath) {
  if (filesBelongTogether(tocHeaderWord, indexPath, dataPath))
    return std::make_pair(indexPath, dataPath);
  const std::string index = keptPath(indexPath, tocHeaderWord), data = keptPath(dataPath, tocHeaderWord);
  // Both files must be seen to exist first, because filesBelongTogether also answers true when one
  // is missing.
  if (std::ifstream(index) && std::ifstream(data) && filesBelongTogether(tocHeaderWord, index, data))
    return std::make_pair(index, data);
  return std::nullopt;
}

} // namespace shptoc
