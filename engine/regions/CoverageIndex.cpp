/*
 * Turns the text of a coverage index into checked entries and back, and formats the status file of
 * a coverage. Reading blanks the lines that start with '#', has INIFile parse the rest, gathers
 * the ids from the keys and builds one entry per id. An entry whose names pass the checks goes to
 * entries, otherwise its id goes to refused. Writing uses the same kind of keys, such as id/Name
 * and id/File_0.
 */
#include "engine/regions/CoverageIndex.h"

#include "engine/foundation/ini/INIFile.h"

#include <climits>
#include <limits>
#include <set>
#include <sstream>

namespace coverage {

namespace {

// Comment lines carry nothing an index needs, and "#!include" would read a
// local file into the index.
std::string withoutDirectives(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t begin = 0;
  bool first = true;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    std::size_t start = begin;
    // A byte order mark must not hide a '#' on the first line. It is skipped only for this look
    // and stays in a line that is kept.
    if (first && text.compare(begin, 3, "\xEF\xBB\xBF") == 0)
      start += 3;
    first = false;
    const std::size_t content = text.find_first_not_of(" \t", start);
    const bool directive = content != std::string::npos && content < end && text[content] == '#';
    if (!directive)
      out.append(text, begin, end - begin);
    // A dropped line still leaves its line break, so the lines after it keep their numbers.
    out += '\n';
    begin = end + 1;
  }
  return out;
}

} // namespace

bool IndexEntry::operator==(const IndexEntry& other) const {
  return name == other.name && id == other.id && associatedRegion == other.associatedRegion &&
         files == other.files && sizes == other.sizes && crc32s == other.crc32s &&
         version == other.version;
}

bool isPlainName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.')
    return false;
  for (const char c : name) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter such as 0xC3 0xA9
    // would be negative, fall below 0x20 and be refused.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
      return false;
  }
  return true;
}

IndexContents readCoverageIndex(const std::string& text) {
  INIFile ini;
  std::istringstream in(withoutDirectives(text));
  ini.loadINI(in);

  // The set holds each id once and in byte order, which makes both result lists ascending. The id
  // is the key up to its first slash: "a/File_0" gives "a".
  std::set<std::string> ids;
  for (const std::string& key : ini.getKeys()) {
    const std::size_t slash = key.find('/');
    if (slash != std::string::npos)
      ids.insert(key.substr(0, slash));
  }

  IndexContents contents;
  for (const std::string& id : ids) {
    IndexEntry entry;
    entry.id = id;
    entry.name = ini.getString(id + "/Name", id);
    entry.associatedRegion = ini.getString(id + "/AssociatedRegion", entry.name);
    entry.files = ini.getGroup<std::string>(id + "/File");
    entry.sizes = ini.getGroup<std::uint64_t>(id + "/Size");
    // Pads with 0 or cuts the surplus, so an index valid in files is valid here too; the same goes
    // for crc32s.
    entry.sizes.resize(entry.files.size(), 0);
    entry.crc32s = ini.getGroup<std::uint32_t>(id + "/CRC32");
    entry.crc32s.resize(entry.files.size(), 0);
    entry.version = ini.getInt(id + "/Version", 0, INT_MIN, INT_MAX);

    bool plain = isPlainName(id);
    std::set<std::string> seen;
    // insert answers false for a name seen before, so a file listed twice refuses the whole entry,
    // just as one bad name does.
    for (const std::string& file : entry.files)
      plain = plain && isPlainName(file) && seen.insert(file).second;
    if (plain)
      contents.entries.push_back(std::move(entry));
    else
      contents.refused.push_back(id);
  }
  return contents;
}

std::string writeCoverageIndex(const std::vector<IndexEntry>& entries) {
  // Qualified keys rather than sections: a section named "GLOBAL" would not
  // read back as one.
  std::ostringstream out;
  for (const IndexEntry& entry : entries) {
    const std::string& id = entry.id;
    // The id must hold no slash, since the reader cuts at the first one: "a/b" would come back as
    // "a".
    out << id << "/Name = " << entry.name << "\n";
    out << id << "/AssociatedRegion = " << entry.associatedRegion << "\n";
    for (std::size_t j = 0; j < entry.files.size(); ++j) {
      out << id << "/File_" << j << " = " << entry.files[j] << "\n";
      out << id << "/Size_" << j << " = " << (j < entry.sizes.size() ? entry.sizes[j] : 0) << "\n";
      out << id << "/CRC32_" << j << " = " << (j < entry.crc32s.size() ? entry.crc32s[j] : 0) << "\n";
    }
    out << id << "/Version = " << entry.version << "\n";
  }
  return out.str();
}

std::string formatStatusFile(const std::vector<std::string>& files,
                             const std::vector<std::uint64_t>& sizes,
                             const std::vector<std::uint32_t>& crc32s, std::int32_t version) {
  std::ostringstream out;
  for (std::size_t j = 0; j < files.size(); ++j) {
    out << "File_" << j << " = " << files[j] << "\n";
    out << "Size_" << j << " = " << (j < sizes.size() ? sizes[j] : 0) << "\n";
    out << "CRC32_" << j << " = " << (j < crc32s.size() ? crc32s[j] : 0) << "\n";
  }
  out << "Version = " << static_cast<std::uint32_t>(version);
  return out.str();
}

std::uint64_t totalSize(const std::vector<std::uint64_t>& sizes) {
  std::uint64_t total = 0;
  // Compares with the room left, because total + size might already have wrapped. With room for 5,
  // a size of 5 still fits, while 6 gives the largest value, which then stays.
  for (const std::uint64_t size : sizes)
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
  return total;
}

} // namespace coverage
