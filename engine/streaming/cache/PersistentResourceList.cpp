/*
 * Keeps a table of persistent files by name and filters it by platform. Entries stay in arrival
 * order until a lookup or merge needs them sorted; add then inserts in place, until fromBinary
 * starts over unsorted. Searches are binary and can resume from a hint. The file form is guarded
 * by magic bytes, the network form passes through NetworkTranslator. A PersistentConfiguration is
 * loaded first, and its process then drops the entries listed only for other platforms.
 */
#include "engine/streaming/cache/PersistentResourceList.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/Log.h"
#include "engine/streaming/NetworkTranslator.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvaneNet {

namespace {

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos)
    return std::string();
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// toupper is undefined for negative values other than EOF, hence the cast to unsigned char before
// the call.
std::string upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

PersistentResourceList::Entry PersistentResourceList::getEntry(const std::string& name) const {
  for (const Entry& entry : m_entries)
    if (std::get<0>(entry) == name)
      return entry;
  throw std::runtime_error("PersistentResourceList::getEntry: unknown entry name queried: '" + name + "'");
}

// Sorts even through a const list, so a lookup can change which entry an index refers to.
void PersistentResourceList::sortOnDemand() const {
  if (m_sorted)
    return;
  std::sort(m_entries.begin(), m_entries.end(), EntryFirstLess());
  m_sorted = true;
}

bool PersistentResourceList::contains(const std::string& name) const {
  unsigned hint = 0;
  return contains(name, hint);
}

bool PersistentResourceList::contains(const std::string& name, unsigned& hint) const {
  sortOnDemand();
  // A hint at the end means the previous name was beyond the last entry, so no later ascending
  // name can match. A new pass has to start with hint 0.
  if (hint >= m_entries.size())
    return false;
  auto begin = m_entries.begin();
  // The hint counts only if name does not sort before the entry there; otherwise the whole list is
  // searched. With entries a, c, e and hint 1, a search for d starts at c, stops at e and returns
  // false with hint 2.
  if (!(name < std::get<0>(m_entries[hint])))
    begin += hint;
  const Entry probe(name, 0, 0);
  auto found = std::lower_bound(begin, m_entries.end(), probe, EntryFirstLess());
  hint = static_cast<unsigned>(found - m_entries.begin());
  return found != m_entries.end() && std::get<0>(*found) == name;
}

bool PersistentResourceList::needsUpdate(const std::string& name, std::uint32_t crc, std::uint32_t size) const {
  unsigned hint = 0;
  return needsUpdate(name, crc, size, hint);
}

bool PersistentResourceList::needsUpdate(const std::string& name, std::uint32_t crc, std::uint32_t size,
                                         unsigned& hint) const {
  // A name missing from the list counts as outdated. Only after a true result does hint index the
  // matching entry.
  if (!contains(name, hint))
    return true;
  const Entry& entry = m_entries[hint];
  return std::get<1>(entry) != crc || std::get<2>(entry) != size;
}

void PersistentResourceList::add(const Entry& entry) {
  // Does not look for an existing entry of the same name; addReplace does.
  if (m_sorted)
    m_entries.insert(std::lower_bound(m_entries.begin(), m_entries.end(), entry, EntryFirstLess()), entry);
  else
    m_entries.push_back(entry);
}

unsigned PersistentResourceList::addReplace(const Entry& entry) {
  unsigned hint = 0;
  return addReplace(entry, hint);
}

unsigned PersistentResourceList::addReplace(const Entry& entry, unsigned& hint) {
  sortOnDemand();
  // Unlike contains, this does not compare the name with the entry at hint: the name must not sort
  // before it, or the insertion would break the order. A hint at the end restarts from the
  // beginning.
  auto begin = hint < m_entries.size() ? m_entries.begin() + hint : m_entries.begin();
  auto found = std::lower_bound(begin, m_entries.end(), entry, EntryFirstLess());
  if (found != m_entries.end() && std::get<0>(*found) == std::get<0>(entry))
    *found = entry;
  else
    found = m_entries.insert(found, entry);
  hint = static_cast<unsigned>(found - m_entries.begin());
  return hint;
}

// Where both lists hold a name, the entry of other wins. Returns the size of other, not the number
// of names that were new.
unsigned PersistentResourceList::addPersistentList(const PersistentResourceList& other) {
  sortOnDemand();
  unsigned hint = 0;
  for (const Entry& entry : other.m_entries) {
    // The next name of an unsorted list may be smaller than the last, so the search has to start
    // over.
    if (!other.m_sorted)
      hint = 0;
    addReplace(entry, hint);
  }
  return other.getEntryCount();
}

void PersistentResourceList::removeEntries(std::vector<std::string>& names) {
  sortOnDemand();
  // Reorders the caller's vector. With both sides ascending, one forward sweep is enough: start
  // stays on an erased slot, which then holds the following entry, and reaching the end means no
  // later name can match.
  std::sort(names.begin(), names.end());
  std::size_t start = 0;
  for (const std::string& name : names) {
    const Entry probe(name, 0, 0);
    auto found = std::lower_bound(m_entries.begin() + static_cast<std::ptrdiff_t>(start), m_entries.end(), probe,
                                  EntryFirstLess());
    if (found == m_entries.end())
      return;
    start = static_cast<std::size_t>(found - m_entries.begin());
    if (std::get<0>(*found) == name)
      m_entries.erase(found);
  }
}

void PersistentResourceList::toBinary(std::ostream& out) const {
  const std::streampos first = out.tellp();
  // A zero holds the place of the magic bytes until all entries are written, so output cut short
  // is rejected by fromBinary. The stream must be seekable.
  binarystream::write(out, std::uint32_t(0));
  binarystream::write(out, static_cast<std::uint32_t>(m_entries.size()));
  for (const Entry& entry : m_entries) {
    binarystream::write(out, std::get<0>(entry));
    binarystream::write(out, std::get<1>(entry));
    binarystream::write(out, std::get<2>(entry));
  }
  const std::streampos end = out.tellp();
  out.seekp(first);
  binarystream::write(out, MAGIC_BYTES);
  out.seekp(end);
  if (out.fail())
    throw std::runtime_error("PersistentResourceList::toBinary: error ");
}

void PersistentResourceList::fromBinary(std::istream& in) {
  m_entries.clear();
  m_sorted = false;
  std::uint32_t magic = 0;
  if (!binarystream::read(in, magic) || magic != MAGIC_BYTES)
    throw std::runtime_error("PersistentResourceList::fromBinary: invalid magic bytes");
  std::uint32_t count = 0;
  if (!binarystream::read(in, count))
    throw std::runtime_error("PersistentResourceList::fromBinary: error reading entry count");
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    std::uint32_t crc = 0, size = 0;
    binarystream::read(in, name);
    binarystream::read(in, crc);
    binarystream::read(in, size);
    if (!in)
      throw std::runtime_error("PersistentResourceList::fromBinary: error reading entry");
    m_entries.emplace_back(std::move(name), crc, size);
  }
}

void PersistentResourceList::save(const boost::filesystem::path& path) const {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  toBinary(out);
  out.close();
  if (out.fail())
    throw std::runtime_error("PersistentResourceList::toBinary: error ");
}

bool PersistentResourceList::loadNoThrow(const boost::filesystem::path& path) {
  try {
    m_entries.clear();
    // A file that cannot be opened fails in fromBinary at the magic bytes, so a missing and a
    // damaged file both return false.
    std::ifstream in(path.string(), std::ios::binary);
    fromBinary(in);
    return true;
  } catch (...) {
    return false;
  }
}

bool deserialize(utils::ByteBuffer& buffer, PersistentResourceList& list) {
  list.m_entries.clear();
  NetworkTranslator in(buffer);
  std::uint32_t count = 0;
  if (!in.read(count))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    std::uint32_t crc = 0, size = 0;
    if (!in.read(name) || !in.read(crc) || !in.read(size)) {
      // Entries read before the failure are dropped, so false leaves an empty list.
      list.m_entries.clear();
      return false;
    }
    list.add(PersistentResourceList::Entry(std::move(name), crc, size));
  }
  return true;
}

utils::ByteBuffer serialize(const PersistentResourceList& list) {
  utils::ByteBuffer buffer;
  NetworkTranslator out(buffer);
  out.append(list.getEntryCount());
  for (unsigned i = 0; i < list.getEntryCount(); ++i) {
    out.append(list.getEntryName(i));
    out.append(list.getEntryCrcChecksum(i));
    out.append(list.getEntryFileSize(i));
  }
  return buffer;
}

PersistentConfiguration::PersistentConfiguration() { initTargetPlatforms(); }

void PersistentConfiguration::initTargetPlatforms() {
  m_targetPlatforms.insert("ALL");
  m_targetPlatforms.insert("MAC");
  m_targetPlatforms.insert("DESKTOP");
  std::string line = "PersistentConfiguration target platforms: ";
  for (const std::string& platform : m_targetPlatforms)
    line += platform + " ";
  LOG_INFO(0, line);
}

bool PersistentConfiguration::load(const boost::filesystem::path& path) {
  std::ifstream in(path.string());
  if (!in)
    return false;
  std::string line;
  std::getline(in, line);
  line = trim(line);
  if (line != "#version 1") {
    LOG_WARNING(10, "PersistentConfiguration::load: unknown version string: '" << line << "'");
    return false;
  }
  return loadVersion1(in);
}

bool PersistentConfiguration::loadVersion1(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#')
      continue;
    std::size_t pos = 0;
    auto token = [&](std::string& out) {
      while (pos < line.size() && isBlank(line[pos]))
        ++pos;
      const std::size_t start = pos;
      while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
      out = line.substr(start, pos - start);
      return !out.empty();
    };
    std::string platform, option;
    if (!token(platform) || !token(option))
      continue;
    while (pos < line.size() && isBlank(line[pos]))
      ++pos;
    // The rest of the line is the name, so it may contain blanks: "mac optional maps/a b.dat"
    // gives MAC, OPTIONAL and maps/a b.dat.
    const std::string name = line.substr(pos);
    if (name.empty())
      continue;
    platform = upper(platform);
    option = upper(option);
    if (m_targetPlatforms.count(platform)) {
      m_included.insert(name);
      if (option == "OPTIONAL")
        m_optional.insert(name);
    } else {
      m_excluded.insert(name);
    }
  }
  return true;
}

void PersistentConfiguration::process(PersistentResourceList& list, std::set<std::string>& optional) const {
  // Replaces what the caller passed in, and is not matched against the list, so it can name files
  // the list lacks.
  optional = m_optional;
  PersistentResourceList kept;
  for (unsigned i = 0; i < list.getEntryCount(); ++i) {
    const std::string& name = list.getEntryName(i);
    // A name with one line for this platform and one for another is in both sets; being included
    // wins.
    if (m_included.count(name) || !m_excluded.count(name))
      kept.add(list.getEntry(i));
  }
  list = kept;
}

} // namespace korvaneNet
