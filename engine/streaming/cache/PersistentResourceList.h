#pragma once
// The persistent files of a collection as a list of (name, CRC-32, size),
// and the configuration text that says which of them this platform takes
// and which are optional. The server sends the list in its network form;
// the cache keeps the local state in the binary file form.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/streaming/NetworkTypeId.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace korvaneNet {

class PersistentResourceList {
public:
  typedef std::tuple<std::string, std::uint32_t, std::uint32_t> Entry; // name, CRC-32, size

  struct EntryFirstLess {
    bool operator()(const Entry& a, const Entry& b) const { return std::get<0>(a) < std::get<0>(b); }
  };

  static constexpr std::uint32_t MAGIC_BYTES = 0x12345679;

  PersistentResourceList() = default;

  unsigned getEntryCount() const { return static_cast<unsigned>(m_entries.size()); }
  Entry getEntry(unsigned index) const { return m_entries.at(index); }
  // Linear, never sorts; raises for an unknown name.
  Entry getEntry(const std::string& name) const;
  const std::string& getEntryName(unsigned index) const { return std::get<0>(m_entries.at(index)); }
  std::uint32_t getEntryCrcChecksum(unsigned index) const { return std::get<1>(m_entries.at(index)); }
  std::uint32_t getEntryFileSize(unsigned index) const { return std::get<2>(m_entries.at(index)); }
  static const std::string& getEntryName(const Entry& e) { return std::get<0>(e); }
  static std::uint32_t getEntryCrcChecksum(const Entry& e) { return std::get<1>(e); }
  static std::uint32_t getEntryFileSize(const Entry& e) { return std::get<2>(e); }

  bool contains(const std::string& name) const;
  // Callers looking up ascending names pass one hint along, so each search
  // starts where the last one ended.
  bool contains(const std::string& name, unsigned& hint) const;
  bool needsUpdate(const std::string& name, std::uint32_t crc, std::uint32_t size) const;
  // With a hint carried along ascending names, as contains.
  bool needsUpdate(const std::string& name, std::uint32_t crc, std::uint32_t size, unsigned& hint) const;
  void add(const Entry& entry);
  unsigned addReplace(const Entry& entry);
  unsigned addReplace(const Entry& entry, unsigned& hint);
  unsigned addPersistentList(const PersistentResourceList& other);
  void removeEntries(std::vector<std::string>& names);
  void clear() { m_entries.clear(); }
  bool isSorted() const { return m_sorted; }

  void toBinary(std::ostream& out) const;
  void fromBinary(std::istream& in);
  // Raises when the file cannot be written completely.
  void save(const boost::filesystem::path& path) const;
  bool loadNoThrow(const boost::filesystem::path& path);

  friend bool deserialize(utils::ByteBuffer& buffer, PersistentResourceList& list);

private:
  void sortOnDemand() const;

  mutable std::vector<Entry> m_entries;
  mutable bool m_sorted = false;
};

// The network form: big-endian count, then per entry string, CRC, size.
bool deserialize(utils::ByteBuffer& buffer, PersistentResourceList& list);
template <> inline std::string network_type_id<PersistentResourceList>() { return "persistent_resource_list"; }

// Our own network form, for the test server and the seeds.
utils::ByteBuffer serialize(const PersistentResourceList& list);

class PersistentConfiguration {
public:
  PersistentConfiguration();

  void initTargetPlatforms();
  bool load(const boost::filesystem::path& path);
  bool loadVersion1(std::istream& in);
  // Keeps the entries meant for this platform (and those not mentioned) and
  // hands out the optional names.
  void process(PersistentResourceList& list, std::set<std::string>& optional) const;

  const std::set<std::string>& getTargetPlatforms() const { return m_targetPlatforms; }
  const std::set<std::string>& getIncluded() const { return m_included; }
  const std::set<std::string>& getExcluded() const { return m_excluded; }
  const std::set<std::string>& getOptional() const { return m_optional; }

private:
  std::set<std::string> m_targetPlatforms;
  std::set<std::string> m_included;
  std::set<std::string> m_excluded;
  std::set<std::string> m_optional;
};

} // namespace korvaneNet
