/*
 * Replaces a collection's table, index and data one file at a time, in an order that leaves a
 * matching set on disk between the steps. The word in the old table's header ties the parts
 * together: headerWord reads it, its eight hex digits name the second copies that keep makes, and
 * removeKept goes by the same digits to choose what stays. commitCollection flushes the staged
 * files first, secures the old index and data, places the new files with the table last, and only
 * then clears the kept ones.
 */
#include "CollectionCommit.h"

#include "engine/foundation/util/FourCC.h"
#include "engine/shapes/shptoc/CollectionStamp.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace shapebuilder {

namespace {

// The header word of the table at `path`, where one is there and reads.
std::optional<std::uint32_t> headerWord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char bytes[8];
  // A missing file and one shorter than 8 bytes both end here; the commit then has no old table to
  // protect.
  if (!in.read(reinterpret_cast<char*>(bytes), 8))
    return std::nullopt;
  const auto word = [&bytes](int at) {
    // Lowest byte first: 78 56 34 12 in hex gives 0x12345678. Each byte is widened before the
    // shift, so the top one cannot run into a sign bit.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
  };
  if (word(0) != utils::makeFourCC("TOC1") && word(0) != utils::makeFourCC("TOC2"))
    return std::nullopt;
  return word(4);
}

// A second name for `from` (a copy where the file system has no links).
bool keep(const std::string& from, const std::string& as, std::string& error) {
  ::unlink(as.c_str());
  // link fails when the new name exists, hence the unlink before it. Both names then share one
  // file, so a rename over `from` leaves the old content under `as`.
  if (::link(from.c_str(), as.c_str()) == 0)
    return true;
  boost::system::error_code ec;
  fs::copy_file(from, as, fs::copy_options::overwrite_existing, ec);
  if (!ec)
    return true;
  error = "cannot keep " + from + " as " + as + " while the collection is replaced: " + ec.message();
  return false;
}

// The kept files of every table of the collection: "<folder>/.<name>.<8 hex
// digits>.idx" and ".dat".
void removeKept(const fs::path& folder, const std::string& name, const std::string& keepOnly = std::string()) {
  const std::string prefix = "." + name + ".";
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The 12 are eight digits and a four-character suffix: for "trails", ".trails.0000002a.idx"
    // has 8 + 12 characters.
    if (file.size() != prefix.size() + 12 || file.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string word = file.substr(prefix.size(), 8), ext = file.substr(prefix.size() + 8);
    if ((ext != ".idx" && ext != ".dat") || word.find_first_not_of("0123456789abcdef") != std::string::npos)
      continue;
    // The default empty keepOnly equals no eight-digit word, so every kept file of the collection
    // goes.
    if (word != keepOnly)
      ::unlink(it->path().c_str());
  }
}

} // namespace

bool commitCollection(toolcli::StagedOutput& staged, const std::string& output, std::string& error,
                      const std::function<bool(CommitStep)>& stopAfter) {
  // A stop returns without discarding the staged files, unlike the failures below, so the folder
  // looks as it would after a kill.
  const auto stop = [&](CommitStep step) {
    if (stopAfter && stopAfter(step)) {
      error = "stopped";
      return true;
    }
    return false;
  };
  if (!staged.flush(error))
    return false;
  if (stop(CommitStep::Flushed))
    return false;

  const std::string name = toolcli::StagedOutput::nameOf(output);
  const fs::path folder(staged.targetFolder());
  const std::string table = (folder / (name + ".toc")).string();
  const std::string index = (folder / (name + ".idx")).string(), data = (folder / (name + ".dat")).string();
  // The table in place keeps its index and data until the new table is in
  // place: those at their own names, or those an earlier rebuild cut short
  // kept for it.
  if (const std::optional<std::uint32_t> word = headerWord(table)) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", *word);
    const auto partners = shptoc::partnersOf(*word, index, data);
    // Kept files with other words are leftovers, but those with this word may be the ones the
    // table in place relies on.
    removeKept(folder, name, partners ? hex : "");
    // When the table's partners are already the kept files, those at the plain names are not its
    // own, and keeping them would overwrite the good pair.
    if (partners && partners->first == index && std::ifstream(index) && std::ifstream(data)) {
      if (!keep(index, shptoc::keptPath(index, *word), error) || !keep(data, shptoc::keptPath(data, *word), error)) {
        removeKept(folder, name);
        staged.discard();
        return false;
      }
      // Syncs the folder so that the kept names reach the disk before the renames start; a folder
      // that cannot be opened does not stop the commit.
      if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
  }
  if (stop(CommitStep::OldKept))
    return false;

  const std::pair<const char*, CommitStep> order[] = {
      {".idx", CommitStep::IndexPlaced}, {".dat", CommitStep::DataPlaced}, {".toc", CommitStep::TablePlaced}};
  for (const auto& file : order) {
    if (!staged.place(name + file.first, error)) {
      // The kept files stay here, as the old table may still be in place and need them.
      staged.discard();
      return false;
    }
    if (stop(file.second))
      return false;
  }
  removeKept(folder, name);
  if (stop(CommitStep::KeptRemoved))
    return false;
  staged.discard();
  return true;
}

} // namespace shapebuilder
