/*
 * Serialises a shape collection to bytes and writes it as a .toc, a .dat and an .idx file. Shapes
 * enter through addShape, which keeps one record per id and files an entry with the record's
 * checksum in the group tree. ShapeCollection::write then encodes the data first, because that
 * step yields the offsets the index needs, and marks the three files with one common stamp. The
 * encode functions only build strings in memory; writeFile alone touches the disk.
 */
#include "ShapeCollectionWriter.h"

#include "engine/shapes/shptoc/CollectionStamp.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/FourCC.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace shapebuilder {

using binarystream::write;

namespace {

// Depth first: a group's own entries, then each sub-group's name followed at once by its whole
// subtree. Both counts are written even when zero, so an empty group is two zero counts.
void writeGroup(std::ostream& out, const shptoc::GroupEntry& group) {
  write(out, static_cast<std::uint32_t>(group.entries().size()));
  for (const shptoc::ShapeEntry& e : group.entries()) {
    write(out, e.name);
    write(out, e.id);
    write(out, e.templateIndex);
    write(out, e.checksum);
  }
  write(out, static_cast<std::uint32_t>(group.subGroups().size()));
  for (const auto& sub : group.subGroups()) {
    write(out, sub.first);
    writeGroup(out, sub.second);
  }
}

// The order of the field definitions here is also the order of the values in encodeRecord, whose
// records carry no field names.
void writeTemplate(std::ostream& out, const shptoc::ShapeTemplate& t) {
  write(out, static_cast<std::uint32_t>(t.fieldDefs().size()));
  for (const auto& f : t.fieldDefs()) {
    write(out, f.first);
    write(out, f.second.type);
    write(out, f.second.width);
    write(out, f.second.precision);
  }
  write(out, t.getGeometryType());
}

// Reals lose their fraction (2.9 gives 2, -2.9 gives -2). Text counts up to its first non-digit,
// so "12 m" gives 12; text with no leading number gives 0.
std::int32_t asInteger(const FieldValue& v) {
  if (auto i = std::get_if<std::int32_t>(&v))
    return *i;
  if (auto d = std::get_if<double>(&v))
    return static_cast<std::int32_t>(*d);
  try {
    return static_cast<std::int32_t>(std::stol(std::get<std::string>(v)));
  } catch (const std::exception&) {
    return 0;
  }
}

double asReal(const FieldValue& v) {
  if (auto i = std::get_if<std::int32_t>(&v))
    return *i;
  if (auto d = std::get_if<double>(&v))
    return *d;
  try {
    return std::stod(std::get<std::string>(v));
  } catch (const std::exception&) {
    return 0.0;
  }
}

std::string asString(const FieldValue& v) {
  if (auto i = std::get_if<std::int32_t>(&v))
    return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) {
    std::ostringstream text;
    // Fifteen significant digits keep 0.1 as "0.1" rather than a long binary expansion; a whole
    // number such as 3.0 comes out as "3".
    text.precision(15);
    text << *d;
    return text.str();
  }
  return std::get<std::string>(v);
}

} // namespace

std::string encodeTemplate(const shptoc::ShapeTemplate& shapeTemplate) {
  std::ostringstream out;
  writeTemplate(out, shapeTemplate);
  return out.str();
}

std::string encodeGroup(const shptoc::GroupEntry& group) {
  std::ostringstream out;
  writeGroup(out, group);
  return out.str();
}

std::string encodeToc(const shptoc::TocFile& toc, unsigned version) {
  std::ostringstream out;
  write(out, utils::makeFourCC(version == 2 ? "TOC2" : "TOC1"));
  write(out, toc.getHeaderWord());
  write(out, toc.getSpatialReference());
  write(out, static_cast<std::uint32_t>(toc.getShapeTemplates().size()));
  for (const auto& t : toc.getShapeTemplates()) {
    write(out, t.first);
    writeTemplate(out, t.second);
  }
  if (version == 2) {
    write(out, static_cast<std::uint32_t>(toc.getGroups().size()));
    for (const auto& g : toc.getGroups()) {
      write(out, g.first);
      writeGroup(out, g.second);
    }
  } else {
    // The older form has room for a single tree, so only the group under the empty key is written
    // and other keys are left out. Without such a group an empty one takes its place, which keeps
    // the layout complete.
    const auto root = toc.getGroups().find(std::string());
    writeGroup(out, root == toc.getGroups().end() ? shptoc::GroupEntry() : root->second);
  }
  return out.str();
}

// Values follow the template's field order, then the geometry's byte count and bytes. Values whose
// name is not in the template are ignored; the record is readable only with the same template.
std::string encodeRecord(const shptoc::ShapeTemplate& shapeTemplate, const FieldValues& values,
                         const std::string& wkb) {
  std::ostringstream out;
  for (const auto& f : shapeTemplate.fieldDefs()) {
    const auto it = values.find(f.first);
    const FieldValue value = it == values.end() ? FieldValue(std::int32_t(0)) : it->second;
    switch (f.second.type) {
    case shptoc::ShapeTemplate::Integer:
      write(out, asInteger(value));
      break;
    case shptoc::ShapeTemplate::Real:
      write(out, asReal(value));
      break;
    case shptoc::ShapeTemplate::String:
      write(out, it == values.end() ? std::string() : asString(value));
      break;
    default:
      throw std::invalid_argument("no record form for the type of field '" + f.first + "'");
    }
  }
  write(out, static_cast<std::uint32_t>(wkb.size()));
  out.write(wkb.data(), static_cast<std::streamsize>(wkb.size()));
  return out.str();
}

// The count is passed separately and written as given, without a check against the number of
// entries.
std::string encodeIndex(std::int32_t count, const std::vector<IndexEntry>& entries) {
  std::ostringstream out;
  write(out, utils::makeFourCC("SIDX"));
  write(out, count);
  for (const IndexEntry& e : entries) {
    write(out, e.id);
    write(out, e.offset);
    write(out, e.length);
  }
  return out.str();
}

std::string encodeIndex(const std::vector<IndexEntry>& entries) {
  return encodeIndex(static_cast<std::int32_t>(entries.size()), entries);
}

// The stamp goes behind the last entry, so the header and entries keep their positions. With stamp
// 0 the bytes equal those of the unstamped form.
std::string encodeIndex(const std::vector<IndexEntry>& entries, std::uint32_t stamp) {
  std::string bytes = encodeIndex(entries);
  if (stamp) {
    std::ostringstream trailer;
    write(trailer, shptoc::kStampMarker);
    write(trailer, stamp);
    bytes += trailer.str();
  }
  return bytes;
}

std::string encodeData(const std::map<std::uint32_t, std::string>& records,
                       std::vector<IndexEntry>& entries) {
  return encodeData(records, entries, 0);
}

// Offsets count from the start of the file. Records of 10 and 20 bytes land at 4 and 14 unstamped,
// or at 12 and 22 with a stamp. The map's order makes entries ascend by id.
std::string encodeData(const std::map<std::uint32_t, std::string>& records,
                       std::vector<IndexEntry>& entries, std::uint32_t stamp) {
  std::ostringstream out;
  write(out, utils::makeFourCC("SDAT"));
  std::uint64_t offset = 4;
  if (stamp) {
    write(out, shptoc::kStampMarker);
    write(out, stamp);
    offset += 8;
  }
  entries.clear();
  for (const auto& r : records) {
    // The sum is taken in 64 bits so that it cannot wrap before the comparison; the index stores
    // offsets in 32.
    if (offset + r.second.size() > 0xFFFFFFFFull)
      throw std::length_error("shape data file beyond 4 GiB");
    entries.push_back({r.first, static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(r.second.size())});
    out.write(r.second.data(), static_cast<std::streamsize>(r.second.size()));
    offset += r.second.size();
  }
  return out.str();
}

bool ShapeCollection::addShape(const std::string& groupKey, const std::vector<std::string>& path,
                               const std::string& name, std::uint32_t id, std::uint32_t templateIndex,
                               const std::string& record) {
  // The same shape may stand under several keys (languages) of a TOC2.
  const auto kept = m_records.emplace(id, record);
  // An id already present with different bytes is refused before the group tree is touched, so a
  // false return leaves the collection unchanged.
  if (!kept.second && kept.first->second != record)
    return false;
  shptoc::GroupEntry* group = &m_toc.getRootGroup(groupKey);
  for (const std::string& part : path)
    group = &group->subGroups()[part];
  shptoc::ShapeEntry entry;
  entry.name = name;
  entry.id = id;
  entry.templateIndex = templateIndex;
  entry.checksum = utils::calculateCrc32(record.data(), record.size());
  group->entries().push_back(entry);
  return true;
}

void ShapeCollection::write(const std::string& base, unsigned version, std::uint32_t stamp) const {
  if (stamp == 0) {
    // From the content: a build of the same shapes writes the same bytes,
    // and builds of other shapes differ.
    std::vector<IndexEntry> unstamped;
    const std::string content = encodeToc(m_toc, version) + encodeData(m_records, unstamped);
    stamp = utils::calculateCrc32(content.data(), content.size());
    // Zero means "no stamp" to encodeData and encodeIndex, so a checksum that happens to be 0
    // becomes 1.
    stamp = stamp ? stamp : 1;
  }
  std::vector<IndexEntry> entries;
  const std::string data = encodeData(m_records, entries, stamp);
  // The header word is set on a copy, since this method is const and the collection's own header
  // word feeds the content checksum above.
  shptoc::TocFile toc = m_toc;
  toc.setHeaderWord(stamp);
  writeFile(base + ".toc", encodeToc(toc, version));
  writeFile(base + ".dat", data);
  writeFile(base + ".idx", encodeIndex(entries, stamp));
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches failures that appear only then, as
  // well as a failed open or write.
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

} // namespace shapebuilder
