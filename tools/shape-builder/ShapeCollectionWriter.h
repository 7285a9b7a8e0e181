#pragma once
// The writer of shape collections: the table of contents (TOC1 or TOC2),
// the data records, and the index and data files that locate them, in the
// forms engine/shapes/shptoc reads. The engine only reads these files; the
// builder, the tests and the fuzz seeds write them through this.

#include "engine/shapes/shptoc/TocFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace shapebuilder {

using FieldValue = std::variant<std::int32_t, double, std::string>;
using FieldValues = std::map<std::string, FieldValue>;

struct IndexEntry {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// A TOC in its file form; version 1 writes the group under the empty key
// (an empty root when there is none), version 2 every keyed group.
std::string encodeToc(const shptoc::TocFile& toc, unsigned version);
std::string encodeTemplate(const shptoc::ShapeTemplate& shapeTemplate);
std::string encodeGroup(const shptoc::GroupEntry& group);

// A data record: the template's fields in name order (a value missing from
// `values` is written as 0, 0.0 or ""; a value of another kind is converted),
// then the WKB geometry's length and bytes.
std::string encodeRecord(const shptoc::ShapeTemplate& shapeTemplate, const FieldValues& values,
                         const std::string& wkb);

// Index and data files. The count is written as given, so tests can write
// counts that disagree with the entries.
std::string encodeIndex(const std::vector<IndexEntry>& entries);
std::string encodeIndex(std::int32_t count, const std::vector<IndexEntry>& entries);
// "SDAT" and the records one after another; `entries` gets their places.
std::string encodeData(const std::map<std::uint32_t, std::string>& records,
                       std::vector<IndexEntry>& entries);
// The same, marked with a build's stamp (engine/shapes/shptoc/CollectionStamp.h)
// when it is not 0: after the data file's FourCC, after the index's entries.
std::string encodeData(const std::map<std::uint32_t, std::string>& records,
                       std::vector<IndexEntry>& entries, std::uint32_t stamp);
std::string encodeIndex(const std::vector<IndexEntry>& entries, std::uint32_t stamp);

// A whole collection built in memory.
class ShapeCollection {
public:
  shptoc::TocFile& toc() { return m_toc; }
  const shptoc::TocFile& toc() const { return m_toc; }
  const std::map<std::uint32_t, std::string>& records() const { return m_records; }

  // Files a shape under the group key and path (created as needed) and
  // keeps its record; the entry's checksum is the record's CRC-32. False
  // when the id is taken by another record.
  bool addShape(const std::string& groupKey, const std::vector<std::string>& path,
                const std::string& name, std::uint32_t id, std::uint32_t templateIndex,
                const std::string& record);

  // <base>.toc, <base>.idx and <base>.dat, marked with one stamp (for 0,
  // one from their content), so that a reader tells files of two builds
  // apart. Throws std::runtime_error when a file cannot be written.
  void write(const std::string& base, unsigned version, std::uint32_t stamp = 0) const;

private:
  shptoc::TocFile m_toc;
  std::map<std::uint32_t, std::string> m_records;
};

void writeFile(const std::string& path, const std::string& bytes);

} // namespace shapebuilder
