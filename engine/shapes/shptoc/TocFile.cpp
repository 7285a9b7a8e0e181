#include "engine/shapes/shptoc/TocFile.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/FourCC.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/shp/SHPFieldIndex.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace shptoc {

namespace {

using binarystream::read;
using binarystream::detail::mayHold;

// Smallest encodings, for checking counts against the bytes left before
// anything is read for them.
constexpr std::uint64_t kMinEntryBytes = 4 + 3 * 4;    // name, id, template, checksum
constexpr std::uint64_t kMinGroupBytes = 4 + 4;        // entry count, sub-group count
constexpr std::uint64_t kMinFieldBytes = 4 + 3 * 4;    // name, type, width, precision
constexpr std::uint64_t kMinTemplateBytes = 4 + 4 + 4; // index, field count, geometry type

// The bytes of one data record, read front to back; every read checks that
// the record still holds what it asks for.
class RecordReader {
public:
  explicit RecordReader(const std::string& bytes) : m_bytes(bytes) {}

  template <typename T> T scalar() {
    T value;
    std::memcpy(&value, take(sizeof(T)), sizeof(T));
    return value;
  }
  std::string string() {
    const std::uint32_t n = scalar<std::uint32_t>();
    return std::string(take(n), n);
  }
  const unsigned char* bytes(std::size_t n) { return reinterpret_cast<const unsigned char*>(take(n)); }

private:
  const char* take(std::size_t n) {
    if (n > m_bytes.size() - m_position)
      throw std::runtime_error("shape data record ends before its template does");
    const char* p = m_bytes.data() + m_position;
    m_position += n;
    return p;
  }

  const std::string& m_bytes;
  std::size_t m_position = 0;
};

// Takes `count` items from the budget before they are read; fails the
// stream when fewer are left.
bool takeItems(std::istream& in, std::uint64_t& budget, std::uint64_t count) {
  if (count > budget) {
    budget = 0;
    in.setstate(std::ios::failbit);
    return false;
  }
  budget -= count;
  return true;
}

} // namespace

// ---- ShapeEntry ----

std::istream& ShapeEntry::fromBinary(std::istream& in) {
  read(in, name);
  read(in, id);
  read(in, templateIndex);
  return read(in, checksum);
}

// ---- GroupEntry ----

GroupEntry::GroupEntry(const GroupEntry& other)
    : m_entries(other.m_entries),
      m_subGroups(other.m_subGroups ? std::make_unique<std::map<std::string, GroupEntry>>(*other.m_subGroups)
                                    : nullptr) {}

GroupEntry& GroupEntry::operator=(const GroupEntry& other) {
  if (this != &other) {
    GroupEntry copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::map<std::string, GroupEntry>& GroupEntry::subGroups() {
  if (!m_subGroups)
    m_subGroups = std::make_unique<std::map<std::string, GroupEntry>>();
  return *m_subGroups;
}

const std::map<std::string, GroupEntry>& GroupEntry::subGroups() const {
  static const std::map<std::string, GroupEntry> none;
  return m_subGroups ? *m_subGroups : none;
}

std::istream& GroupEntry::fromBinary(std::istream& in) {
  std::uint64_t unlimited = UINT64_MAX;
  return fromBinary(in, 0, unlimited);
}

std::istream& GroupEntry::fromBinary(std::istream& in, std::uint64_t& itemBudget) {
  return fromBinary(in, 0, itemBudget);
}

std::istream& GroupEntry::fromBinary(std::istream& in, unsigned depth, std::uint64_t& itemBudget) {
  m_entries.clear();
  m_subGroups.reset();
  if (depth > kMaxDepth) {
    in.setstate(std::ios::failbit);
    return in;
  }
  std::uint32_t count = 0;
  if (!read(in, count) || !mayHold(in, count, kMinEntryBytes) || !takeItems(in, itemBudget, count))
    return in;
  m_entries.reserve(binarystream::detail::reserveFor(count, kMinEntryBytes));
  for (std::uint32_t i = 0; i < count && in; ++i) {
    ShapeEntry entry;
    if (entry.fromBinary(in))
      m_entries.push_back(std::move(entry));
  }
  if (!in || !read(in, count) || !mayHold(in, count, 4 + kMinGroupBytes) || !takeItems(in, itemBudget, count))
    return in;
  for (std::uint32_t i = 0; i < count && in; ++i) {
    std::string name;
    if (!read(in, name))
      break;
    GroupEntry group;
    group.fromBinary(in, depth + 1, itemBudget);
    subGroups()[name] = std::move(group);
  }
  return in;
}

void GroupEntry::enumShapes(EnumCallback::BaseFunctor& callback) const {
  enumShapes([&callback](const Path& path, const ShapeEntry& entry) { callback(path, entry); });
}

void GroupEntry::enumShapes(const EnumFunction& callback) const {
  Path path;
  std::size_t groups = 0;
  enumShapes(path, callback, groups);
  if (groups > kTracedGroups)
    korvaneLog::writeLine(korvaneLog::Kind::Info, 0,
                          "enumerated " + std::to_string(groups) + " subgroups, the first " +
                              std::to_string(kTracedGroups) + " of them named above");
}

void GroupEntry::enumShapes(Path& path, const EnumFunction& callback, std::size_t& groups) const {
  for (const ShapeEntry& entry : m_entries)
    callback(path, entry);
  for (const auto& sub : subGroups()) {
    path.push_back(sub.first);
    // Written whatever the information threshold: it traces a collection's
    // layout in the logs of every load. A table of a million groups would
    // write a million lines: past the first, they are counted.
    if (++groups <= kTracedGroups)
      korvaneLog::writeLine(korvaneLog::Kind::Info, 0, "enumerating subgroup: " + sub.first);
    sub.second.enumShapes(path, callback, groups);
    path.pop_back();
  }
}

std::size_t GroupEntry::countShapes() const {
  // No deeper than the reader's nesting bound.
  std::size_t count = m_entries.size();
  for (const auto& sub : subGroups())
    count += sub.second.countShapes();
  return count;
}

const ShapeEntry* GroupEntry::find(std::uint32_t id) const {
  for (const ShapeEntry& entry : m_entries)
    if (entry.id == id)
      return &entry;
  for (const auto& sub : subGroups())
    if (const ShapeEntry* found = sub.second.find(id))
      return found;
  return nullptr;
}

ShapeEntry GroupEntry::findShapeById(std::uint32_t id) const {
  if (const ShapeEntry* found = find(id))
    return *found;
  throw std::runtime_error("GroupEntry::findShapeById: no shape with that identifier");
}

bool GroupEntry::findShapeById(std::uint32_t id, ShapeEntry& entry) const {
  const ShapeEntry* found = find(id);
  if (!found)
    return false;
  entry = *found;
  return true;
}

// ---- ShapeTemplate ----

namespace {

// OGR formats a field's text with its width and precision, so a template
// asking for hundreds of millions of digits would have every read of the
// field allocate and print them. No field holds more than a dBASE field's
// 255 characters; a negative or larger value becomes 0, which leaves the
// format to OGR.
std::int32_t formattingBound(std::int32_t value) {
  constexpr std::int32_t kMaxFieldWidth = 255;
  return value < 0 || value > kMaxFieldWidth ? 0 : value;
}

} // namespace

std::istream& ShapeTemplate::fromBinary(std::istream& in) {
  std::uint64_t unlimited = UINT64_MAX;
  return fromBinary(in, unlimited);
}

std::istream& ShapeTemplate::fromBinary(std::istream& in, std::uint64_t& itemBudget) {
  m_fieldDefs.clear();
  std::uint32_t count = 0;
  if (!read(in, count) || !mayHold(in, count, kMinFieldBytes) || !takeItems(in, itemBudget, count))
    return in;
  for (std::uint32_t i = 0; i < count && in; ++i) {
    std::string name;
    FieldDef def;
    read(in, name);
    read(in, def.type);
    read(in, def.width);
    if (read(in, def.precision))
      m_fieldDefs[name] = def;
  }
  return read(in, m_geometryType);
}

std::vector<std::shared_ptr<OGRFieldDefn>> ShapeTemplate::getFieldDefs() const {
  std::vector<std::shared_ptr<OGRFieldDefn>> defs;
  defs.reserve(m_fieldDefs.size());
  for (const auto& field : m_fieldDefs) {
    // OGR knows no type beyond its last one; such a field (which no record
    // can carry) becomes a string field rather than an invalid enumerator.
    const std::int32_t type = field.second.type;
    const OGRFieldType ogrType =
        type >= 0 && type <= OFTMaxType ? static_cast<OGRFieldType>(type) : OFTString;
    auto def = std::make_shared<OGRFieldDefn>(field.first.c_str(), ogrType);
    def->SetWidth(formattingBound(field.second.width));
    def->SetPrecision(formattingBound(field.second.precision));
    defs.push_back(std::move(def));
  }
  return defs;
}

void ShapeTemplate::restoreFeatureData(OGRFeature* feature, const std::string& record,
                                       const shp::SHPFieldIndex* fields) const {
  if (!feature)
    throw std::invalid_argument("ShapeTemplate::restoreFeatureData: no feature");
  RecordReader in(record);
  for (const auto& field : m_fieldDefs) {
    // -1 for a field the layer lacks: the value is still read to stay in
    // step, and OGR ignores the set.
    const int index =
        fields ? fields->find(feature->GetDefnRef(), field.first) : feature->GetFieldIndex(field.first.c_str());
    switch (field.second.type) {
    case Integer:
      feature->SetField(index, in.scalar<std::int32_t>());
      break;
    case Real:
      feature->SetField(index, in.scalar<double>());
      break;
    case String:
      feature->SetField(index, in.string().c_str());
      break;
    default:
      throw std::runtime_error("cannot handle data type of field '" + field.first + "'");
    }
  }
  const std::uint32_t length = in.scalar<std::uint32_t>();
  if (length == 0)
    return;
  OGRGeometry* geometry = feature->GetGeometryRef();
  if (!geometry)
    throw std::runtime_error("unexpected: feature does not have a geometry");
  const unsigned char* wkb = in.bytes(length);
  // OGR's import into a polygon that already has rings (every new polygon
  // object starts with an empty exterior ring) drops them without freeing
  // them: the old parts go first.
  geometry->empty();
  // As in every reader of these records, a geometry OGR cannot import
  // leaves the object as the import left it.
  geometry->importFromWkb(wkb, length, wkbVariantOldOgc);
}

// ---- TocFile ----

void TocFile::clear() {
  m_headerWord = 0;
  m_groups.clear();
  m_spatialReference.clear();
  m_templates.clear();
}

void TocFile::read(const std::string& path) {
  clear();
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open file '" + path + "' for reading");
  try {
    read(in);
  } catch (const std::exception& e) {
    throw std::runtime_error("File: '" + path + "', error: '" + e.what() + "'");
  }
}

void TocFile::read(std::istream& in) {
  m_itemBudget = m_itemLimit;
  std::uint32_t code = 0;
  binarystream::read(in, code);
  bool ok = false;
  if (code == utils::makeFourCC("TOC1"))
    ok = readVersion1(in);
  else if (code == utils::makeFourCC("TOC2"))
    ok = readVersion2(in);
  else
    throw std::runtime_error("unknown FourCC code in stream");
  if (!ok && m_itemBudget == 0 && m_itemLimit > 0)
    throw std::runtime_error("more than " + std::to_string(m_itemLimit) +
                             " templates, fields, groups and entries");
  if (!ok)
    throw std::runtime_error("error reading from stream");
}

bool TocFile::readTemplates(std::istream& in) {
  m_templates.clear();
  std::uint32_t count = 0;
  if (!binarystream::read(in, count) || !mayHold(in, count, kMinTemplateBytes) ||
      !takeItems(in, m_itemBudget, count))
    return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t index = 0;
    ShapeTemplate shapeTemplate;
    binarystream::read(in, index);
    if (!shapeTemplate.fromBinary(in, m_itemBudget))
      return false;
    m_templates[index] = std::move(shapeTemplate);
  }
  return static_cast<bool>(in);
}

bool TocFile::readVersion1(std::istream& in) {
  try {
    binarystream::read(in, m_headerWord);
    binarystream::read(in, m_spatialReference);
    if (!in || !readTemplates(in))
      return false;
    GroupEntry root;
    root.fromBinary(in, m_itemBudget);
    m_groups[std::string()] = std::move(root);
  } catch (const std::exception&) {
    return false;
  }
  return !in.fail() && !in.bad();
}

bool TocFile::readVersion2(std::istream& in) {
  try {
    binarystream::read(in, m_headerWord);
    binarystream::read(in, m_spatialReference);
    if (!in || !readTemplates(in))
      return false;
    m_groups.clear();
    std::uint32_t count = 0;
    if (!binarystream::read(in, count) || !mayHold(in, count, 4 + kMinGroupBytes) ||
        !takeItems(in, m_itemBudget, count))
      return false;
    for (std::uint32_t i = 0; i < count && in; ++i) {
      std::string key;
      if (!binarystream::read(in, key))
        break;
      GroupEntry group;
      group.fromBinary(in, m_itemBudget);
      m_groups[key] = std::move(group);
    }
  } catch (const std::exception&) {
    return false;
  }
  return !in.fail() && !in.bad();
}

std::uint32_t TocFile::getChecksumForShape(std::uint32_t id) const {
  if (m_groups.empty()) {
    LOG_ERROR("TOC contains no data!");
    return 0;
  }
  return m_groups.begin()->second.findShapeById(id).checksum;
}

GroupEntry& TocFile::getRootGroup(const std::string& key) { return m_groups[key]; }

} // namespace shptoc
