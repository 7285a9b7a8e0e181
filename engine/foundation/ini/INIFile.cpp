/*
 * Keeps a sorted map from "section/key" to raw text, filled from streams, plain files, enciphered
 * files or single calls, and read back as strings, numbers or groups. Each parsed line goes
 * through parseLineLocked, which tracks the section, numbers list keys and follows includes.
 * References "${name}" are expanded when a value is read, so a change to the referenced key shows
 * in the next read. Methods ending in Locked expect the caller to hold m_mutex and take no lock
 * themselves; writers hold it exclusively and call changing() before they touch the data.
 */
#include "engine/foundation/ini/INIFile.h"

#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/ini/IniCompression.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/NdCrypt.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <memory>
#include <mutex>

namespace fs = boost::filesystem;

// Shared by the whole process, not held per store. Constructing a store writes both pointers and
// loadEncrypted reads `decompress`, possibly on different threads, hence the atomics.
std::atomic<INIFile::ZLibFunction> INIFile::compress{compressZLib};
std::atomic<INIFile::ZLibFunction> INIFile::decompress{decompressZLib};
const std::string INIFile::magicIniID = "KORVANEVIS";

namespace {

// The reference scan's own limit on open "${".
constexpr std::size_t kMaxOpenReferences = 257;
// Bounds that end reference cycles ("A=${A}") and runaway expansion.
constexpr int kMaxLookupDepth = 32;
// The depth limit alone would not hold back values such as "${B}${B}", where each further level
// doubles the text; these two bound the work and the size.
constexpr std::size_t kMaxReplacements = 4096;
constexpr std::size_t kMaxResolvedLength = 256 * 1024;
// Bound on nested includes (cycles are caught before this).
constexpr std::size_t kMaxIncludeDepth = 16;

using WriteLock = std::unique_lock<SharedMutex>;
using ReadLock = std::shared_lock<SharedMutex>;

// Compares whole path elements: the root "/data/cfg" accepts "/data/cfg/a.ini" but not
// "/data/cfg2/a.ini", which a plain text prefix would let through. Both paths have to be
// normalized before, as ".." is compared like any other name.
bool isInside(const fs::path& candidate, const fs::path& root) {
  auto c = candidate.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty() || *r == ".")
      continue; // a trailing separator of the root
    if (c == candidate.end() || *c != *r)
      return false;
  }
  return true;
}

// Resolves symbolic links in the part of the path that exists, so one file has one name for the
// cycle check and the folder check. On a file system error it only tidies the path text.
fs::path canonicalOrNormal(const fs::path& path) {
  boost::system::error_code ec;
  fs::path result = fs::weakly_canonical(fs::absolute(path), ec);
  return ec ? fs::absolute(path).lexically_normal() : result;
}

} // namespace

// The budget of one top-level read, passed down through all nested lookups. After stop() the
// resolving loops end and only the first cause is logged.
struct INIFile::Resolution {
  int depth = 0;
  std::size_t replacements = 0;
  bool stopped = false;

  void stop(const std::string& detail) {
    if (!stopped)
      LOG_ERROR("Maximum recursion depth reached..." << detail);
    stopped = true;
  }
};

// Sets the include root and chain for one top-level load and restores them.
struct INIFile::IncludeScope {
  // Changes the store's include state, so create it after taking the write lock; being destroyed
  // first, it then also restores the state under that lock. Without a file the chain starts empty
  // and includes are confined to the current directory.
  IncludeScope(INIFile& store, const std::string* file) : m_store(store) {
    m_savedChain.swap(store.m_includeChain);
    m_savedRoot = store.m_includeRoot;
    if (file) {
      const fs::path canonical = canonicalOrNormal(*file);
      store.m_includeRoot = canonical.parent_path();
      store.m_includeChain.push_back(canonical);
    } else {
      boost::system::error_code ec;
      store.m_includeRoot = canonicalOrNormal(fs::current_path(ec));
    }
  }
  ~IncludeScope() {
    m_store.m_includeChain.swap(m_savedChain);
    m_store.m_includeRoot = m_savedRoot;
  }
  INIFile& m_store;
  std::vector<fs::path> m_savedChain;
  fs::path m_savedRoot;
};

// One counter serves all stores, so no two calls return the same number; the first is 1. Relaxed
// order is enough for uniqueness and orders no other data.
std::uint64_t INIFile::nextRevision() {
  static std::atomic<std::uint64_t> s_last{0};
  return s_last.fetch_add(1, std::memory_order_relaxed) + 1;
}

INIFile::INIFile() {
  compress.store(compressZLib);
  decompress.store(decompressZLib);
}

INIFile::INIFile(const INIFile& other) {
  compress.store(compressZLib);
  decompress.store(decompressZLib);
  // Only the source needs a lock, as no other thread can know the new object yet.
  ReadLock lock(other.m_mutex);
  m_parameters = other.m_parameters;
  m_userSettings = other.m_userSettings;
}

// Copies under the other store's lock, then swaps under its own. The two locks are never held
// together, so two threads assigning in opposite directions cannot deadlock. The old contents are
// freed after the lock is released.
INIFile& INIFile::operator=(const INIFile& other) {
  if (this == &other)
    return *this;
  std::map<std::string, std::string> parameters;
  std::set<std::string> userSettings;
  {
    ReadLock lock(other.m_mutex);
    parameters = other.m_parameters;
    userSettings = other.m_userSettings;
  }
  WriteLock lock(m_mutex);
  changing();
  m_parameters.swap(parameters);
  m_userSettings.swap(userSettings);
  return *this;
}

INIFile::~INIFile() = default;

INIFile* INIFile::instance() {
  // Never destroyed: threads that still read it while the process exits
  // must not find it gone.
  static INIFile* const store = new INIFile();
  return store;
}

// ---- loading ----

void INIFile::parseStreamLocked(std::istream& in, bool replaceSections, bool stripBom) {
  std::string section;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // Left in place, the byte order mark would hide a "[" or "#" at the start or become part of
    // the first key.
    if (first && stripBom && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);
    first = false;
    parseLineLocked(line, section, replaceSections);
  }
}

bool INIFile::loadINI(std::istream& in) {
  {
    WriteLock lock(m_mutex);
    changing();
    IncludeScope scope(*this, nullptr);
    m_parameters.clear();
    parseStreamLocked(in, false, true);
  }
  // Called once the write lock is released, unlike changing(), which runs under it.
  loaded();
  return true;
}

bool INIFile::loadINI(const std::string& path, bool enciphered, const std::string& id) {
  if (enciphered)
    return loadEncrypted(path, id, true);
  LOG_INFO(100, "Loading ini " << path);
  // Opened before the store is touched: if this fails, the old parameters stay.
  std::ifstream in(path);
  if (!in)
    return false;
  {
    WriteLock lock(m_mutex);
    changing();
    IncludeScope scope(*this, &path);
    m_parameters.clear();
    parseStreamLocked(in, false, true);
  }
  loaded();
  return true;
}

// Adds to the existing parameters: equal keys are overwritten and list keys go on with their
// stored counters. It neither strips a byte order mark nor calls loaded().
bool INIFile::appendINI(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    return false;
  WriteLock lock(m_mutex);
  changing();
  IncludeScope scope(*this, &path);
  parseStreamLocked(in, false, false);
  return true;
}

// Reads, unscrambles, inflates and checks in local buffers before it takes the lock, so a refused
// file leaves the store as it was. Parameters are not cleared: with replaceSections, a section
// named in the file loses its old keys first; otherwise the new lines merge into the old ones.
bool INIFile::loadEncrypted(const std::string& path, const std::string& id, bool replaceSections) {
  const std::string& expected = id.empty() ? magicIniID : id;
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file)
    return false;
  auto refuse = [&path](const std::string& reason) {
    LOG_ERROR("Refusing enciphered INI file '" << path << "': " << reason);
    return false;
  };
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 0 || !file)
    return refuse("cannot read it");
  if (size < 4)
    return refuse("shorter than its header");
  if (static_cast<unsigned long long>(size) > UINT32_MAX)
    return refuse("too large");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.read(&bytes[0], size);
  if (file.gcount() != size)
    return refuse("cannot read it");
  file.close();

  auto* data = reinterpret_cast<unsigned char*>(&bytes[0]);
  unsigned int length = static_cast<unsigned int>(bytes.size());
  ndCrypt::decryptUCHAR_P(data, length, enciphered_ini::kIniScrambleKey);

  std::string text;
  // A null pointer means the content is scrambled but not compressed. Otherwise `length` comes
  // back as the inflated size, and the returned array is owned here.
  if (ZLibFunction inflate = decompress.load()) {
    try {
      std::unique_ptr<unsigned char[]> plain(inflate(data, length));
      text.assign(reinterpret_cast<const char*>(plain.get()), length);
    } catch (const std::exception& e) {
      return refuse(e.what());
    }
  } else {
    text.swap(bytes);
  }

  // Without a line feed the entire text must equal the identification; such a file is accepted and
  // adds nothing.
  const std::size_t end = text.find('\n');
  if (text.compare(0, end, expected) != 0)
    return refuse("identification line does not match");

  {
    WriteLock lock(m_mutex);
    changing();
    IncludeScope scope(*this, &path);
    // Makes every section count as new for this load, so that its old keys are dropped at its
    // first appearance.
    m_loadedSections.clear();
    if (end != std::string::npos) {
      std::istringstream lines(text.substr(end + 1));
      parseStreamLocked(lines, replaceSections, false);
    }
    m_loadedSections.clear();
  }
  loaded();
  return true;
}

// `section` carries the current section between calls, so the caller passes the same string for
// successive lines. The set of sections already replaced carries over as well.
bool INIFile::parseLine(const std::string& line, std::string& section, bool replaceSections) {
  WriteLock lock(m_mutex);
  changing();
  IncludeScope scope(*this, nullptr);
  return parseLineLocked(line, section, replaceSections);
}

// Returns true when the line had an effect: a header, a stored entry, a user setting or an include
// that was read. Blank lines, comments and lines without "=" give false.
bool INIFile::parseLineLocked(const std::string& line, std::string& section, bool replaceSections) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos)
    return false;

  if (line[start] == '#') {
    if (line.compare(start, 10, "#!include ") == 0)
      return includeLocked(line.substr(start + 10));
    return false;
  }

  std::string name;
  const bool header = line[start] == '[';
  if (header) {
    const std::size_t close = line.find(']', start + 1);
    // A header without "]" takes the rest of the line as its name. "GLOBAL" stands for no section,
    // so its keys get no prefix.
    name = stripWhitespace(line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1));
    if (name == "GLOBAL")
      name.clear();
    section = name;
  } else {
    name = getSectionName(line);
  }

  // Only the first appearance in a load clears a section; later lines would otherwise erase what
  // the same load has just stored. The map is sorted, so the keys lie together: "render/" removes
  // "render/width" but not "renderer/width".
  if (replaceSections && !name.empty() && m_loadedSections.insert(name).second) {
    const std::string prefix = name + "/";
    auto it = m_parameters.lower_bound(prefix);
    while (it != m_parameters.end() && it->first.compare(0, prefix.size(), prefix) == 0)
      it = m_parameters.erase(it);
  }
  if (header)
    return true;

  // Lines here are kept whole as names in a set, with or without "=", and never become parameters.
  if (section == "USER_SETTINGS") {
    m_userSettings.insert(stripWhitespace(line));
    return true;
  }

  const std::size_t equals = line.find('=');
  if (equals == std::string::npos)
    return false;
  std::string key = stripWhitespace(line.substr(0, equals));
  const std::string value = stripWhitespace(line.substr(equals + 1));
  if (!section.empty())
    key = section + "/" + key;

  // A key ending in "_" is a list entry. "path_=a" then "path_=b" store "path_0" and "path_1",
  // while "path_###" goes from "1" to "2" as the next index. These are the names the group methods
  // read for "path".
  if (!key.empty() && key.back() == '_') {
    const std::string counterKey = key + "###";
    auto counter = m_parameters.find(counterKey);
    const std::string index =
        (counter == m_parameters.end() || counter->second.empty()) ? std::string("0") : counter->second;
    key += index;
    const int next = toInt(index);
    m_parameters[counterKey] = toString(next == INT_MAX ? next : next + 1);
  }
  storeLocked(key, value);
  return true;
}

bool INIFile::includeLocked(const std::string& pathText) {
  // A CRLF file leaves a carriage return at the end of the path.
  std::string text = pathText;
  const std::size_t last = text.find_last_not_of(" \t\r");
  text.erase(last == std::string::npos ? 0 : last + 1);
  if (text.empty())
    return false;
  // The file name ends at a NUL when the file is opened, but not for the
  // cycle check: "a.ini<NUL>x" would let a.ini include itself under ever new
  // names, each include multiplying the work.
  if (text.find('\0') != std::string::npos) {
    LOG_ERROR("INIFile: include name with a NUL byte refused");
    return false;
  }

  const fs::path requested(text);
  // A relative name starts at the folder of the including file, not at the root, so nested
  // includes can name their neighbours.
  const fs::path base = m_includeChain.empty() ? m_includeRoot : m_includeChain.back().parent_path();
  const fs::path target = canonicalOrNormal(requested.is_absolute() ? requested : base / requested);

  // Tested on the resolved path, so neither ".." nor a symbolic link that resolves elsewhere leads
  // out of the root.
  if (!isInside(target, m_includeRoot)) {
    LOG_ERROR("INIFile: include outside the configuration folder refused: " << text);
    return false;
  }
  if (std::find(m_includeChain.begin(), m_includeChain.end(), target) != m_includeChain.end()) {
    LOG_ERROR("INIFile: include cycle, skipping " << text);
    return false;
  }
  if (m_includeChain.size() >= kMaxIncludeDepth) {
    LOG_ERROR("INIFile: includes nested too deeply, skipping " << text);
    return false;
  }
  std::ifstream in(target.string());
  if (!in)
    return false;
  // The chain holds just the files open at this moment, so including one file twice in a row is no
  // cycle. The included file begins without a section, and the including file's section is
  // unchanged afterwards.
  m_includeChain.push_back(target);
  parseStreamLocked(in, false, false);
  m_includeChain.pop_back();
  return true;
}

// An overwritten value is logged only if it differs, so repeating the same entry stays silent.
void INIFile::storeLocked(const std::string& key, const std::string& value) {
  auto it = m_parameters.find(key);
  if (it == m_parameters.end()) {
    m_parameters.emplace(key, value);
    return;
  }
  if (it->second != value)
    LOG_WARNING(50, "INIFile: conflicting entries, overwriting key " << key << " with value " << value
                                                                    << ", old setting was " << it->second);
  it->second = value;
}

// ---- single keys ----

bool INIFile::hasParam(const std::string& key) const {
  ReadLock lock(m_mutex);
  return m_parameters.count(key) != 0;
}

bool INIFile::deleteParam(const std::string& key) {
  WriteLock lock(m_mutex);
  changing();
  return m_parameters.erase(key) != 0;
}

// Stores the text as given: no trimming, no list numbering and no warning about a conflict.
// References in it are expanded on reading.
bool INIFile::setString(const std::string& key, const std::string& value) {
  WriteLock lock(m_mutex);
  changing();
  m_parameters[key] = value;
  return true;
}

std::vector<std::string> INIFile::getKeys() const {
  ReadLock lock(m_mutex);
  std::vector<std::string> keys;
  keys.reserve(m_parameters.size());
  for (const auto& entry : m_parameters)
    keys.push_back(entry.first);
  return keys;
}

std::set<std::string> INIFile::getUserSettings() const {
  ReadLock lock(m_mutex);
  return m_userSettings;
}

std::set<std::string> INIFile::getLoadedSections() const {
  ReadLock lock(m_mutex);
  return m_loadedSections;
}

std::map<std::string, std::string> INIFile::getParameters() const {
  ReadLock lock(m_mutex);
  return m_parameters;
}

// Takes over the parameters only; this store's user settings remain. As in the assignment, the two
// locks are held one after the other.
void INIFile::copyParametersFrom(const INIFile& other) {
  if (this == &other)
    return;
  std::map<std::string, std::string> copy = other.getParameters();
  WriteLock lock(m_mutex);
  changing();
  m_parameters.swap(copy);
}

// ---- references ----

std::string INIFile::resolveReferences(const std::string& value) const {
  ReadLock lock(m_mutex);
  Resolution resolution;
  return resolveLocked(value, resolution);
}

// An unknown name gives an empty text. For "A=${A}" the lookups nest until the depth limit, where
// the raw "${A}" is returned; every level then stops, and the read yields "${A}".
std::string INIFile::lookupLocked(const std::string& name, Resolution& resolution) const {
  auto it = m_parameters.find(name);
  if (it == m_parameters.end())
    return std::string();
  if (resolution.depth >= kMaxLookupDepth) {
    resolution.stop(" (references through '" + name + "' nest too deeply or form a cycle)");
    return it->second;
  }
  ++resolution.depth;
  std::string text = resolveLocked(it->second, resolution);
  --resolution.depth;
  return text;
}

// Scans left to right with a stack of open "${", so inner references resolve first: with n=1,
// "${dir_${n}}" becomes "${dir_1}" and then the value of "dir_1". An unclosed "${" or a lone "}"
// stays as text.
std::string INIFile::resolveLocked(const std::string& value, Resolution& resolution) const {
  std::string text = value;
  std::vector<std::size_t> open;
  std::size_t i = 0;
  while (i < text.size() && !resolution.stopped) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      if (open.size() >= kMaxOpenReferences) {
        resolution.stop("");
        break;
      }
      open.push_back(i);
      i += 2;
      continue;
    }
    if (text[i] == '}' && !open.empty()) {
      const std::size_t p = open.back();
      open.pop_back();
      const std::string name = stripWhitespace(text.substr(p + 2, i - p - 2));
      const std::string replacement = lookupLocked(name, resolution);
      // Positions still on the stack lie before p, so the change of length does not move them.
      text.replace(p, i - p + 1, replacement);
      i = p; // the inserted text is scanned again
      if (++resolution.replacements > kMaxReplacements || text.size() > kMaxResolvedLength)
        resolution.stop(" (references of '" + name + "' expand too far)");
      continue;
    }
    ++i;
  }
  return text;
}

// Leaves `value` untouched when the key is missing, so callers can tell a missing key from an
// empty one. Expansion runs under the same lock, so all referenced keys come from one state of the
// store.
bool INIFile::findResolved(const std::string& key, std::string& value) const {
  ReadLock lock(m_mutex);
  auto it = m_parameters.find(key);
  if (it == m_parameters.end())
    return false;
  Resolution resolution;
  value = resolveLocked(it->second, resolution);
  return true;
}

// ---- text helpers ----

std::string INIFile::stripWhitespace(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  // The carriage return of a CRLF line is trimmed at the end only.
  const std::size_t last = text.find_last_not_of(" \t\r");
  if (last == std::string::npos || last < first)
    return std::string();
  return text.substr(first, last - first + 1);
}

std::string INIFile::getSectionName(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos)
    return std::string();
  const std::string head = line.substr(0, equals);
  // The last slash divides: "a/b/c=1" belongs to section "a/b". Slashes after the "=" are part of
  // the value and do not count.
  const std::size_t slash = head.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  std::string name = stripWhitespace(head.substr(0, slash));
  return name == "GLOBAL" ? std::string() : name;
}

std::string INIFile::toString(int value) { return std::to_string(value); }

// Reads the leading integer and ignores the rest: "12px" gives 12, "px" gives 0. Limiting the
// value at each digit keeps the multiplication from overflowing, and "99999999999" ends as
// INT_MAX.
int INIFile::toInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1)
      value = static_cast<long long>(INT_MAX) + 1; // saturate, keep scanning
  }
  if (negative)
    value = -value;
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

double INIFile::toDouble(const std::string& text) {
  // The longest leading decimal number (no hex, inf or nan), read in the C
  // locale whatever the process locale is.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  const std::size_t start = i;
  auto digits = [&]() {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0)
    return 0.0;
  // `end` moves past an exponent only if it has digits: "1.5e3" gives 1500, "1.5em" gives 1.5.
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (digits() > 0)
      end = i;
  }
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // Cut to the scanned range because strtod_l would also accept hexadecimal: "0x10" is read here
  // as 0, not 16.
  const std::string number = text.substr(start, end - start);
  return strtod_l(number.c_str(), nullptr, cLocale);
}

// ---- typed reads ----

std::string INIFile::getString(const std::string& key) const {
  std::string value;
  findResolved(key, value);
  return value;
}

std::string INIFile::getString(const std::string& key, const std::string& defaultValue) const {
  std::string value;
  return findResolved(key, value) ? value : defaultValue;
}

int INIFile::getInt(const std::string& key) const {
  std::string value;
  return findResolved(key, value) ? toInt(value) : 0;
}

// The range applies only if it contains the default. With default 5 and range 1 to 10, "50" gives
// 10 and "abc" gives 1; with default -1, outside that range, "50" stays 50.
int INIFile::getInt(const std::string& key, int defaultValue, int min, int max) const {
  std::string text;
  if (!findResolved(key, text))
    return defaultValue;
  int value = toInt(text);
  if (min <= defaultValue && defaultValue <= max)
    value = std::max(min, std::min(max, value));
  return value;
}

float INIFile::getFloat(const std::string& key) const {
  std::string value;
  return findResolved(key, value) ? static_cast<float>(toDouble(value)) : 0.0f;
}

float INIFile::getFloat(const std::string& key, float defaultValue) const {
  std::string value;
  return findResolved(key, value) ? static_cast<float>(toDouble(value)) : defaultValue;
}

double INIFile::getDouble(const std::string& key) const {
  std::string value;
  return findResolved(key, value) ? toDouble(value) : 0.0;
}

// Judges by the leading integer, so "1" and "-1" are true, while "0" and any word, "true"
// included, are false.
bool INIFile::getBool(const std::string& key, bool defaultValue) const {
  std::string value;
  return findResolved(key, value) ? toInt(value) != 0 : defaultValue;
}

// ---- groups ----

std::string INIFile::getGroupItemName(const std::string& key, int index) { return key + "_" + toString(index); }

// Looks for item 0 only; a bare key without an index is no group here, although groupTextsLocked
// accepts it as a single entry.
bool INIFile::hasGroup(const std::string& key) const { return hasParam(getGroupItemName(key, 0)); }

// Counts up from 0 and ends at the first missing index, so items behind a gap are not seen. Each
// item gets its own expansion budget.
std::vector<std::string> INIFile::groupTextsLocked(const std::string& key) const {
  std::vector<std::string> texts;
  for (int index = 0; index < INT_MAX; ++index) {
    auto it = m_parameters.find(getGroupItemName(key, index));
    if (it == m_parameters.end())
      break;
    Resolution resolution;
    texts.push_back(resolveLocked(it->second, resolution));
  }
  if (texts.empty()) {
    auto bare = m_parameters.find(key);
    if (bare != m_parameters.end()) {
      Resolution resolution;
      texts.push_back(resolveLocked(bare->second, resolution));
    }
  }
  return texts;
}

void INIFile::setGroup(const std::string& key, const std::vector<std::string>& values) {
  WriteLock lock(m_mutex);
  changing();
  int index = 0;
  for (const auto& value : values)
    m_parameters[getGroupItemName(key, index++)] = value;
  // Removes the tail of a longer old group, which readers would otherwise still count: two new
  // values over five old ones erase items 2, 3 and 4 and stop at 5.
  while (m_parameters.erase(getGroupItemName(key, index)) != 0)
    ++index;
}
