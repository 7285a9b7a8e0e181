/*
 * Turns the templates of a table of contents into in-memory OGR layers, one shapefile per template
 * index, and makes the shapes' objects in them. An object is made at once by createObject(), or
 * noted by declareObject() and made when getObject() first asks for it; either way keep() files it
 * under its id. addShapeData() then fills it from its data record. Templates, spatial reference
 * and renderer must be in place before the first layer is built.
 */
#include "engine/shapes/shptoc/TocShapefile.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/geodata/geo/ProjectionText.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <stdexcept>

namespace shptoc {

namespace {

const char* const kMemoryDriver = "Memory";

} // namespace

TocShapefile::~TocShapefile() { clear(); }

shp::SHPObject* TocShapefile::createObject(const ShapeEntry& entry) {
  // Found without a copy of its shared pointer: every entry of a load
  // passes here, and the copy's two atomic counts cost more than the find.
  const auto made = m_shapefiles.find(entry.templateIndex);
  shp::SHPShapefile* shapefile =
      made != m_shapefiles.end() ? made->second.get() : getShapefile(entry.templateIndex).get();
  shp::SHPObject* object = shp::SHPObjectFactory::createObject(shapefile);
  // A null object gets no record: addShapeData could only fail on it.
  if (!object)
    return nullptr;
  keep(entry.id, entry.templateIndex, object);
  return object;
}

// The high bits of an id pick the page and the low bits the slot. A new page is filled with null
// so that findObject() reads its unused slots as ids without an object.
void TocShapefile::keep(std::uint32_t id, std::uint32_t templateIndex, shp::SHPObject* object) {
  m_shapeTemplates[id] = templateIndex;
  std::unique_ptr<ObjectPage>& page = m_objectPages[id >> kPageBits];
  if (!page) {
    page = std::make_unique<ObjectPage>();
    page->fill(nullptr);
  }
  (*page)[id & kPageMask] = object;
}

// Builds the layer now, since make() and declaredFields() only look it up. An id that already has
// an object is not declared again: the object takes the new name and groups and stays in its
// layer.
void TocShapefile::declareObject(const ShapeEntry& entry, const std::vector<std::string>& path) {
  if (m_shapefiles.find(entry.templateIndex) == m_shapefiles.end())
    getShapefile(entry.templateIndex);
  if (shp::SHPObject* object = findObject(entry.id)) {
    if (shp::SHPObjectDataPort* port = object->getDataPort()) {
      port->setName(entry.name);
      port->setGroups(path);
    }
    return;
  }
  // Only the last path is compared: paths A, A, B store two paths with indices 0, 0, 1, and a
  // later A would be stored again as 2.
  if (m_paths.empty() || m_paths.back() != path)
    m_paths.push_back(path);
  Declared& declared = m_declared.insert(entry.id);
  // Only the address is kept, so the caller's entry must stay alive and in place until the object
  // is made or the declaration dropped.
  declared.entry = &entry;
  declared.path = static_cast<std::uint32_t>(m_paths.size() - 1);
}

void TocShapefile::forgetDeclarations() {
  m_declared.clear();
  // The swap gives the memory back, which clear() on a vector need not do. Paths and declarations
  // go together, as the declarations hold indices into the paths.
  std::vector<std::vector<std::string>>().swap(m_paths);
}

shp::SHPObject* TocShapefile::make(std::uint32_t id, const Declared& declared) {
  const ShapeEntry& entry = *declared.entry;
  const auto made = m_shapefiles.find(entry.templateIndex);
  if (made == m_shapefiles.end())
    return nullptr;
  shp::SHPObject* object = shp::SHPObjectFactory::createObject(made->second.get());
  if (!object)
    return nullptr;
  keep(id, entry.templateIndex, object);
  if (shp::SHPObjectDataPort* port = object->getDataPort()) {
    port->setName(entry.name);
    port->setGroups(m_paths[declared.path]);
  }
  return object;
}

// Null means that the id was neither made nor declared, or that making its object failed.
shp::SHPObject* TocShapefile::getObject(std::uint32_t id) {
  if (shp::SHPObject* object = findObject(id))
    return object;
  const Declared* declared = m_declared.find(id);
  if (!declared)
    return nullptr;
  // Copied first, because the pointer leads into the table that the erase changes.
  const Declared note = *declared;
  // Tried once: an object the factory cannot make stays unmade, as when it
  // was made with its entry.
  m_declared.erase(id);
  return make(id, note);
}

shp::SHPObject* TocShapefile::findObject(std::uint32_t id) const {
  const auto it = m_objectPages.find(id >> kPageBits);
  return it == m_objectPages.end() ? nullptr : (*it->second)[id & kPageMask];
}

// Answers for a shape that is declared but not yet made, without making it; once the object exists
// the answer is empty. The from pointer is written only along with a result.
std::optional<shp::SHPDeclaredFields> TocShapefile::declaredFields(std::uint32_t id,
                                                                   const shp::SHPShapefile** from) const {
  const Declared* declared = m_declared.find(id);
  if (!declared || findObject(id))
    return std::nullopt;
  const ShapeEntry& entry = *declared->entry;
  // Where make() would make nothing, there is nothing to read either.
  const auto made = m_shapefiles.find(entry.templateIndex);
  if (made == m_shapefiles.end() || !made->second->getLayer())
    return std::nullopt;
  if (from)
    *from = made->second.get();
  return shp::SHPDeclaredFields(*made->second, entry.name, m_paths[declared->path]);
}

bool TocShapefile::knows(std::uint32_t id) const { return findObject(id) || m_declared.find(id) != nullptr; }

// The id picks the template and the object receives the values. A shape that is only declared has
// no template noted yet, so getObject() must come first.
void TocShapefile::addShapeData(std::uint32_t id, shp::SHPObject* object, const std::string& record) {
  const auto it = m_shapeTemplates.find(id);
  if (it == m_shapeTemplates.end() || !object)
    throw std::runtime_error("invalid shape id: " + std::to_string(id));
  auto* port = dynamic_cast<shp::SHPObjectPersistentDataPort*>(object->getDataPort());
  if (!port)
    throw std::runtime_error("invalid shape id: " + std::to_string(id));
  const shp::SHPShapefile* shapefile = port->getShapefile();
  getShapeTemplate(it->second).restoreFeatureData(port->m_pFeature, record,
                                                  shapefile ? &shapefile->fieldIndex() : nullptr);
}

const ShapeTemplate& TocShapefile::getShapeTemplate(std::uint32_t index) const {
  const auto it = m_templates.find(index);
  if (it == m_templates.end())
    throw std::runtime_error("invalid shape template index");
  return it->second;
}

std::shared_ptr<shp::SHPShapefile> TocShapefile::getShapefile(std::uint32_t index) {
  const auto it = m_shapefiles.find(index);
  if (it != m_shapefiles.end())
    return it->second;
  // A throw here leaves nothing stored, so a later call tries again.
  std::shared_ptr<shp::SHPShapefile> shapefile = createShapefile(index);
  m_shapefiles[index] = shapefile;
  return shapefile;
}

void TocShapefile::initializeFields(std::uint32_t index, OGRLayer* layer) {
  // TRUE lets the driver adjust a definition it cannot take exactly.
  for (const auto& definition : getShapeTemplate(index).getFieldDefs())
    layer->CreateField(definition.get(), TRUE);
}

std::shared_ptr<shp::SHPShapefile> TocShapefile::createShapefile(std::uint32_t index) {
  // Unknown templates fail before any OGR object is made.
  const ShapeTemplate& shapeTemplate = getShapeTemplate(index);
  GDALDataset* dataSource = nullptr;
  OGRLayer* layer = nullptr;
  try {
    OgrLock lock;
    OGRDriverResource::RegisterAll();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(kMemoryDriver);
    if (!driver)
      throw std::runtime_error(std::string("invalid OGR driver: ") + kMemoryDriver);
    dataSource = driver->Create("", 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataSource)
      throw std::runtime_error("error creating the memory data source");
    // An import error is not fatal: the layer gets what the import made. A
    // malformed text is not imported at all: PROJ can take seconds over one.
    OGRSpatialReference srs;
    const std::string problem = projection_text::proj4Problem(m_spatialReference);
    if (problem.empty())
      srs.importFromProj4(m_spatialReference.c_str());
    else
      LOG_ERROR("Projection text of the table of contents refused: " << problem);
    // Keeps x as longitude or easting and y as latitude or northing, whatever order the reference
    // system itself defines.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    layer = dataSource->CreateLayer("MyLayer", &srs,
                                    static_cast<OGRwkbGeometryType>(shapeTemplate.getGeometryType()), nullptr);
    if (!layer)
      throw std::runtime_error("unable to create OGR layer");
    initializeFields(index, layer);
    if (!m_pShapefileRenderer)
      throw std::runtime_error("m_pShapefileRenderer must be non-NULL");
  } catch (...) {
    // Until attach() takes it over, the data source belongs to this function; closing it frees the
    // layer too.
    if (dataSource)
      GDALClose(dataSource);
    throw;
  }
  auto shapefile = std::make_shared<shp::SHPRenderableShapefile>(m_pShapefileRenderer, false, true);
  if (!shapefile->attach(dataSource, layer, false))
    // The shapefile holds the data source now; its destruction closes it.
    throw std::runtime_error("attaching to shapefile object failed");
  return shapefile;
}

// Closes the shapefiles while the renderer is still set, then drops them. The renderer is reset as
// well, so createShapefile() throws until a new one is given.
void TocShapefile::clear() {
  if (m_pShapefileRenderer) {
    for (auto& entry : m_shapefiles)
      entry.second->close();
  }
  m_spatialReference.clear();
  m_shapefiles.clear();
  m_shapeTemplates.clear();
  // The objects went with their shapefiles.
  m_objectPages.clear();
  m_declared.clear();
  m_paths.clear();
  m_declaredEntries.reset();
  m_templates.clear();
  m_pShapefileRenderer = nullptr;
}

} // namespace shptoc
