#pragma once
// The shapes of a TOC as shape objects, without any shapefile on disk: per
// template one in-memory OGR data source with one layer "MyLayer" whose
// fields come from the template, made on first use; one feature and object
// per shape entry; data records decoded into the objects as they arrive.
//
// A table of contents of millions of entries names many more shapes than
// ever get a record: an entry is declared with a small note (its entry in
// the table and its group path), and its object, with its OGR feature, is
// made when someone first asks for it (its record arrives, a query names
// it). Objects are made under the shape database's lock, which every caller
// holds.

#include "engine/shapes/shp/SHPDeclaredFields.h"
#include "engine/shapes/shptoc/FlatIdTable.h"
#include "engine/shapes/shptoc/TocFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class OGRLayer;

namespace shp {
class SHPObject;
class SHPShapefile;
class SHPShapefileRenderer;
} // namespace shp

namespace shptoc {

class TocShapefile {
public:
  TocShapefile() = default;
  TocShapefile(const TocShapefile&) = delete;
  TocShapefile& operator=(const TocShapefile&) = delete;
  virtual ~TocShapefile();

  void setSpatialReference(const std::string& srs) { m_spatialReference = srs; }
  void setShapeTemplates(const TocFile::Templates& templates) { m_templates = templates; }
  // Not owned; needed before the first object is made.
  void setShapefileRenderer(shp::SHPShapefileRenderer* renderer) { m_pShapefileRenderer = renderer; }

  // A new object in the shapefile of the entry's template. Throws when that
  // shapefile cannot be made; records nothing then, nor when the factory
  // makes no object (null result).
  shp::SHPObject* createObject(const ShapeEntry& entry);
  // The table the declared entries point into; it must not change while
  // they are declared. Kept alive here.
  void setDeclaredEntries(std::shared_ptr<const TocFile> toc) { m_declaredEntries = std::move(toc); }
  // Notes the entry (in the table set above, or one that outlives this) for
  // an object made on first use, with its name and group path. The
  // template's shapefile is made now: throws as createObject does. The
  // latest declaration of an id counts; for an id whose object exists the
  // object takes the name and path at once.
  void declareObject(const ShapeEntry& entry, const std::vector<std::string>& path);
  // The shape's object, made now when it was declared only; null for an id
  // neither made nor declared, or one whose object could not be made.
  shp::SHPObject* getObject(std::uint32_t id);
  // The object when it is made; never makes one.
  shp::SHPObject* findObject(std::uint32_t id) const;
  // What the object of an id declared and not made yet would hold if it
  // were made now, without making it; empty for any other id. Valid until
  // the id is declared again or made, or this is cleared. from, when
  // given, is set to the shapefile the fields are read from.
  std::optional<shp::SHPDeclaredFields> declaredFields(std::uint32_t id,
                                                       const shp::SHPShapefile** from = nullptr) const;
  // Made or declared.
  bool knows(std::uint32_t id) const;
  // Declared and not made yet.
  std::size_t declaredCount() const { return m_declared.size(); }
  // A new walk of the table declares its places afresh: the last walk's
  // declarations and group paths go, or each walk (each language change)
  // added a copy of every group's path.
  void forgetDeclarations();
  // Up to this many declarations are coming: the table of them is made at
  // its size when it first grows.
  void expectDeclarations(std::size_t count) { m_declared.expect(m_declared.size() + count); }
  // The group paths the declarations point at.
  std::size_t declaredPathCount() const { return m_paths.size(); }
  // Throws "invalid shape id: <id>" for an id without an object, and
  // whatever the record decoder throws.
  void addShapeData(std::uint32_t id, shp::SHPObject* object, const std::string& record);

  const ShapeTemplate& getShapeTemplate(std::uint32_t index) const;
  std::shared_ptr<shp::SHPShapefile> getShapefile(std::uint32_t index);
  std::shared_ptr<shp::SHPShapefile> createShapefile(std::uint32_t index);
  void initializeFields(std::uint32_t index, OGRLayer* layer);
  void clear();

  const std::string& getSpatialReference() const { return m_spatialReference; }
  const std::map<std::uint32_t, std::shared_ptr<shp::SHPShapefile>>& getShapefiles() const { return m_shapefiles; }
  const std::unordered_map<std::uint32_t, std::uint32_t>& getShapeTemplateIndices() const { return m_shapeTemplates; }

private:
  std::string m_spatialReference;
  std::map<std::uint32_t, std::shared_ptr<shp::SHPShapefile>> m_shapefiles;
  // Looked up for every record: hashed, not ordered.
  std::unordered_map<std::uint32_t, std::uint32_t> m_shapeTemplates;
  TocFile::Templates m_templates;
  shp::SHPShapefileRenderer* m_pShapefileRenderer = nullptr;
  // By identifier in pages of consecutive identifiers, null where none:
  // a scan of the shapes asks for each in turn, and a hash node per shape
  // cost a wait for memory at every step. Identifiers run densely within a
  // collection, so pages are mostly full.
  static constexpr std::uint32_t kPageBits = 8;
  // An identifier's place within its page.
  static constexpr std::uint32_t kPageMask = (1u << kPageBits) - 1;
  using ObjectPage = std::array<shp::SHPObject*, std::size_t(1) << kPageBits>;
  std::unordered_map<std::uint32_t, std::unique_ptr<ObjectPage>> m_objectPages;

  // Entries declared and not made yet: where the entry lies in the table
  // and which of m_paths it was filed under. Sixteen bytes each in one
  // flat table: there is one for nearly every entry of a long table.
  struct Declared {
    const ShapeEntry* entry = nullptr;
    std::uint32_t id = 0;
    std::uint32_t path = 0;
    bool isFree() const { return entry == nullptr; }
  };
  FlatIdTable<Declared> m_declared;
  // The group paths of the declarations, each kept once while the entries
  // of one group come in a row.
  std::vector<std::vector<std::string>> m_paths;
  std::shared_ptr<const TocFile> m_declaredEntries;
  // With the object's name and path, from its declaration.
  shp::SHPObject* make(std::uint32_t id, const Declared& declared);
  void keep(std::uint32_t id, std::uint32_t templateIndex, shp::SHPObject* object);
};

} // namespace shptoc
