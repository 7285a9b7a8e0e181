#pragma once
// A local collection's three files (.toc, .idx, .dat) are renamed into place
// one after another; a rebuild cut short between the renames leaves a new
// table with old records. A build marks its three files with one stamp, in
// bytes no reader of the files looks at: the table's header word, a trailer
// after the index's entries and a block after the data file's FourCC, before
// its first record. Collections without a stamp (made before) pass as they are.

#include <cstdint>
#include <optional>
#include <string>

namespace shptoc {

// The marker before a stamp in the index and the data file.
extern const std::uint32_t kStampMarker;

// The stamp an index file ends with, or none: no trailer right after its
// entries.
std::optional<std::uint32_t> indexStamp(const std::string& indexPath);
// The stamp right after a data file's FourCC, or none.
std::optional<std::uint32_t> dataStamp(const std::string& dataPath);

// True when the table carries no stamp (header word 0), when the index or
// the data file is missing (the loader says so), or when both carry the
// same stamp as the table.
bool filesBelongTogether(std::uint32_t tocHeaderWord, const std::string& indexPath, const std::string& dataPath);

} // namespace shptoc
