#pragma once
// The files of an offline coverage as bytes: the coverage index
// ("content.index", downloaded from the coverage server) and a coverage's
// status file (".status", written when its download has been verified).
//
// Both come from outside the program's control: identifiers and file names
// of an index become folder and file names below a storage folder, so an
// entry whose identifier or a file name is anything but one plain path
// component is refused here, before anything is made of it.

#include <cstdint>
#include <string>
#include <vector>

namespace coverage {

// One coverage as the index describes it.
struct IndexEntry {
  std::string name;              // key of the display names; default the id
  std::string id;                // the section name
  std::string associatedRegion;  // default the name
  std::vector<std::string> files;
  std::vector<std::uint64_t> sizes;    // parallel to files, 0 when not given
  std::vector<std::uint32_t> crc32s;   // parallel to files, 0 = not checked
  std::int32_t version = 0;            // 0 = none

  bool operator==(const IndexEntry& other) const;
};

struct IndexContents {
  std::vector<IndexEntry> entries;  // ascending by id
  std::vector<std::string> refused; // ids of entries refused, ascending
};

// True for a name that can only ever mean one entry inside a folder: not
// empty, not "." or "..", not starting with "." (the service keeps its own
// files there), no separator, no control character, at most 255 bytes.
bool isPlainName(const std::string& name);

// Index text, read as INI text with include directives ignored: a
// downloaded file must not pull in local files.
IndexContents readCoverageIndex(const std::string& text);
// The index text of the entries, in the form readCoverageIndex reads.
std::string writeCoverageIndex(const std::vector<IndexEntry>& entries);

// The status file of a verified download: per file "File_j = name",
// "Size_j = size", "CRC32_j = crc" lines, then "Version = v" without a line
// end; the version is written as an unsigned 32-bit number.
std::string formatStatusFile(const std::vector<std::string>& files,
                             const std::vector<std::uint64_t>& sizes,
                             const std::vector<std::uint32_t>& crc32s, std::int32_t version);

// Sum of the sizes, held at the largest value rather than wrapping.
std::uint64_t totalSize(const std::vector<std::uint64_t>& sizes);

} // namespace coverage
