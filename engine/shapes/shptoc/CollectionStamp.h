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
#include <utility>

namespace shptoc {

// The marker before a stamp in the index and the data file.
extern const std::uint32_t kStampMarker;

// The stamp an index file ends with, or none: no trailer right after its
// entries.
std::optional<std::uint32_t> indexStamp(const std::string& indexPath);
// The stamp right after a data file's FourCC, or none.
std::optional<std::uint32_t> dataStamp(const std::string& dataPath);

// False only where the builder's stamps say the files come from two builds:
// the index or the data file carries a stamp, and the two do not both carry
// the table's header word. Files without any stamp (written before stamps,
// or by another writer) belong together whatever the table's header word,
// which nothing else reads; so do files where the index or the data file is
// missing (the loader says so).
bool filesBelongTogether(std::uint32_t tocHeaderWord, const std::string& indexPath, const std::string& dataPath);

// Where a rebuild in place keeps the index or the data file of the table it
// replaces until its own table is in place: beside it, hidden, named by that
// table's header word ("<folder>/.<name>.<8 hex digits>.<ext>" for
// "<folder>/<name>.<ext>"). A rebuild cut short between its renames leaves a
// table of one build whose index and data are found either at their own
// names or there.
std::string keptPath(const std::string& path, std::uint32_t tocHeaderWord);

// The index and data file a table loads with: those at `indexPath` and
// `dataPath` when they belong with it, else those a rebuild kept for it
// when they do; none when neither.
std::optional<std::pair<std::string, std::string>> partnersOf(std::uint32_t tocHeaderWord, const std::string& indexPath,
                                                              const std::string& dataPath);

} // namespace shptoc
