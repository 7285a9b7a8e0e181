#pragma once
// The engine's configuration store: text keys to text values, filled from INI
// text and read through getters that resolve "${name}" references at every
// read. Keys of a section are stored as "SECTION/KEY".
//
// Thread safety: every operation takes the store's reader/writer lock, reads
// shared and loads and writes exclusive, so a load into the process-wide
// store may run while services read it; a writer waits only for the readers
// already in, however many keep coming. The loaded() hook runs after the
// lock is released.
//
// Includes ("#!include <path>") name plain files. A relative path is taken
// relative to the including file (for text loaded from a stream: the working
// folder), and the included file must lie inside the folder of the file the
// load started from: a configuration cannot pull in arbitrary local files.

#include "engine/foundation/math/VectorIO.h"
#include "engine/foundation/threading/SharedMutex.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <istream>
#include <locale>
#include <map>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace ini_parameters {
template <typename T> class IniParameter;
}

class INIFile {
public:
  using ZLibFunction = unsigned char* (*)(const unsigned char* data, unsigned int& length);

  // Set to compressZLib / decompressZLib by every construction; loadEncrypted
  // inflates through `decompress` and takes the bytes as text when it is null.
  static std::atomic<ZLibFunction> compress;
  static std::atomic<ZLibFunction> decompress;
  // Identification line of enciphered files.
  static const std::string magicIniID;

  INIFile();
  INIFile(const INIFile& other);
  INIFile& operator=(const INIFile& other);
  virtual ~INIFile();

  // The process-wide store; made on first use (thread-safe) and kept until
  // the process ends.
  static INIFile* instance();

  // Replaces all parameters by those of the stream. Returns true.
  bool loadINI(std::istream& in);
  // Plain: logs "Loading ini <path>" and loads like the stream form; false
  // (store unchanged) when the file cannot be opened. Enciphered:
  // loadEncrypted(path, id, true).
  bool loadINI(const std::string& path, bool enciphered, const std::string& id);
  // Adds the parameters of a plain file; false when it cannot be opened.
  bool appendINI(const std::string& path);
  // Adds the parameters of an enciphered file (see EncipheredIni.h). A file
  // that cannot be read, is shorter than its header, fails to inflate or has
  // another identification line is refused: false, one error line, and the
  // store is left exactly as it was.
  bool loadEncrypted(const std::string& path, const std::string& id, bool replaceSections);
  // Applies one line; `section` is the current section, read and updated.
  bool parseLine(const std::string& line, std::string& section, bool replaceSections);

  bool hasParam(const std::string& key) const;
  bool deleteParam(const std::string& key);
  // Stores the value unchanged (no stripping). Returns true.
  bool setString(const std::string& key, const std::string& value);
  // All keys in ascending byte order.
  std::vector<std::string> getKeys() const;
  std::string resolveReferences(const std::string& value) const;

  static std::string stripWhitespace(const std::string& text);
  static std::string getSectionName(const std::string& line);
  static std::string toString(int value);

  // Absent keys give "" / 0 / the default; present ones the resolved value.
  std::string getString(const std::string& key) const;
  std::string getString(const std::string& key, const std::string& defaultValue) const;
  int getInt(const std::string& key) const;
  // Clamped into [min, max] only when the default lies in that range.
  int getInt(const std::string& key, int defaultValue, int min, int max) const;
  float getFloat(const std::string& key) const;
  float getFloat(const std::string& key, float defaultValue) const;
  double getDouble(const std::string& key) const;
  // True when the integer conversion is not 0 ("true" spelled out is false).
  bool getBool(const std::string& key, bool defaultValue) const;

  // One formatted extraction of T from the resolved value (the empty text
  // when absent), starting from T's zero value. For std::string the whole
  // resolved value; for bool any non-zero integer is true.
  template <typename T> T get(const std::string& key) const;
  // As above, but an absent key gives the default itself (not resolved).
  template <typename T> T get(const std::string& key, const T& defaultValue) const;

  static std::string getGroupItemName(const std::string& key, int index);
  bool hasGroup(const std::string& key) const;
  // Items 0, 1, ... up to the first missing index; without item 0 the bare
  // key's value alone, or nothing.
  template <typename T> std::vector<T> getGroup(const std::string& key) const;
  // Stores the items 0..n-1 and deletes the following ones up to the first gap.
  void setGroup(const std::string& key, const std::vector<std::string>& values);

  std::set<std::string> getUserSettings() const;
  // Sections met by a replacing load; empty outside such a load.
  std::set<std::string> getLoadedSections() const;
  std::map<std::string, std::string> getParameters() const;
  // Replaces this store's key-value table by a copy of the other's.
  void copyParametersFrom(const INIFile& other);

  // Moves on with every change and differs between stores, even one made
  // where another was: a value read while it stays the same is still the
  // value. Readers that ask the same setting thousands of times keep it.
  std::uint64_t revision() const { return m_revision.load(std::memory_order_acquire); }

  // Reads and writes through setting descriptors (defined in IniParameter.h).
  template <typename T> T get(const ini_parameters::IniParameter<T>& parameter) const;
  template <typename T> T getWithDefault(const ini_parameters::IniParameter<T>& parameter, const T& fallback) const;
  template <typename T> bool hasGroup(const ini_parameters::IniParameter<T>& parameter) const;
  template <typename T>
  std::vector<T> getGroup(const ini_parameters::IniParameter<T>& parameter, unsigned int minimumCount) const;
  template <typename T>
  std::vector<T> getGroupWithDefault(const ini_parameters::IniParameter<T>& parameter, const T& fill,
                                     unsigned int minimumCount) const;
  template <typename T>
  T getGroupItem(const ini_parameters::IniParameter<T>& parameter, unsigned long index) const;
  template <typename T, typename V> bool set(const ini_parameters::IniParameter<T>& parameter, const V& value);

protected:
  // Runs after a whole-file load; a subclass reads its own values here.
  virtual void loaded() {}

private:
  struct Resolution;
  struct IncludeScope;

  // Callers hold m_mutex (shared for reads, exclusive for writes).
  bool findResolved(const std::string& key, std::string& value) const;
  std::string resolveLocked(const std::string& value, Resolution& resolution) const;
  std::string lookupLocked(const std::string& name, Resolution& resolution) const;
  std::vector<std::string> groupTextsLocked(const std::string& key) const;
  bool parseLineLocked(const std::string& line, std::string& section, bool replaceSections);
  void parseStreamLocked(std::istream& in, bool replaceSections, bool stripBom);
  bool includeLocked(const std::string& pathText);
  void storeLocked(const std::string& key, const std::string& value);

  static int toInt(const std::string& text);
  static double toDouble(const std::string& text);
  template <typename T> static T extract(const std::string& text);

  // Taken under the exclusive lock before any change.
  static std::uint64_t nextRevision();
  void changing() { m_revision.store(nextRevision(), std::memory_order_release); }

  mutable SharedMutex m_mutex;
  std::atomic<std::uint64_t> m_revision{nextRevision()};
  std::map<std::string, std::string> m_parameters;
  std::set<std::string> m_userSettings;
  std::set<std::string> m_loadedSections;
  // Files of the include chain in progress, outermost first, and the folder
  // the outermost load came from. Touched only under the exclusive lock.
  std::vector<boost::filesystem::path> m_includeChain;
  boost::filesystem::path m_includeRoot;
};

template <typename T> T INIFile::extract(const std::string& text) {
  if constexpr (std::is_same<T, std::string>::value) {
    return text;
  } else if constexpr (std::is_same<T, bool>::value) {
    long long number = 0;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> number;
    return number != 0;
  } else {
    T value{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return value;
  }
}

template <typename T> T INIFile::get(const std::string& key) const { return extract<T>(getString(key)); }

template <typename T> T INIFile::get(const std::string& key, const T& defaultValue) const {
  std::string text;
  if (!findResolved(key, text))
    return defaultValue;
  return extract<T>(text);
}

template <typename T> std::vector<T> INIFile::getGroup(const std::string& key) const {
  std::vector<std::string> texts;
  {
    std::shared_lock<SharedMutex> lock(m_mutex);
    texts = groupTextsLocked(key);
  }
  std::vector<T> values;
  values.reserve(texts.size());
  for (const auto& text : texts)
    values.push_back(extract<T>(text));
  return values;
}
