#pragma once
// The shapes of a TOC as shape objects, without any shapefile on disk: per
// template one in-memory OGR data source with one layer "MyLayer" whose
// fields come from the template, made on first use; one feature and object
// per shape entry; data records decoded into the objects as they arrive.

#include "engine/shapes/shptoc/TocFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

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
  shp::SHPObject* getObject(std::uint32_t id) const;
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
};

} // namespace shptoc
