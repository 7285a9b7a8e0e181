#pragma once
// The table of contents of a shape collection: every shape's name, id,
// template and record checksum, filed in a tree of named groups, plus the
// attribute templates and the spatial reference of all geometries. The
// geometry and attributes of a shape live in its data record, which
// ShapeTemplate::restoreFeatureData decodes.
//
// File layout (little-endian, strings as u32 length and bytes):
//   FourCC "TOC1" or "TOC2", header word, spatial reference,
//   template count and (index, template record) pairs,
//   TOC1: one group record (the root, under the empty key);
//   TOC2: group count and (key, group record) pairs.
// Template record: field count, (name, type, width, precision) each, then
// the geometry type. Group record: entry count, (name, id, template,
// checksum) each, then sub-group count and (name, group record) pairs.

#include "engine/foundation/callback/Callback.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

class OGRFeature;
class OGRFieldDefn;

namespace shp {
class SHPFieldIndex;
} // namespace shp

namespace shptoc {

struct ShapeEntry {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t templateIndex = 0;
  // CRC-32 of the shape's data record.
  std::uint32_t checksum = 0;

  std::istream& fromBinary(std::istream& in);
  bool operator==(const ShapeEntry& o) const {
    return name == o.name && id == o.id && templateIndex == o.templateIndex && checksum == o.checksum;
  }
};

class GroupEntry {
public:
  using Path = std::vector<std::string>;
  using EnumCallback = Callback2<const Path&, const ShapeEntry&>;
  using EnumFunction = std::function<void(const Path&, const ShapeEntry&)>;

  // Nesting deeper than this is refused when reading: the walks over the
  // tree recurse, and a hostile file must not exhaust the stack.
  static constexpr unsigned kMaxDepth = 256;

  GroupEntry() = default;
  GroupEntry(const GroupEntry& other);
  GroupEntry& operator=(const GroupEntry& other);
  // A group read is moved into its parent, never copied with its tree.
  GroupEntry(GroupEntry&&) = default;
  GroupEntry& operator=(GroupEntry&&) = default;
  ~GroupEntry() = default;

  // Reads a group record in place of the current contents; leaves the
  // stream failed when the record is cut short or nested too deeply.
  std::istream& fromBinary(std::istream& in);
  // The same, each entry and sub-group taken from the budget; leaves the
  // stream failed when the budget runs out.
  std::istream& fromBinary(std::istream& in, std::uint64_t& itemBudget);

  // Calls back with (path below this group, entry) for every entry: first
  // this group's own, then each sub-group's in ascending name order. The
  // first kTracedGroups sub-groups entered are named in the log, the rest
  // counted in one line at the end.
  static constexpr std::size_t kTracedGroups = 1000;
  void enumShapes(EnumCallback::BaseFunctor& callback) const;
  void enumShapes(const EnumFunction& callback) const;

  // Entries of this group and every sub-group.
  std::size_t countShapes() const;

  // The first entry with the id, searching this group's list before the
  // sub-groups. The first form throws std::runtime_error when none has it.
  ShapeEntry findShapeById(std::uint32_t id) const;
  bool findShapeById(std::uint32_t id, ShapeEntry& entry) const;

  std::vector<ShapeEntry>& entries() { return m_entries; }
  const std::vector<ShapeEntry>& entries() const { return m_entries; }
  // Made on first use.
  std::map<std::string, GroupEntry>& subGroups();
  const std::map<std::string, GroupEntry>& subGroups() const;

private:
  std::istream& fromBinary(std::istream& in, unsigned depth, std::uint64_t& itemBudget);
  void enumShapes(Path& path, const EnumFunction& callback, std::size_t& groups) const;
  const ShapeEntry* find(std::uint32_t id) const;

  std::vector<ShapeEntry> m_entries;
  // Null while the group has none: a table of a group per place has a
  // million groups without sub-groups, and an empty map costs 48 bytes.
  std::unique_ptr<std::map<std::string, GroupEntry>> m_subGroups;
};

class ShapeTemplate {
public:
  // OGR field type numbers a record can carry.
  enum FieldType : std::int32_t { Integer = 0, Real = 2, String = 4 };

  struct FieldDef {
    std::int32_t type = 0;
    std::int32_t width = 0;
    std::int32_t precision = 0;
    bool operator==(const FieldDef& o) const {
      return type == o.type && width == o.width && precision == o.precision;
    }
  };

  ShapeTemplate() = default;
  ShapeTemplate(const ShapeTemplate&) = default;
  ShapeTemplate& operator=(const ShapeTemplate&) = default;
  ShapeTemplate(ShapeTemplate&&) = default;
  ShapeTemplate& operator=(ShapeTemplate&&) = default;
  virtual ~ShapeTemplate() = default;

  std::istream& fromBinary(std::istream& in);
  // The same, each field taken from the budget.
  std::istream& fromBinary(std::istream& in, std::uint64_t& itemBudget);

  // One OGR field definition per field, in name order; a negative width
  // becomes 0, and a type number OGR does not know a string field.
  std::vector<std::shared_ptr<OGRFieldDefn>> getFieldDefs() const;

  // Decodes a data record: the field values in name order (i32, f64 or
  // string by type), then the geometry's WKB length and bytes, imported into
  // the feature's existing geometry. Throws std::runtime_error for a field
  // type it cannot decode, for geometry bytes without a geometry object, and
  // for a record shorter than the template asks for.
  // fields, when given, finds the feature's fields by name.
  void restoreFeatureData(OGRFeature* feature, const std::string& record,
                          const shp::SHPFieldIndex* fields = nullptr) const;

  std::map<std::string, FieldDef>& fieldDefs() { return m_fieldDefs; }
  const std::map<std::string, FieldDef>& fieldDefs() const { return m_fieldDefs; }
  std::uint32_t getGeometryType() const { return m_geometryType; }
  void setGeometryType(std::uint32_t type) { m_geometryType = type; }

private:
  std::map<std::string, FieldDef> m_fieldDefs;
  std::uint32_t m_geometryType = 0;
};

class TocFile {
public:
  using Groups = std::map<std::string, GroupEntry>;
  using Templates = std::map<std::uint32_t, ShapeTemplate>;

  TocFile() = default;
  TocFile(const TocFile&) = default;
  TocFile& operator=(const TocFile&) = default;
  TocFile(TocFile&&) = default;
  TocFile& operator=(TocFile&&) = default;
  virtual ~TocFile() = default;

  // Clears, then reads the file. Throws std::runtime_error "cannot open file
  // '<path>' for reading", or "File: '<path>', error: '<reason>'".
  void read(const std::string& path);
  // Reads one TOC from the stream's position without clearing first. Throws
  // "unknown FourCC code in stream", "error reading from stream", or, past
  // the item limit, "more than <limit> templates, fields, groups and
  // entries".
  void read(std::istream& in);
  // The most templates, fields, groups and entries one read takes, so that
  // a small hostile file cannot make a huge tree; none by default.
  void setItemLimit(std::uint64_t items) { m_itemLimit = items; }
  bool readVersion1(std::istream& in);
  bool readVersion2(std::istream& in);

  void clear();

  std::string getSpatialReference() const { return m_spatialReference; }
  const Templates& getShapeTemplates() const { return m_templates; }
  // The checksum of the shape in the first group (smallest key); logs "TOC
  // contains no data!" and answers 0 when there is no group, throws when
  // the first group's tree lacks the id.
  std::uint32_t getChecksumForShape(std::uint32_t id) const;
  // The group under the key, inserted empty when there is none.
  GroupEntry& getRootGroup(const std::string& key);

  std::uint32_t getHeaderWord() const { return m_headerWord; }
  const Groups& getGroups() const { return m_groups; }
  // For writers and tests that build a TOC in memory.
  void setHeaderWord(std::uint32_t word) { m_headerWord = word; }
  void setSpatialReference(const std::string& srs) { m_spatialReference = srs; }
  Templates& shapeTemplates() { return m_templates; }

private:
  bool readTemplates(std::istream& in);

  std::uint64_t m_itemLimit = UINT64_MAX;
  std::uint64_t m_itemBudget = UINT64_MAX;
  std::uint32_t m_headerWord = 0;
  Groups m_groups;
  std::string m_spatialReference;
  Templates m_templates;
};

} // namespace shptoc
