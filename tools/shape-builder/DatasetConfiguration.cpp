/*
 * Edits an INI dataset configuration so that it loads one more shape collection, leaving the lines
 * it need not touch as they are. read() locks the file and keeps both its raw lines and the values
 * the INI store makes of them. Edits gather as pending changes over those values, and lookups see
 * a pending change first. text() lays the changes into the raw lines; check() and write() save
 * that text as a temporary copy, parse it back and compare it with what was expected, and write()
 * then renames it over the file. read() must succeed before the other steps, and the lock it takes
 * lasts until the object is destroyed or reads again.
 */
#include "DatasetConfiguration.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/shapes/shptoc/TocFile.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace shapebuilder {

namespace {

const char* const kBaseNames = "LOCAL_SHAPE_TOC_BASENAME";
const char* const kForcedBaseName = "FORCE_OVERRIDE_TOC_BASENAME";
const char* const kLayerKeys = "SHAPETREE_SHAPELAYER/";
const char* const kMappings = "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_";

// As the INI store strips keys and values.
std::string strip(const std::string& text) { return INIFile::stripWhitespace(text); }

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The pieces between separators, empty ones dropped, nothing trimmed: as
// the viewer splits layer definitions.
std::vector<std::string> tokens(const std::string& text, char separator) {
  // With ':' as separator both "a:b" and ":a::b:" give the two pieces a and b, so a count of
  // pieces says nothing about stray separators.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos)
      end = text.size();
    if (end > start)
      parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool hasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of UTF-8 text are negative and would pass for control
    // characters without the cast.
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// A name as one line of a message: control characters spelled out.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (u < 0x20 || u == 0x7f) {
      // The longest output, such as \x1b, takes four characters and the terminating NUL.
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      out += code;
    } else
      out += c;
  }
  return out;
}

// Why the configuration cannot hold `name` as a value; empty when it can.
std::string unwritable(const std::string& name) {
  // The checks go from the plainest reason on, and the first that applies is reported. Blanks at
  // the ends matter because the store strips values, so the name would not read back as written.
  if (name.empty())
    return "it is empty";
  if (hasControl(name))
    return "it holds a line feed or another control character";
  if (strip(name) != name)
    return "it has blanks at its ends";
  if (name.find("${") != std::string::npos)
    return "it holds '${', which the viewer reads as a reference to another key";
  return std::string();
}

// Returns a whole error message, or an empty string for a usable layer. A layer name is written
// into "pattern:layer" items and comma-separated lists, so a ':' or ',' within it would split it
// in two.
std::string layerProblem(const std::string& layer) {
  std::string why;
  if (hasControl(layer))
    why = "no line feed or other control character";
  else if (layer.find("${") != std::string::npos)
    why = "no '${', which the viewer reads as a reference to another key";
  else if (layer.empty() || layer.find_first_of(":,") != std::string::npos || strip(layer) != layer)
    why = "no ':' or ',' and no blanks at its ends";
  if (why.empty())
    return std::string();
  return "the group '" + shown(layer) + "' cannot name a layer of the dataset configuration (" + why +
         "); give the shapes another --group";
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

// Reads errno, so it must be called before any clean-up such as close() or unlink() can overwrite
// the reason.
std::string systemError() { return std::strerror(errno); }

bool isIndex(const std::string& text) {
  // Accepts "0" and "12" but not "" or "007". The limit of nine digits keeps the later std::stoul
  // from overflowing.
  return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (text.size() == 1 || text[0] != '0');
}

// Every group path below a TOC group, "top/sub".
void collectCategories(const shptoc::GroupEntry& group, const std::string& path, ConfiguredCollection& collection) {
  // The upper 16 bits of a shape id are its collection number: id 131077 is 2 * 65536 + 5, so it
  // belongs to number 2. A collection whose ids run past 65535 within its number yields several.
  for (const shptoc::ShapeEntry& entry : group.entries())
    collection.numbers.insert(entry.id >> 16);
  for (const auto& sub : group.subGroups()) {
    // Callers start with an empty path, so the name of the root group is not part of any category;
    // a sub-group "top" holding "sub" gives "top" and "top/sub".
    const std::string below = path.empty() ? sub.first : path + "/" + sub.first;
    collection.categories.insert(below);
    collectCategories(sub.second, below, collection);
  }
}

} // namespace

DatasetConfiguration::DatasetConfiguration() = default;

DatasetConfiguration::~DatasetConfiguration() {
  // Closing the descriptor releases the lock, letting the next waiting editor in.
  if (m_lock >= 0)
    ::close(m_lock);
}

// Starts afresh: drops the former lock, lines and pending changes, then takes in the file at path.
// On false, error says why and the object holds no usable configuration, though it may already
// hold the lock.
bool DatasetConfiguration::read(const std::string& path, std::string& error) {
  // The old lock must go first: flock() treats a second open of the same file as another holder,
  // so reading the same path again would wait for itself for ever.
  if (m_lock >= 0)
    ::close(m_lock);
  m_lock = -1;
  m_lines.clear();
  m_sectionOf.clear();
  m_setter.clear();
  m_changes.clear();
  m_order.clear();
  m_path = path;
  const std::string what = "the dataset configuration " + path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read " + what + ": " + systemError();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = what + " is " + kindOf(st.st_mode) + ", not a configuration file";
    return false;
  }
  if (fs::path(path).extension() != ".ini") {
    error = "the viewer reads " + path + " as an enciphered configuration (only a name ending in .ini is plain " +
            "text), which --add-to cannot edit";
    return false;
  }
  boost::system::error_code ec;
  // Follows symbolic links to the real file. The later rename then replaces the file a link points
  // to and not the link itself.
  m_target = fs::canonical(fs::path(path), ec).string();
  if (ec) {
    error = "cannot read " + what + ": " + ec.message();
    return false;
  }
  // The mode bits are tested apart from access(), because access() grants a privileged user
  // writing even to a file with no write bit set.
  if ((st.st_mode & 0222) == 0 || ::access(m_target.c_str(), W_OK) != 0) {
    error = what + " is read-only; make it writable to add a collection to it";
    return false;
  }
  const std::string folder = fs::path(m_target).parent_path().string();
  // The copy is created in this folder and renamed there, which takes write and search permission
  // on the folder, not just on the file.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write beside " + m_target + " (" + systemError() + "), where the new configuration is made";
    return false;
  }

  // Editors of one file take turns: the lock is held until this editor has
  // written. A file replaced while waiting is locked anew.
  for (;;) {
    // O_NONBLOCK keeps the open from hanging should a FIFO have taken the file's place since
    // stat(), and O_CLOEXEC keeps child programs from inheriting the descriptor and with it the
    // lock.
    const int fd = ::open(m_target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot read " + what + ": " + systemError();
      return false;
    }
    struct stat locked {};
    // Asked of the open descriptor, since the path may lead to something else than it did at the
    // first stat().
    if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
      error = what + " is not a configuration file";
      ::close(fd);
      return false;
    }
    int taken;
    // A signal can interrupt the wait for the lock; only that case is tried again.
    while ((taken = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (taken != 0) {
      error = "cannot lock " + what + ": " + systemError();
      ::close(fd);
      return false;
    }
    struct stat now {};
    // An editor that held the lock before may have renamed a new file into place. This descriptor
    // then locks the old inode, which no newcomer will open, so a mismatch of inode or device
    // closes it and goes round again.
    if (::stat(m_target.c_str(), &now) == 0 && now.st_ino == locked.st_ino && now.st_dev == locked.st_dev) {
      // The edit replaces the file: its other names would keep the old text.
      if (now.st_nlink > 1) {
        error = what + " has " + std::to_string(now.st_nlink) + " names (hard links), and an edit would leave " +
                "the others with the old text; edit a copy, or remove the other names first";
        ::close(fd);
        return false;
      }
      m_lock = fd;
      // Permission bits, owner and group are kept for writeTemporary(), which gives them to the
      // file that takes this one's place.
      m_mode = now.st_mode & 07777;
      m_owner = now.st_uid;
      m_group = now.st_gid;
      break;
    }
    ::close(fd);
  }

  // Must come after the lock is taken: without it, this could delete a copy that another editor is
  // still writing.
  removeAbandonedCopies();

  std::string text;
  {
    char buffer[65536];
    ssize_t got;
    // Reads through the locked descriptor, so the text is that of the very file that was locked.
    // The offset is the length gathered so far, so a retry after a signal goes on where it
    // stopped.
    while ((got = ::pread(m_lock, buffer, sizeof buffer, static_cast<off_t>(text.size()))) != 0) {
      if (got < 0) {
        if (errno == EINTR)
          continue;
        error = "cannot read " + what + ": " + systemError();
        return false;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The byte order mark is taken off so that it does not become part of the first key, and text()
  // puts it back.
  m_bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (m_bom)
    text.erase(0, 3);
  m_finalNewline = text.empty() || text.back() == '\n';
  std::size_t crlf = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    // Lines lose their '\n' but keep a '\r', so untouched lines are written out byte for byte;
    // "a\r\nb" becomes "a\r" and "b".
    m_lines.push_back(text.substr(start, end - start));
    if (!m_lines.back().empty() && m_lines.back().back() == '\r')
      ++crlf;
    start = end + 1;
  }
  // New lines follow the majority: with 2 of 3 lines ending in CRLF, 4 > 3 holds and they get a
  // '\r'; with 1 of 2 they do not.
  m_crlf = crlf * 2 > m_lines.size();

  // Where each key the file itself sets is set, line by line as the store
  // takes them. Includes are left to the store; check() catches a key that
  // an include sets after the line found here.
  m_sectionOf.assign(m_lines.size(), std::string());
  std::string section;
  std::map<std::string, long> counters;
  std::size_t firstSection = m_lines.size();
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const std::string& line = m_lines[i];
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    if (line[start] == '[') {
      const std::size_t close = line.find(']', start + 1);
      section = strip(line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1));
      // Keys under [GLOBAL] carry no section prefix, just like those before the first section
      // header.
      if (section == "GLOBAL")
        section.clear();
      firstSection = std::min(firstSection, i);
      continue;
    }
    // These entries are not parameters. They stay out of m_setter, and check() and write() compare
    // them separately through getUserSettings().
    if (section == "USER_SETTINGS")
      continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    std::string key = strip(line.substr(0, equals));
    if (!section.empty())
      key = section + "/" + key;
    // A key ending in '_' is numbered in the order met: two lines "ITEM_ = x" and "ITEM_ = y"
    // become ITEM_0 and ITEM_1. The count is kept per full key, section included.
    if (!key.empty() && key.back() == '_')
      key += std::to_string(counters[key]++);
    // A key set twice keeps its last line here, and that is the line an edit changes. Should the
    // store decide otherwise, checkChanges() sees the old value and refuses the edit.
    m_setter[key] = i;
    m_sectionOf[i] = section;
  }
  // The section still open at the end of the file; text() has to leave it before it can append a
  // global key there.
  m_endSection = section;
  m_globalEnd = firstSection;
  while (m_globalEnd > 0 && blank(m_lines[m_globalEnd - 1]))
    --m_globalEnd;

  // The store parses the file with its includes. Its values are the baseline for lookups and for
  // the comparison after an edit, while m_lines serves only the rewriting.
  m_store = std::make_unique<INIFile>();
  if (!m_store->loadINI(m_path, false, "")) {
    error = "cannot read " + what;
    return false;
  }
  m_parameters = m_store->getParameters();
  m_userSettings = m_store->getUserSettings();
  return true;
}

// The value as written, a pending change before the file's own. nullopt means that the key is not
// set at all, which differs from a key set to an empty value.
std::optional<std::string> DatasetConfiguration::stored(const std::string& key) const {
  const auto change = m_changes.find(key);
  if (change != m_changes.end())
    return change->second.value;
  const auto it = m_parameters.find(key);
  if (it == m_parameters.end())
    return std::nullopt;
  return it->second;
}

// The value as the store's getString() gives it, except that a pending change comes back just as
// it was set.
std::string DatasetConfiguration::resolved(const std::string& key) const {
  const auto change = m_changes.find(key);
  if (change != m_changes.end())
    return change->second.value;
  return m_store ? m_store->getString(key) : std::string();
}

std::optional<std::string> DatasetConfiguration::value(const std::string& key) const { return stored(key); }

// Records a pending change; nothing reaches the file before write(). `after` names the key whose
// line a new key should follow, and it counts only when the key is first changed.
void DatasetConfiguration::set(const std::string& key, const std::string& value, const std::string& after) {
  // Setting the value a key has already leaves no change behind, so adding the same collection
  // again can leave the text as it was.
  if (stored(key) == value)
    return;
  auto it = m_changes.find(key);
  if (it == m_changes.end()) {
    m_changes.emplace(key, Change{value, after});
    m_order.push_back(key);
  } else {
    // The key keeps its place in m_order and its first `after`; only the value is new.
    it->second.value = value;
  }
}

// Puts a value into a numbered list: the first item that matches is overwritten, otherwise the
// value goes behind the last item. With items 0 and 1 and no match, n ends at 2 and the new item
// is placed after item 1.
template <typename Match>
bool DatasetConfiguration::setItem(const std::string& key, const Match& matches, const std::string& value,
                                   std::string& error) {
  // The viewer reads the items 0, 1, 2, ... up to the first one missing.
  std::size_t n = 0;
  for (;; ++n) {
    const std::string item = INIFile::getGroupItemName(key, static_cast<int>(n));
    if (!stored(item))
      break;
    // The match is tested on the resolved value, so an item written with a reference is still
    // recognised.
    if (matches(resolved(item))) {
      set(item, value);
      return true;
    }
  }
  // An item after the gap would be read with the new one.
  const std::string prefix = key + "_";
  // The parameters are sorted by key, so the keys with this prefix stand together and the walk may
  // stop at the first other one.
  for (auto it = m_parameters.lower_bound(prefix);
       it != m_parameters.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const std::string index = it->first.substr(prefix.size());
    // With items 0, 1 and 3 the loop above ends at n = 2, and index 3 > 2 is refused. Suffixes
    // that are not plain numbers belong to other keys and are passed over.
    if (isIndex(index) && std::stoul(index) > n) {
      error = "the list " + key + " of the dataset configuration " + m_path + " has no item " + std::to_string(n) +
              " but an item " + index + ", which the viewer leaves out: a new item " + std::to_string(n) +
              " would take it in; close the gap first";
      return false;
    }
  }
  if (n == 0) {
    // A list of one may be the bare key; it goes on as item 0.
    if (const std::optional<std::string> single = stored(key)) {
      // A matching bare key is left as it is. Otherwise its stored text, references and all,
      // becomes item 0 and the new value item 1.
      if (matches(resolved(key)))
        return true;
      set(INIFile::getGroupItemName(key, 0), *single);
      set(INIFile::getGroupItemName(key, 1), value, INIFile::getGroupItemName(key, 0));
      return true;
    }
  }
  set(INIFile::getGroupItemName(key, static_cast<int>(n)), value,
      n > 0 ? INIFile::getGroupItemName(key, static_cast<int>(n - 1)) : std::string());
  return true;
}

std::string DatasetConfiguration::shapesFolder() const {
  // In the configuration's own folder unless it names another.
  const fs::path folder = fs::absolute(fs::path(m_path)).parent_path();
  // A relative SHAPE_DIR counts from the configuration's folder: "../shapes" for /data/cfg/a.ini
  // gives /data/shapes. The ".." is removed by spelling alone, without asking the disk.
  if (stored("SHAPE_DIR"))
    return fs::absolute(fs::path(resolved("SHAPE_DIR")), folder).lexically_normal().string();
  return folder.lexically_normal().string();
}

// The name under which the configuration lists the collection: relative to the shapes folder where
// that surely leads to the same place, otherwise the absolute path. With the shapes folder
// /data/shapes, the base /data/shapes/roads becomes "roads".
std::string DatasetConfiguration::collectionName(const std::string& base) const {
  const fs::path target = fs::absolute(fs::path(base)).lexically_normal();
  // The viewer joins the shapes folder as the configuration spells it and
  // the name, and asks the system: that cuts a path at a NUL byte and walks
  // each ".." from the folder as it is on the disk (through a link, or not
  // at all where the folder is missing), not as it is spelt.
  const fs::path folder = fs::absolute(fs::path(m_path)).parent_path();
  const std::string shapeDir = stored("SHAPE_DIR") ? resolved("SHAPE_DIR") : std::string(".");
  // "." is taken as the folder itself, since joining it would leave a "." part in the path, which
  // the plain() test below turns down.
  const fs::path spelt = shapeDir == "." ? folder : fs::absolute(fs::path(shapeDir), folder);
  // An empty value gives the viewer no shapes folder at all.
  if (shapeDir.empty() || spelt.string().find('\0') != std::string::npos)
    return target.string();
  const fs::path relative = target.lexically_relative(fs::path(shapesFolder()));
  // Empty means that no relative path exists, and "." that the base is the shapes folder itself;
  // neither can serve as a name.
  if (relative.empty() || relative == ".")
    return target.string();
  boost::system::error_code ec;
  const fs::path parent = target.parent_path();
  if (fs::is_directory(parent, ec)) {
    // The collection's folder is there: the name must lead to that very
    // folder.
    const fs::path reached = relative.has_parent_path() ? spelt / relative.parent_path() : spelt;
    // equivalent() compares what is on the disk, so links are followed. When it fails, for
    // instance because the reached path is missing, the absolute path is the fallback.
    return fs::equivalent(reached, parent, ec) && !ec ? relative.string() : target.string();
  }
  // A folder yet to be made (the build makes it): only a plain way down
  // from a plainly spelt shapes folder is sure to lead there.
  const auto plain = [](const fs::path& path) {
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".." || part == "."; });
  };
  return plain(relative) && plain(spelt) ? relative.string() : target.string();
}

bool DatasetConfiguration::namesCollection(const std::string& name, const std::string& base) const {
  // By its name as written now, or by an earlier one that leads to the same
  // place (a name from the shapes folder or an absolute path).
  if (name == collectionName(base))
    return true;
  const fs::path target = fs::absolute(fs::path(base)).lexically_normal();
  // fs::absolute() leaves an absolute name alone and puts a relative one under the shapes folder,
  // so one comparison serves both spellings.
  return fs::absolute(fs::path(name), fs::path(shapesFolder())).lexically_normal() == target;
}

// Gathers the numbers and group paths of the collections the configuration loads, leaving out the
// one at base. It asks the store, so pending changes are not seen. One unreadable collection fails
// the whole call, since a clash with it could not be ruled out.
bool DatasetConfiguration::otherCollections(const std::string& base, std::vector<ConfiguredCollection>& collections,
                                            std::string& error) const {
  std::vector<std::string> names = m_store->getGroup<std::string>(kBaseNames);
  // A forced name replaces the whole list, so only that collection is looked at.
  if (m_store->hasParam(kForcedBaseName))
    names = {m_store->getString(kForcedBaseName)};
  std::set<std::string> seen;
  for (const std::string& name : names) {
    // The collection being added must not clash with its own earlier entry, and a name listed
    // twice is read once.
    if (namesCollection(name, base) || !seen.insert(name).second)
      continue;
    const fs::path path = fs::absolute(fs::path(name), fs::path(shapesFolder()));
    ConfiguredCollection collection;
    collection.name = name;
    try {
      shptoc::TocFile toc;
      toc.read(path.string() + ".toc");
      for (const auto& root : toc.getGroups())
        collectCategories(root.second, std::string(), collection);
    } catch (const std::exception& e) {
      error = "cannot read the collection '" + shown(name) + "' that the dataset configuration " + m_path +
              " loads (" + shown(e.what()) + "), so its shape numbers and groups are unknown; mend or remove its " +
              kBaseNames + " entry first";
      return false;
    }
    collections.push_back(std::move(collection));
  }
  return true;
}

// Checks that the collection can join the configuration and settles its number, without recording
// any change. `number` is set only on success. `categories` holds the group paths the build will
// make; when it is empty, `groups` stands in for it.
bool DatasetConfiguration::prepareCollection(const std::string& base, const std::vector<std::string>& groups,
                                             std::optional<std::uint32_t> given, std::uint32_t& number,
                                             std::string& error, const std::vector<std::string>& categories) const {
  // The assignment leaves error empty for a good group and holds the finished message for a bad
  // one.
  for (const std::string& group : groups)
    if (!(error = layerProblem(group)).empty())
      return false;
  const std::string name = collectionName(base);
  const std::string why = unwritable(name);
  if (!why.empty()) {
    error = "the collection's name '" + shown(name) + "' cannot stand in the dataset configuration (" + why +
            "); give -o another path";
    return false;
  }
  std::vector<ConfiguredCollection> others;
  if (!otherCollections(base, others, error))
    return false;

  // A layer takes every category whose path holds one of its patterns, so a
  // group may neither hold another layer's pattern nor lie inside another
  // collection's group names.
  for (const std::string& group : groups)
    for (const ConfiguredCollection& other : others)
      for (const std::string& category : other.categories)
        if (category.find(group) != std::string::npos) {
          error = "the group '" + group + "' is part of the group '" + category + "' of the collection '" +
                  other.name + "' of the dataset configuration: the layer '" + group +
                  "' would take that group's shapes too; give the shapes another --group";
          return false;
        }
  // Every group the build makes, sub-groups of --group-field too: another
  // layer's pattern in any of them would take their shapes into that layer.
  const std::vector<std::string>& made = categories.empty() ? groups : categories;
  const std::string prefix = kMappings;
  for (auto it = m_parameters.lower_bound(prefix);
       it != m_parameters.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    // A mapping reads "pattern,pattern:layer". "a,b:roads" gives the layer roads with the patterns
    // a and b; a value without exactly two parts is passed over.
    const std::vector<std::string> parts = tokens(m_store->getString(it->first), ':');
    if (parts.size() != 2)
      continue;
    const std::string& layer = parts[1];
    const std::vector<std::string> patterns = tokens(parts[0], ',');
    const bool named = std::find(groups.begin(), groups.end(), layer) != groups.end();
    // The layer this editor made for the group before: the collection added
    // again.
    if (named && patterns == std::vector<std::string>{layer})
      continue;
    // A layer of the same name with other patterns has to be refused here, because addCollection()
    // finds mappings by layer name and would overwrite it.
    if (named) {
      error = "the layer '" + layer + "' of the dataset configuration (" + it->first + ") shows the groups whose " +
              "name holds '" + parts[0] + "', and a layer '" + layer + "' of these shapes would take its place; " +
              "give the shapes another --group";
      return false;
    }
    for (const std::string& category : made)
      for (const std::string& pattern : patterns)
        if (category.find(pattern) != std::string::npos) {
          // A path without '/' is a top group, which only --group can rename; in a deeper path the
          // pattern may come from either option.
          const bool top = category.find('/') == std::string::npos;
          error = "the layer '" + layer + "' of the dataset configuration (" + it->first + ") takes the groups " +
                  "whose name holds '" + pattern + "', the group '" + category + "' too; give the shapes another " +
                  (top ? "--group" : "--group or --group-field");
          return false;
        }
  }

  std::set<std::uint32_t> used;
  for (const ConfiguredCollection& other : others)
    used.insert(other.numbers.begin(), other.numbers.end());
  if (given) {
    // A number asked for is not swapped for another: it is either free or an error.
    if (used.count(*given)) {
      // The search cannot come up empty, because `used` holds nothing but the numbers of these
      // collections.
      const auto owner = std::find_if(others.begin(), others.end(),
                                      [&](const ConfiguredCollection& c) { return c.numbers.count(*given) != 0; });
      error = "--collection " + std::to_string(*given) + ": the collection '" + owner->name +
              "' of the dataset configuration " + m_path + " numbers its shapes with " + std::to_string(*given) +
              " already; leave --collection out and the builder takes a free number";
      return false;
    }
    number = *given;
    return true;
  }
  // Added again, a collection keeps its number where it is free.
  std::set<std::uint32_t> before;
  {
    ConfiguredCollection own;
    try {
      // Looks for an earlier entry of this same collection and reads the numbers from its table of
      // contents, if there is one.
      const std::vector<std::string> listed = m_store->getGroup<std::string>(kBaseNames);
      const auto self = std::find_if(listed.begin(), listed.end(),
                                     [&](const std::string& item) { return namesCollection(item, base); });
      if (self != listed.end()) {
        shptoc::TocFile toc;
        toc.read(fs::absolute(fs::path(*self), fs::path(shapesFolder())).string() + ".toc");
        for (const auto& root : toc.getGroups())
          collectCategories(root.second, std::string(), own);
      }
    } catch (const std::exception&) {
      // A collection not yet built takes a number like a new one.
    }
    before = own.numbers;
  }
  // Only a single number can be kept. A collection that spread over several, or whose number
  // another one now uses, is numbered like a new one.
  if (before.size() == 1 && !used.count(*before.begin())) {
    number = *before.begin();
    return true;
  }
  // The first collection keeps 0; the ids of collection 0 may run on past
  // 65535 into the next numbers, which a later collection then leaves out.
  std::uint32_t candidate = others.empty() ? 0 : 1;
  while (candidate <= 0xFFFF && used.count(candidate))
    ++candidate;
  // The number has to fit the upper 16 bits of a 32-bit shape id, so 65535 is the last one.
  if (candidate > 0xFFFF) {
    error = "the dataset configuration " + m_path + " has no collection number left";
    return false;
  }
  number = candidate;
  return true;
}

// Records the changes that make the configuration load the collection and show its layers in each
// language. It works all or nothing: on failure the pending changes are as they were before the
// call. The file itself changes only with write().
bool DatasetConfiguration::addCollection(const std::string& base, const std::vector<std::string>& layers,
                                         const std::vector<std::string>& languages, const std::string& icon,
                                         std::string& error) {
  for (const std::string& layer : layers)
    if (!(error = layerProblem(layer)).empty())
      return false;
  // The language becomes the end of several key names, so characters with a meaning in the file,
  // such as '=', '/' or '_', are kept out.
  for (const std::string& language : languages)
    if (language.empty() || !std::all_of(language.begin(), language.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        })) {
      error = "the language '" + shown(language) + "' cannot name keys of the dataset configuration " +
              "(letters, digits and '-' only)";
      return false;
    }
  if (!icon.empty() && hasControl(icon)) {
    error = "the icon '" + shown(icon) + "' cannot stand in the dataset configuration (it holds a control character)";
    return false;
  }
  // With this key set, the forced name takes the place of the list, so an item added there would
  // have no effect.
  if (stored(kForcedBaseName)) {
    error = "the dataset configuration " + m_path + " loads only the collection that " + kForcedBaseName +
            " names; remove that key to have it load more";
    return false;
  }
  const std::string name = collectionName(base);
  const std::string why = unwritable(name);
  if (!why.empty()) {
    error = "the collection's name '" + shown(name) + "' cannot stand in the dataset configuration (" + why +
            "); give -o another path";
    return false;
  }

  // Copies are taken, and not simply an empty state, so that changes from an earlier call survive
  // a failure of this one. undo returns false to serve directly as the return value.
  const std::map<std::string, Change> changes = m_changes;
  const std::vector<std::string> order = m_order;
  auto undo = [&] {
    m_changes = changes;
    m_order = order;
    return false;
  };
  // Writes out the folder that was assumed without the key, so the name worked out above still
  // leads to the same place.
  if (!stored("SHAPE_DIR"))
    set("SHAPE_DIR", ".");
  // atoi() gives 0 for a missing, empty or non-numeric value too, so each of these is switched on,
  // while any other non-zero number is left alone.
  if (std::atoi(resolved("AVAILABILITY/LOCAL_TOC_SHAPEFILE").c_str()) == 0)
    set("AVAILABILITY/LOCAL_TOC_SHAPEFILE", "1");
  // An earlier entry for the same place is rewritten to the present name, so the collection is not
  // listed twice.
  if (!setItem(kBaseNames, [&](const std::string& v) { return namesCollection(v, base); }, name, error))
    return undo();
  for (const std::string& language : languages) {
    const std::string mapping = std::string(kMappings) + language;
    const std::string buttons = std::string(kLayerKeys) + "LAYER_TO_BUTTON_ICON_" + language;
    const std::string enable = std::string(kLayerKeys) + "ENABLE_LAYERS_" + language;
    for (const std::string& layer : layers) {
      // "pattern:layer": the layer takes the categories whose path holds
      // the pattern, here the group's name.
      if (!setItem(mapping,
                   [&](const std::string& v) {
                     // Found by the layer's name alone, whatever its patterns, so a layer keeps a
                     // single mapping for each language.
                     const std::vector<std::string> parts = tokens(v, ':');
                     return parts.size() == 2 && parts[1] == layer;
                   },
                   layer + ":" + layer, error))
        return undo();
      // An empty icon leaves the button entries alone, including one that the layer may have from
      // before.
      if (!icon.empty() &&
          !setItem(buttons, [&](const std::string& v) { return v.rfind(layer + ":", 0) == 0; }, layer + ":" + icon,
                   error))
        return undo();
      // Membership is tested on the resolved list, but the layer is appended to the text as
      // stored, which keeps references in it: "a,b" becomes "a,b,roads".
      const std::vector<std::string> on = tokens(resolved(enable), ',');
      if (std::find(on.begin(), on.end(), layer) == on.end()) {
        const std::string list = stored(enable).value_or(std::string());
        set(enable, list.empty() ? layer : list + "," + layer);
      }
    }
  }
  return true;
}

// Forgets the pending changes only; the lock and what read() took in stay, so new changes can
// follow.
void DatasetConfiguration::discardChanges() {
  m_changes.clear();
  m_order.clear();
}

// Builds the new file text from the raw lines and the pending changes without altering either.
// Changes to lines the file has go to `replaced`, new lines to `inserted`, keyed by the line they
// precede.
std::string DatasetConfiguration::text() const {
  // Changed keys on their lines; new ones before the line they go before.
  std::unordered_map<std::size_t, std::string> replaced;
  std::map<std::size_t, std::vector<std::string>> inserted;
  struct Placed {
    std::size_t at;
    std::string section;
  };
  std::unordered_map<std::string, Placed> placed;
  const std::string eol = m_crlf ? "\r" : "";
  bool globalAtEnd = false;
  // Goes in the order of setting, so an item named in `after` has its place before the item that
  // follows it.
  for (const std::string& key : m_order) {
    const Change& change = m_changes.at(key);
    const auto setter = m_setter.find(key);
    if (setter != m_setter.end()) {
      const std::string& line = m_lines[setter->second];
      const std::size_t equals = line.find('=');
      const std::string after = line.substr(equals + 1);
      const std::size_t first = after.find_first_not_of(" \t");
      const std::size_t last = after.find_last_not_of(" \t\r");
      const std::string lead = first == std::string::npos ? after : after.substr(0, first);
      const std::string trail = last == std::string::npos ? std::string() : after.substr(last + 1);
      // Only the value is exchanged, with the spacing around it kept: "KEY =  old \r" becomes "KEY
      // =  new \r". With no blank after '=', one is added, so "KEY=old" becomes "KEY= new".
      replaced[setter->second] = line.substr(0, equals + 1) + (lead.empty() ? " " : lead) + change.value + trail;
      continue;
    }
    // Unless a better place is found, a new key goes to the end of the global part under its full
    // name, section prefix included.
    Placed place{m_globalEnd, std::string()};
    if (m_parameters.count(key)) {
      // Set by an included file only: after every include, outside every
      // section.
      place.at = m_lines.size();
      // Without this header the key would fall into the section still open at the end. One header
      // serves all the keys appended there.
      if (!m_endSection.empty() && !globalAtEnd) {
        inserted[place.at].push_back("[GLOBAL]" + eol);
        globalAtEnd = true;
      }
    } else if (!change.after.empty()) {
      const auto before = placed.find(change.after);
      const auto line = m_setter.find(change.after);
      // A predecessor that is itself new shares its place, and since lines there are kept in the
      // order added, the item lands behind it.
      if (before != placed.end())
        place = before->second;
      else if (line != m_setter.end()) {
        const std::string& section = m_sectionOf[line->second];
        // A place inside a section suits only keys of that section, because the store puts the
        // section's name before what it reads there; any other key stays in the global part.
        if (section.empty() || key.compare(0, section.size() + 1, section + "/") == 0)
          place = Placed{line->second + 1, section};
      }
    }
    placed[key] = place;
    // Inside a section the prefix is cut off, as the store adds it: under [S] the key "S/ITEM_3"
    // is written as "ITEM_3".
    const std::string written = place.section.empty() ? key : key.substr(place.section.size() + 1);
    inserted[place.at].push_back(written + " = " + change.value + eol);
  }

  std::string text = m_bom ? "\xEF\xBB\xBF" : "";
  bool lastIsOriginal = false;
  auto emit = [&](const std::string& line, bool original) {
    text += line;
    text += '\n';
    lastIsOriginal = original;
  };
  // Runs one step past the last line to bring out what was inserted at the end of the file.
  for (std::size_t i = 0; i <= m_lines.size(); ++i) {
    const auto at = inserted.find(i);
    if (at != inserted.end())
      for (const std::string& line : at->second)
        emit(line, false);
    if (i < m_lines.size()) {
      const auto r = replaced.find(i);
      emit(r == replaced.end() ? m_lines[i] : r->second, i + 1 == m_lines.size());
    }
  }
  // A missing final newline is restored only if the file's own last line is still last. After
  // appended lines the newline stays, and the old last line needed one to be kept apart from them.
  if (!m_finalNewline && lastIsOriginal)
    text.pop_back();
  return text;
}

// Demands that the parsed result holds exactly the old parameters with the changes applied:
// nothing extra, nothing different, nothing lost. If an include sets SHAPE_DIR after the edited
// line, the result shows the include's value and the edit is refused. The first difference found
// goes into the message.
bool DatasetConfiguration::checkChanges(const std::map<std::string, std::string>& after, std::string& error) const {
  // What the file held, with the changes; compared key by key, as the
  // configuration may be large.
  auto expected = [&](const std::string& key) -> const std::string* {
    const auto change = m_changes.find(key);
    if (change != m_changes.end())
      return &change->second.value;
    const auto it = m_parameters.find(key);
    return it == m_parameters.end() ? nullptr : &it->second;
  };
  std::string detail;
  for (const auto& entry : after) {
    const std::string* value = expected(entry.first);
    if (!value) {
      detail = entry.first + " would appear";
      break;
    }
    if (*value != entry.second) {
      detail = entry.first + " would read '" + entry.second + "', not '" + *value + "'";
      break;
    }
  }
  if (detail.empty()) {
    for (const auto& entry : m_parameters)
      if (!after.count(entry.first)) {
        detail = entry.first + " would be lost";
        break;
      }
    // Catches new keys that the store did not take in at all; they are not among the old
    // parameters, so the loop above cannot miss them.
    for (const auto& change : m_changes)
      if (detail.empty() && !after.count(change.first))
        detail = change.first + " would be lost";
  }
  if (detail.empty())
    return true;
  error = "cannot add to the dataset configuration " + m_path + " safely: " + shown(detail) +
          " (a file it includes, or a key it sets twice, decides otherwise); it is left as it was";
  return false;
}

// For a target maps.ini this gives ".maps.ini.partial-". writeTemporary() and
// removeAbandonedCopies() both rely on it, so the names one makes are those the other finds.
std::string DatasetConfiguration::temporaryPrefix() const {
  const fs::path target(m_target);
  return "." + target.filename().string() + ".partial-";
}

void DatasetConfiguration::removeAbandonedCopies() const {
  // Every editor of the file writes its copy while it holds the lock, and
  // removes it or renames it into place before it lets go: with the lock
  // held here, a copy beside the file is one a killed editor left.
  const fs::path folder = fs::path(m_target).parent_path();
  const std::string prefix = temporaryPrefix();
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Six more characters are what mkstemp() puts in for XXXXXX. symlink_status() does not follow
    // links, so a link with such a name is left alone.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        fs::is_regular_file(fs::symlink_status(it->path(), ec)))
      ::unlink(it->path().c_str());
  }
}

// Writes text() to a new file beside the target and returns its path, or an empty string with
// error set and no file left behind. The caller owns the file and has to remove it or rename it.
std::string DatasetConfiguration::writeTemporary(std::string& error) const {
  const fs::path target(m_target);
  std::string name = (target.parent_path() / (temporaryPrefix() + "XXXXXX")).string();
  // mkstemp() writes the chosen name into the string and creates the file for its owner alone, so
  // others cannot read the text before the mode is set below.
  const int fd = ::mkstemp(&name[0]);
  if (fd < 0) {
    error = "cannot write beside " + m_target + ": " + systemError();
    return std::string();
  }
  auto failed = [&](const std::string& what) {
    // The message is made first, because close() and unlink() may change errno.
    error = what + ": " + systemError();
    ::close(fd);
    ::unlink(name.c_str());
    return std::string();
  };
  const std::string content = text();
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0) {
      if (errno == EINTR)
        continue;
      return failed("cannot write " + m_path);
    }
    // write() may take only a part of the text; the loop goes on with the rest.
    done += static_cast<std::size_t>(wrote);
  }
  // The old file's mode and owner; where the group cannot be kept, nobody
  // gains reading through it.
  unsigned mode = m_mode;
  // An ordinary user may not give a file away, so the second try sets the group alone. If that
  // fails too, the group bits are dropped: 0664 becomes 0604.
  if (::fchown(fd, m_owner, m_group) != 0 && ::fchown(fd, static_cast<uid_t>(-1), m_group) != 0)
    mode &= ~0070u;
  // Comes after the change of owner, which may clear the set-user and set-group bits.
  if (::fchmod(fd, mode) != 0)
    return failed("cannot give the new " + m_path + " the old one's mode");
  // The data has to be on the disk before the rename, or a crash could leave the configuration's
  // name on an incomplete file.
  if (::fsync(fd) != 0)
    return failed("cannot write " + m_path);
  // Handled apart from failed(), which would close the descriptor a second time.
  if (::close(fd) != 0) {
    error = "cannot write " + m_path + ": " + systemError();
    ::unlink(name.c_str());
    return std::string();
  }
  return name;
}

// A trial run of write(): the same text is written, parsed and compared, but the copy is removed
// whatever the outcome and the configuration stays as it is.
bool DatasetConfiguration::check(std::string& error) const {
  const std::string temporary = writeTemporary(error);
  if (temporary.empty())
    return false;
  INIFile after;
  const bool read = after.loadINI(temporary, false, "");
  ::unlink(temporary.c_str());
  if (!read) {
    error = "cannot read the new " + m_path + " back";
    return false;
  }
  if (after.getUserSettings() != m_userSettings) {
    error = "cannot add to the dataset configuration " + m_path + " safely: its USER_SETTINGS would change";
    return false;
  }
  return checkChanges(after.getParameters(), error);
}

// Repeats the tests of check() on the very copy that is then put in place, so what was compared is
// what the viewer will read. Each failure before the rename removes the copy and leaves the old
// file untouched.
bool DatasetConfiguration::write(std::string& error) const {
  const std::string temporary = writeTemporary(error);
  if (temporary.empty())
    return false;
  INIFile after;
  if (!after.loadINI(temporary, false, "")) {
    ::unlink(temporary.c_str());
    error = "cannot read the new " + m_path + " back";
    return false;
  }
  if (after.getUserSettings() != m_userSettings) {
    ::unlink(temporary.c_str());
    error = "cannot add to the dataset configuration " + m_path + " safely: its USER_SETTINGS would change";
    return false;
  }
  if (!checkChanges(after.getParameters(), error)) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename swaps the file in one step, so a reader finds either the old text or the new. The
  // lock stays on the replaced inode, and an editor waiting for it notices that in read() and
  // locks the new file.
  if (std::rename(temporary.c_str(), m_target.c_str()) != 0) {
    error = "cannot write " + m_path + ": " + systemError();
    ::unlink(temporary.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself last through a crash. Its outcome is not reported,
  // as the new configuration is in place by then.
  const int folder = ::open(fs::path(m_target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

} // namespace shapebuilder
