/*
 * Answers questions about the shapes of a ShapeStore: their categories, classes, names,
 * attributes, colours, geometry and distances, and where a camera should fly to see one. Attribute
 * reads start with a catalogue lookup under the store's mutex; an existing object answers first,
 * otherwise the stored or declared fields are read through the tables of the shape's class. object
 * makes an object and notes it in the catalogue, while the scans read fields without leaving one
 * there. Distance and fly-to queries go through object and let GeographyAPI transform the points.
 * Methods call one another with the mutex held, so it has to be recursive.
 */
#include "engine/shapes/database/ShapeQueries.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/render/Camera.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeText.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <set>
#include <stdexcept>
#include <unordered_map>

// The store, source and configuration are kept by reference and must outlive this object.
// Geography and renderer may be null: without geography, distances are -1 and fly-to gives its
// failure result; without a renderer, geometry falls back to the built-in height scale.
ShapeQueries::ShapeQueries(ShapeStore& store, const ShapeObjectSource& source, ConfigurationAPI& configuration,
                           GeographyAPI* geography, ShapeRenderStageHost* renderer)
    : m_store(store), m_source(source), m_configuration(configuration), m_geography(geography),
      m_renderer(renderer) {}

// ---- categories ----

ShapeTreeEntry* ShapeQueries::categoryAt(const std::string& path) const {
  // Null for a path without an entry, which the callers test for. They hold the store's mutex
  // across this call and their use of the entry.
  return m_store.catalogue().tree().findEntry(splitShapeTreePath(path));
}

// An empty path means the root. An unknown path is an ordinary miss and logged as information,
// whereas a tree without a root is logged as an error; both give null, which the callers turn into
// an empty result.
const ShapeTreeEntry* ShapeQueries::listedCategory(const std::string& path) const {
  const ShapeTreeEntry* entry = m_store.catalogue().tree().getRoot();
  if (!path.empty()) {
    entry = categoryAt(path);
    if (!entry) {
      LOG_INFO(50, "Unknown shape category: " << path);
      return nullptr;
    }
  }
  if (!entry)
    LOG_ERROR("Failed condition: shapeGroup != 0");
  return entry;
}

ShapeQueries::StringList ShapeQueries::listShapeCategories(const std::string& path, bool recursive) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = listedCategory(path);
  return entry ? entry->listEntries(recursive) : StringList();
}

void ShapeQueries::visitShapeCategories(const std::string& path, bool recursive,
                                        const std::function<void(const std::string&)>& visit) const {
  // The visitor runs with the mutex held. It may call back into these queries on the same thread,
  // as the mutex is recursive, but other threads wait until the whole walk is done.
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  if (const ShapeTreeEntry* entry = listedCategory(path))
    entry->visitEntries(recursive, visit);
}

bool ShapeQueries::isRenderingSwitchable(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = categoryAt(path);
  return entry && entry->isRenderingSwitchable();
}

unsigned int ShapeQueries::getShapeRenderableCount(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = categoryAt(path);
  // An unknown path counts 0, the same as a category without renderables.
  return entry ? entry->getRenderableCount(true) : 0;
}

std::vector<ShapeRenderableID> ShapeQueries::getShapeRenderableIDs(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = categoryAt(path);
  return entry ? entry->getRenderableIDs(true) : std::vector<ShapeRenderableID>();
}

// The result tells whether the category was found, not whether its state changed: enabling one
// that is enabled already gives true again.
bool ShapeQueries::enableShapeRendering(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  ShapeTreeEntry* entry = categoryAt(path);
  if (!entry)
    return false;
  entry->enableRendering(true);
  return true;
}

bool ShapeQueries::disableShapeRendering(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  ShapeTreeEntry* entry = categoryAt(path);
  if (!entry)
    return false;
  entry->disableRendering(true);
  return true;
}

bool ShapeQueries::isRenderingEnabled(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = categoryAt(path);
  return entry && entry->isRenderingEnabled();
}

std::string ShapeQueries::getShapeCategoryIcon(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = categoryAt(path);
  return entry ? entry->getIconFilename() : std::string();
}

// ---- identifiers ----

ShapeQueries::ShapeId ShapeQueries::shapeOfRenderable(ShapeRenderableID renderableID) const {
  return m_store.catalogue().shapeOfRenderable(renderableID, shapedatabase::InvalidShapeId);
}

ShapeRenderableID ShapeQueries::renderableOfShape(ShapeId shapeID) const {
  return m_store.catalogue().renderableOf(shapeID);
}

// ---- search lists ----

ShapeQueries::StringList ShapeQueries::listSearchCategories() const {
  return m_store.vocabulary().searchCategories();
}

ShapeQueries::StringList ShapeQueries::listClassesInCategory(const std::string& category) const {
  return m_store.vocabulary().classesInCategory(category);
}

ShapeQueries::StringList ShapeQueries::listSearchableClassAttributes(const std::string& className) const {
  return m_store.vocabulary().searchableAttributes(className);
}

ShapeQueries::StringList ShapeQueries::listAttributeEnumerationValues(const std::string& className,
                                                                   const std::string& attribute) const {
  return m_store.vocabulary().enumerationValues(className, attribute);
}

ShapeQueries::StringList ShapeQueries::listSearchCategoriesContainingShape(ShapeId shapeID) const {
  // Goes through the class: shapes of one class get the same categories.
  return listSearchCategoriesContainingClass(classOf(shapeID));
}

ShapeDatabaseAPI::StringList
ShapeQueries::listSearchCategoriesContainingClass(const std::string& className) const {
  return m_store.vocabulary().categoriesOfClass(className);
}

// ---- classes and objects ----

std::string ShapeQueries::classOf(ShapeId shapeID) const { return m_store.classOf(shapeID); }

bool ShapeQueries::belongsToClass(ShapeId shapeID, const std::string& className) const {
  bool known = false;
  // Asked with an empty path for the sake of the known flag; the answer itself is dropped. A class
  // name nobody defined thus ends here, before the mutex is taken and the shape is looked up.
  m_store.vocabulary().pathBelongsToClass(std::string(), className, known);
  if (!known) {
    LOG_INFO(100, "Class " << className << " not known.");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const ShapeTreeEntry* entry = entryOf(shapeID);
  if (!entry) {
    LOG_ERROR("Failed condition: it != m_ShapeIDToShapeTreeEntry.end()");
    return false;
  }
  // Membership is decided by the path of the shape's tree entry, so no object has to be made and
  // no attribute read.
  return m_store.vocabulary().pathBelongsToClass(entry->getPath(), className, known);
}

// The tree is keyed by the low 32 bits of the identifier: 0x100000005 and 5 both look up entry 5.
// The lock taken here ends with the call, so a caller that uses the entry, such as belongsToClass,
// holds the mutex itself.
ShapeTreeEntry* ShapeQueries::entryOf(ShapeId shapeID) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  return m_store.catalogue().entryOf(static_cast<std::uint32_t>(shapeID));
}

namespace {

// What a place declared and not made yet reads as its object would: its
// declared fields through its class's mapping and prefixes, in the current
// language and encoding. Made for one read of a scan under the store's
// mutex, which keeps the fields it points at.
class DeclaredShapeObject : public ShapeObject {
public:
  DeclaredShapeObject(const shp::SHPDeclaredFields& fields, shapedatabase::ShapeId id, const ShapeObjectSource& source,
                      std::shared_ptr<AttributeNameMap> mapping, std::shared_ptr<AttributeNameMap> prefixes)
      : m_fields(fields), m_id(id), m_source(source), m_mapping(std::move(mapping)),
        m_prefixes(std::move(prefixes)) {}

  const shapedatabase::ShapeId& getID() const override { return m_id; }
  // Name and category are ordinary attributes here, so they pass through the class's mapping and
  // prefixes like the others.
  std::string getName() const override { return getAttributeValue("name"); }
  std::string getCategory() const override { return getAttributeValue("category"); }
  std::string getIconFilename() const override {
    // The icon comes from the category's tree entry, not from the declared fields, so a shape that
    // is filed nowhere has none and the call throws.
    const ShapeTreeEntry* entry = m_source.getShapeTreeEntry(m_id);
    if (!entry)
      throw std::runtime_error("Internal database error.");
    return m_source.resolveIconPath(entry->getIconFilename());
  }
  std::vector<std::string> listAttributes() const override {
    // The set sorts the names and merges duplicates: two fields that map to the same lower-case
    // name are listed once.
    std::set<std::string> names;
    for (const std::string& field : m_fields.listFields())
      names.insert(shapetext::lower(ShapeLibShapeObject::attributeNameFor(field, m_mapping.get())));
    return std::vector<std::string>(names.begin(), names.end());
  }
  bool hasAttribute(const std::string& name) const override {
    return ShapeLibShapeObject::hasStoredAttribute(m_fields, m_mapping.get(), name, m_source.getCurrentLanguageID());
  }
  std::string getAttributeValue(const std::string& name) const override {
    return ShapeLibShapeObject::readAttributeValue(m_fields, m_mapping.get(), m_prefixes.get(), name,
                                                   m_source.getCurrentLanguageID(), m_source.isShapeTOCUTF8Encoded());
  }

private:
  const shp::SHPDeclaredFields m_fields;
  const shapedatabase::ShapeId m_id;
  const ShapeObjectSource& m_source;
  const std::shared_ptr<AttributeNameMap> m_mapping;
  const std::shared_ptr<AttributeNameMap> m_prefixes;
};

} // namespace

// Gives an object for one read of a scan, from the cheapest source at hand: the object that exists
// already, a view of the declared fields, or a temporary object over the stored record. The last
// two are not noted in the catalogue, so scanning many shapes does not fill it. Throws when the
// lookup finds none of the three.
std::shared_ptr<ShapeObject> ShapeQueries::scannedObject(ShapeId shapeID) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const auto low = static_cast<std::uint32_t>(shapeID);
  ShapeCatalogue::ObjectLookup found = m_store.catalogue().lookUpObject(low, shapeID, false);
  // A member of a local is not moved from implicitly on return; std::move spares the change to the
  // reference count.
  if (found.object)
    return std::move(found.object);
  if (found.declared) {
    std::shared_ptr<AttributeNameMap> mapping, prefixes;
    // The lookup's class name is used when it has one; classOf is the fallback.
    m_store.vocabulary().objectTables(found.classKnown ? found.className : classOf(shapeID), mapping, prefixes);
    return std::make_shared<DeclaredShapeObject>(*found.declared, shapeID, m_source, std::move(mapping),
                                                 std::move(prefixes));
  }
  if (!found.shape)
    throw std::runtime_error("Invalid shape index: " + std::to_string(shapeID));
  // Nobody notes it, so it may share one block with its count.
  auto object = std::make_shared<ShapeLibShapeObject>(found.shape->getDataPort(), shapeID, &m_source);
  prepareObject(*object, found.classKnown ? found.className : classOf(shapeID));
  return object;
}

// Gives the shape's shared object, making it on first need. In contrast to scannedObject, a new
// one is noted in the catalogue, where a later lookup can find it while somebody still holds it.
// An unknown identifier throws; null is not returned for it.
std::shared_ptr<ShapeLibShapeObject> ShapeQueries::object(ShapeId shapeID) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const auto low = static_cast<std::uint32_t>(shapeID);
  // The collection is selected as ShapeCatalogue::select selects it.
  ShapeCatalogue::ObjectLookup found = m_store.catalogue().lookUpObject(low, shapeID);
  if (found.object)
    return std::move(found.object);
  shp::SHPObject* shape = found.shape;
  if (!shape)
    throw std::runtime_error("Invalid shape index: " + std::to_string(shapeID));
  // Not made_shared: the catalogue's weak note would keep the whole
  // object's memory, not only the count block, until it is swept.
  std::shared_ptr<ShapeLibShapeObject> object(new ShapeLibShapeObject(shape->getDataPort(), shapeID, &m_source));
  prepareObject(*object, found.classKnown ? found.className : classOf(shapeID));
  // Noted after its tables are set: if preparing it throws, the catalogue is not left with a
  // half-prepared object.
  m_store.catalogue().noteObject(shapeID, object);
  return object;
}

// An existing object is asked first, as in label and attributes; otherwise the field is read
// directly. Unlike those two, this throws for an unknown shape, since an empty string could be a
// real name.
std::string ShapeQueries::name(ShapeId shapeID) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const auto low = static_cast<std::uint32_t>(shapeID);
  // A declared place is read without making its object.
  ShapeCatalogue::ObjectLookup found = m_store.catalogue().lookUpObject(low, shapeID, false);
  if (found.object)
    return found.object->getName();
  if (!hasStoredFields(found))
    throw std::runtime_error("Invalid shape index: " + std::to_string(shapeID));
  return storedReader(found.classKnown ? found.className : classOf(shapeID)).read(found, "name");
}

// False for the invalid identifier and for a shape without an object or stored fields; the label
// is then left untouched.
bool ShapeQueries::label(ShapeId shapeID, ShapeLabel& label) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  if (shapeID == shapedatabase::InvalidShapeId)
    return false;
  const auto low = static_cast<std::uint32_t>(shapeID);
  // A declared place is read without making its object.
  ShapeCatalogue::ObjectLookup found = m_store.catalogue().lookUpObject(low, shapeID, false);
  if (found.object) {
    // It may have values of its own.
    label.name = found.object->getName();
    label.category = found.object->getCategory();
    label.className = classOf(shapeID);
    return true;
  }
  if (!hasStoredFields(found))
    return false;
  label.className = found.classKnown ? found.className : classOf(shapeID);
  // One reader serves both fields, so the class's tables, the language and the encoding are
  // fetched once and agree.
  const StoredReader reader = storedReader(label.className);
  label.name = reader.read(found, "name");
  label.category = reader.read(found, "category");
  return true;
}

// Fills one value per name, in the order of the names. When the shape has neither an object nor
// stored fields the result is false and the values keep their former content.
bool ShapeQueries::attributes(ShapeId shapeID, const StringList& names, std::vector<ShapeAttribute>& values) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  if (shapeID == shapedatabase::InvalidShapeId)
    return false;
  const auto low = static_cast<std::uint32_t>(shapeID);
  ShapeCatalogue::ObjectLookup found = m_store.catalogue().lookUpObject(low, shapeID, false);
  if (found.object) {
    // Its values of its own answer first.
    readObjectAttributes(*found.object, names, values);
    return true;
  }
  if (!hasStoredFields(found))
    return false;
  const StoredReader reader = storedReader(found.classKnown ? found.className : classOf(shapeID));
  values.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Presence is asked for apart from the value, because an empty value alone does not tell a
    // missing attribute from an empty one.
    values[i].present = reader.has(found, names[i]);
    values[i].value = reader.read(found, names[i]);
  }
  return true;
}

// Visits the shapes in the order given and passes over invalid and unknown identifiers without a
// call, so a visitor must go by the identifier it gets and not count calls. It runs with the mutex
// held, and the values it receives live in one buffer that the next shape overwrites: what it
// wants to keep it has to copy.
void ShapeQueries::attributesOfShapes(const std::vector<ShapeId>& shapeIDs, const StringList& names,
                                      const ShapeDatabaseAPI::ShapeAttributesVisitor& visit) const {
  // A class's tables and each attribute's field, mapped once.
  struct ClassReader {
    StoredReader reader;
    // Both lists run parallel to the requested names: the plain field and its variant for the
    // current language.
    std::vector<std::string> fields, localized;
    // Where a declared place of one shapefile has each field, and whether
    // it has it: the same for every place of the shapefile, and a scan of
    // a long table reads millions of them.
    const shp::SHPShapefile* declaredShapefile = nullptr;
    // These two run parallel to the requested names as well and are valid for declaredShapefile
    // alone.
    std::vector<char> declaredPresent;
    std::vector<int> declaredIndex;
  };
  // Others wait at most one run for the lock.
  constexpr std::size_t run = 4096;
  std::vector<ShapeAttribute> values(names.size());
  for (std::size_t begin = 0; begin < shapeIDs.size(); begin += run) {
    // The last run is cut to what is left: 10000 shapes are read as 0 to 4095, 4096 to 8191 and
    // 8192 to 9999. The lock is released between runs.
    const std::size_t end = std::min(shapeIDs.size(), begin + run);
    std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
    // Taken again per run: the language or the mapping may change between.
    std::unordered_map<std::string, ClassReader> readers;
    // Shapes filed under one entry share its class and mostly come in a
    // row: the last entry's class is kept. A table of hundreds of entries
    // per run missed for every place that has an entry of its own, the
    // common case, and cost more than classing the place.
    const ShapeTreeEntry* lastEntry = nullptr;
    std::string lastEntryClass;
    for (std::size_t i = begin; i < end; ++i) {
      const ShapeId id = shapeIDs[i];
      if (id == shapedatabase::InvalidShapeId)
        continue;
      const auto low = static_cast<std::uint32_t>(id);
      ShapeCatalogue::ObjectLookup found = m_store.catalogue().lookUpObject(low, id, false);
      if (found.object) {
        // Its values of its own answer first.
        readObjectAttributes(*found.object, names, values);
        visit(id, classOf(id), values);
        // Brings the buffer back to one slot per name, since the branch for stored fields below
        // writes to it by index.
        values.resize(names.size());
        continue;
      }
      if (!hasStoredFields(found))
        continue;
      if (!found.classKnown) {
        const ShapeTreeEntry* entry = found.entry;
        if (!entry) {
          found.className = classOf(id);
        } else {
          // Comparing pointers is enough because the mutex is held for the whole run and lastEntry
          // starts anew with the next. Shapes under entries A, A, B, A ask the vocabulary three
          // times: for the first A, for B and for the A after it.
          if (entry != lastEntry) {
            lastEntryClass = m_store.vocabulary().classOfPath(entry->getPath());
            lastEntry = entry;
          }
          found.className = lastEntryClass;
          m_store.catalogue().keepClassName(id, found.className);
        }
      }
      // The first shape of a class in a run makes its reader, and the later ones reuse it: 4096
      // shapes of two classes fetch the tables and map the field names twice.
      auto classReader = readers.find(found.className);
      if (classReader == readers.end()) {
        ClassReader made;
        made.reader = storedReader(found.className);
        for (const std::string& name : names) {
          made.fields.push_back(ShapeLibShapeObject::fieldNameFor(name, made.reader.mapping.get()));
          made.localized.push_back(ShapeLibShapeObject::localizedFieldName(made.fields.back(), made.reader.language));
        }
        classReader = readers.emplace(found.className, std::move(made)).first;
      }
      ClassReader& reader = classReader->second;
      shp::SHPObjectDataPort* port = found.shape ? found.shape->getDataPort() : nullptr;
      // Refills the positions when the place belongs to another shapefile than the one before it
      // in this class. Places from shapefiles A, A, B, A refill them at the first, third and
      // fourth. Without a known shapefile there is nothing to compare, so they are looked up for
      // that place each time.
      if (!port && (!found.declaredShapefile || reader.declaredShapefile != found.declaredShapefile)) {
        reader.declaredShapefile = found.declaredShapefile;
        reader.declaredPresent.assign(names.size(), 0);
        reader.declaredIndex.assign(names.size(), -1);
        for (std::size_t n = 0; n < names.size(); ++n) {
          // The localized field or the plain one is enough, the same rule as for a stored record
          // below.
          reader.declaredPresent[n] =
              found.declared->hasField(reader.localized[n]) || found.declared->hasField(reader.fields[n]);
          reader.declaredIndex[n] = found.declared->findLocalized(reader.fields[n], reader.reader.language);
        }
      }
      // One string is reused for the shape's attributes to spare allocations; this relies on both
      // read functions replacing its former content.
      std::string value;
      for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string& field = reader.fields[n];
        if (port) {
          values[n].present = port->hasAttribute(reader.localized[n]) || port->hasAttribute(field);
          ShapeLibShapeObject::readStored(*port, field, reader.reader.language, reader.reader.utf8, value);
        } else {
          values[n].present = reader.declaredPresent[n] != 0;
          ShapeLibShapeObject::readStoredAt(*found.declared, reader.declaredIndex[n], reader.reader.utf8, value);
        }
        // The prefix is chosen by the attribute name the caller asked for, not by the field it was
        // mapped to.
        values[n].value = ShapeLibShapeObject::prefixedBy(reader.reader.prefixes.get(), names[n], value);
      }
      visit(id, found.className, values);
    }
  }
}

// Collects what reading fields of one class takes: its mapping and prefixes, the language and the
// encoding. These are the values of this moment, so a reader is meant for use under the lock it
// was made under; attributesOfShapes makes new ones for each run.
ShapeQueries::StoredReader ShapeQueries::storedReader(const std::string& className) const {
  StoredReader reader;
  // The tables prepareObject gives an object of the class.
  m_store.vocabulary().objectTables(className, reader.mapping, reader.prefixes);
  reader.language = m_source.getCurrentLanguageID();
  reader.utf8 = m_source.isShapeTOCUTF8Encoded();
  return reader;
}

std::string ShapeQueries::StoredReader::read(shp::SHPObjectDataPort& port, const std::string& attribute) const {
  return ShapeLibShapeObject::readAttributeValue(port, mapping.get(), prefixes.get(), attribute, language, utf8);
}

std::string ShapeQueries::StoredReader::read(const shp::SHPDeclaredFields& fields,
                                             const std::string& attribute) const {
  return ShapeLibShapeObject::readAttributeValue(fields, mapping.get(), prefixes.get(), attribute, language, utf8);
}

std::string ShapeQueries::StoredReader::read(const ShapeCatalogue::ObjectLookup& found,
                                             const std::string& attribute) const {
  // The stored record goes before the declared fields. With neither, the value is empty.
  if (shp::SHPObjectDataPort* port = found.shape ? found.shape->getDataPort() : nullptr)
    return read(*port, attribute);
  return found.declared ? read(*found.declared, attribute) : std::string();
}

bool ShapeQueries::StoredReader::has(const ShapeCatalogue::ObjectLookup& found, const std::string& attribute) const {
  // Same precedence as in read, so that presence and value come from the same source.
  if (shp::SHPObjectDataPort* port = found.shape ? found.shape->getDataPort() : nullptr)
    return ShapeLibShapeObject::hasStoredAttribute(*port, mapping.get(), attribute, language);
  return found.declared && ShapeLibShapeObject::hasStoredAttribute(*found.declared, mapping.get(), attribute, language);
}

// Has to be true before a lookup without an object is read. attributesOfShapes depends on it: when
// there is no data port, it uses the declared fields without testing them again.
bool ShapeQueries::hasStoredFields(const ShapeCatalogue::ObjectLookup& found) {
  return (found.shape && found.shape->getDataPort()) || found.declared;
}

// A table the class does not have is not set, which leaves the object as it was constructed.
// storedReader and the declared view take their tables from the same vocabulary call, so the
// different ways of reading a shape agree.
void ShapeQueries::prepareObject(ShapeLibShapeObject& object, const std::string& className) const {
  std::shared_ptr<AttributeNameMap> mapping, prefixes;
  m_store.vocabulary().objectTables(className, mapping, prefixes);
  if (mapping)
    object.setAttributeMapping(std::move(mapping));
  if (prefixes)
    object.setAttributeValuePrefixes(std::move(prefixes));
}

// A shape counts as existing when the catalogue has an object for it or the shapefile of its
// collection knows its low 32 bits. No object is made for the answer.
bool ShapeQueries::shapeExists(ShapeId shapeID) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  if (shapeID == shapedatabase::InvalidShapeId)
    return false;
  const auto low = static_cast<std::uint32_t>(shapeID);
  const ShapeCatalogue::Collection collection = m_store.catalogue().select(low);
  return m_store.catalogue().object(shapeID) || (collection.shapefile && collection.shapefile->knows(low));
}

Vector4<float> ShapeQueries::shapeColor(ShapeId shapeID, bool highlight) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const std::shared_ptr<ShapeLibShapeObject> shape = object(shapeID);
  // Covers a shape without a data port, which gets the null colour. An unknown identifier does not
  // get this far, because object throws for it.
  CHECK_CONDITION_RETURN(shape && shape->getDataPort(), Vector4<float>::null);
  return shape->getDataPort()->getColor(highlight ? shp::SELECTION_HIGHLIGHT : shp::SELECTION_NORMAL);
}

// ---- geometry, distances and fly-to ----

namespace {

// Applied to the z of projected points before they are transformed: a z of 1500 becomes 150.
constexpr float kHeightScale = 0.1f;
constexpr unsigned kPointType = 1;
// OGR's code for a point with a height has the top bit set, which is why isPoint compares the
// types as unsigned numbers. A multi-point matches neither code and is handled by its list of
// points.
constexpr unsigned kPoint25DType = 0x80000001u;

bool isPoint(shp::SHPObjectGeometryPort* geometry) {
  const unsigned type = static_cast<unsigned>(geometry->getType());
  return type == kPointType || type == kPoint25DType;
}

std::vector<Vector3<float>> pointsOf(shp::SHPObjectGeometryPort* geometry, float zScale) {
  std::vector<Vector3<float>> points;
  const int count = geometry->getNumPoints();
  // A negative count must not reach reserve: converted to an unsigned size it would be huge and
  // make reserve throw. The loop then does nothing and the list stays empty.
  points.reserve(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) {
    Vector3<float> p = geometry->getPoint(i);
    p.z *= zScale;
    points.push_back(p);
  }
  return points;
}

// Gives an empty string when there is no layer, no reference system or no PROJ.4 form of it.
std::string proj4Of(OGRLayer* layer) {
  std::string text;
  const OGRSpatialReference* srs = layer ? layer->GetSpatialRef() : nullptr;
  char* proj4 = nullptr;
  if (srs && srs->exportToProj4(&proj4) == OGRERR_NONE && proj4)
    text = proj4;
  // The exported text belongs to the caller and is released with CPLFree after it has been copied.
  // The call stands outside the condition so that a failed export is covered too; a null pointer
  // does no harm.
  CPLFree(proj4);
  return text;
}

} // namespace

// The common checks of distance and flyToInformation: null, with a logged reason, when the shape
// has no geometry, no points or no layer. The reference system is written on success alone. An
// unknown identifier throws from object instead. Callers hold the store's mutex while they use the
// pointer.
shp::SHPObjectGeometryPort* ShapeQueries::geometryForDistance(ShapeId shapeID, std::string& srs) const {
  const std::shared_ptr<ShapeLibShapeObject> shape = object(shapeID);
  shp::SHPObjectGeometryPort* geometry = shape ? shape->getGeometryPort() : nullptr;
  if (!geometry) {
    LOG_ERROR("Failed condition: geometry != 0");
    return nullptr;
  }
  // Guarantees callers at least one point, so they may take point 0, and a search for bounds or
  // the least distance has something to start from.
  if (geometry->getNumPoints() < 1) {
    LOG_ERROR("ShapeObject has no geometry.");
    return nullptr;
  }
  if (!geometry->getParent() || !geometry->getParent()->getLayer()) {
    LOG_ERROR("Failed condition: geometry->getParent() && geometry->getParent()->getLayer()");
    return nullptr;
  }
  srs = proj4Of(geometry->getParent()->getLayer());
  return geometry;
}

// A point is approached at a configured distance; other shapes are approached from far enough to
// fit their extent into the view. Where the geometry, the geography or a transformation fails, the
// default-constructed result is returned.
FlyToInformation ShapeQueries::flyToInformation(ShapeId shapeID, const Camera& camera) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  const FlyToInformation failure;
  std::string srs;
  shp::SHPObjectGeometryPort* geometry = geometryForDistance(shapeID, srs);
  if (!geometry || !m_geography)
    return failure;
  const INIFile& ini = m_configuration.getConfiguration();
  // For a shape with an extent this is the lower bound of the distance. For a point it is the
  // default, which a value in the configured field replaces, even with a smaller one.
  const float minimum = ini.get(SETTING_DATABASE_FLYTO_DISTANCE);
  if (isPoint(geometry)) {
    Vector3<float> p = geometry->getPoint(0);
    p.z *= kHeightScale;
    GeodCoordT<float> target;
    float height = 0.0f;
    if (!m_geography->transformProjectedToWGS84(p, srs, target, height)) {
      LOG_ERROR("Failed to transform geometry.");
      return failure;
    }
    const std::string field = ini.get(SETTING_DATABASE_FLYTO_DISTANCE_FIELD);
    const std::shared_ptr<ShapeLibShapeObject> shape = object(shapeID);
    shp::SHPObjectDataPort* port = shape ? shape->getDataPort() : nullptr;
    float distance = minimum;
    // An empty field name in the configuration or a shape without that field keeps the default
    // distance.
    if (!field.empty() && port && port->hasAttribute(field))
      distance = static_cast<float>(port->asDouble(field));
    FlyToInformation info;
    info.target = target;
    // The camera height equals the distance for a point; the height that came out of the
    // transformation is not used.
    info.height = distance;
    info.distance = distance;
    return info;
  }
  const float big = std::numeric_limits<float>::max();
  // Starting from the opposite extremes lets the first point replace both corners. Points (2, 5,
  // 0) and (8, 1, 3) give low (2, 1, 0) and high (8, 5, 3), so the centre is (5, 3, 1.5) and its z
  // is then scaled to 0.15.
  Vector3<float> low(big, big, big), high(-big, -big, -big);
  for (const Vector3<float>& p : pointsOf(geometry, 1.0f)) {
    low = Vector3<float>(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    high = Vector3<float>(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
  }
  Vector3<float> centre = (low + high) * 0.5f;
  centre.z *= kHeightScale;
  GeodCoordT<float> target, lowCoordinate, highCoordinate;
  float centreHeight = 0.0f, lowHeight = 0.0f, highHeight = 0.0f;
  if (!m_geography->transformProjectedToWGS84(centre, srs, target, centreHeight) ||
      !m_geography->transformProjectedToWGS84(low, srs, lowCoordinate, lowHeight) ||
      !m_geography->transformProjectedToWGS84(high, srs, highCoordinate, highHeight)) {
    LOG_ERROR("Failed to transform geometry.");
    return failure;
  }
  // The corners are turned into Cartesian positions to measure the diagonal as a straight line;
  // differences of latitude and longitude would not be a length.
  const trDatum& datum = m_geography->getRenderSpaceDatum();
  const Vector3<double> a = datum.toCartesian(GeodCoordT<double>(lowCoordinate.lat, lowCoordinate.lon), double(lowHeight));
  const Vector3<double> b =
      datum.toCartesian(GeodCoordT<double>(highCoordinate.lat, highCoordinate.lon), double(highHeight));
  const float extent = static_cast<float>((b - a).length());
  int width = 0, height = 0;
  camera.getResolution(width, height);
  // A resolution without height would divide by zero, so the view then counts as square.
  const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
  const float angle = static_cast<float>(camera.getFoV() * aspect) * 0.5f;
  // The distance at which the extent fills the view angle. With a field of view of 45 and an
  // aspect of 4/3, half the angle is 30 degrees; an extent of 1000 gives 1000 / (2 * 0.577), about
  // 866. If that exceeds the minimum, the camera height becomes half of it, 433.
  const float w = extent / (2.0f * std::tan(angle * float(M_PI) / 180.0f));
  const float distance = std::max(minimum, w);
  FlyToInformation info;
  info.target = target;
  info.height = 0.5f * distance;
  info.distance = distance;
  return info;
}

// Measures to the point of a point shape and otherwise to the nearest of the shape's points. The
// stretches between them are not considered, so the middle of a long straight line can lie closer
// than the result says. Failures give -1, which no real distance can be; an unknown identifier
// throws.
double ShapeQueries::distance(ShapeId shapeID, const Vector3<double>& position) const {
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  std::string srs;
  shp::SHPObjectGeometryPort* geometry = geometryForDistance(shapeID, srs);
  if (!geometry || !m_geography)
    return -1.0;
  const Vector3<float> from(float(position.x), float(position.y), float(position.z));
  if (isPoint(geometry)) {
    Vector3<float> p = geometry->getPoint(0);
    p.z *= kHeightScale;
    Vector3<float> out;
    if (!m_geography->transformProjectedToCartesian(p, srs, out)) {
      LOG_ERROR("Failed to transform geometry.");
      return -1.0;
    }
    return (out - from).length();
  }
  std::vector<Vector3<float>> out;
  if (!m_geography->transformProjectedToCartesian(pointsOf(geometry, kHeightScale), srs, out)) {
    LOG_ERROR("Failed to transform geometry.");
    return -1.0;
  }
  float least = std::numeric_limits<float>::max();
  // Squares are compared and the root is taken once at the end: 9, 4 and 25 give 2.
  for (const Vector3<float>& p : out)
    least = std::min(least, (p - from).lengthSquared());
  return std::sqrt(least);
}

double ShapeQueries::distance(ShapeId shapeID, const GeodCoordT<double>& coordinate, double height) const {
  if (!m_geography)
    return -1.0;
  // Converts to a render-space position and leaves the rest, the lock included, to the other
  // overload.
  const Vector3<double> c = m_geography->getRenderSpaceDatum().toCartesian(coordinate, height);
  return distance(shapeID, Vector3<double>(float(c.x), float(c.y), float(c.z)));
}

// Fills in the shape's points and returns the reference system they are in. It reads the record
// from the shapefile directly, without making a shape object. Without geometry, both the list and
// the string come back empty.
std::string ShapeQueries::geometry(ShapeId shapeID, std::vector<Vector3<float>>& points) const {
  // Asked of the renderer before the database mutex is taken.
  const float zScale = m_renderer ? m_renderer->getShapeZScale() : kHeightScale;
  std::lock_guard<std::recursive_mutex> lock(m_store.mutex());
  points.clear();
  const auto low = static_cast<std::uint32_t>(shapeID);
  const ShapeCatalogue::Collection collection = m_store.catalogue().select(low);
  shp::SHPObject* object = collection.shapefile ? collection.shapefile->getObject(low) : nullptr;
  shp::SHPObjectGeometryPort* geometry =
      object && object->getDataPort() ? object->getDataPort()->getGeometry() : nullptr;
  if (!geometry)
    return std::string();
  points = pointsOf(geometry, zScale);
  // The layer's own reference system goes first and the table of contents serves when there is no
  // layer. A layer whose system has no PROJ.4 form yields an empty string, without that fallback.
  if (geometry->getParent() && geometry->getParent()->getLayer())
    return proj4Of(geometry->getParent()->getLayer());
  LOG_WARNING(10, "tried getting spatial reference of shape object and failed, returning TOC spatial reference");
  return collection.toc ? collection.toc->getSpatialReference() : std::string();
}

void ShapeQueries::geometryInSrs(ShapeId shapeID, std::vector<Vector3<float>>& points,
                                 const std::string& srs) const {
  const std::string from = geometry(shapeID, points);
  // The systems are compared as text, so two spellings of the same one still go through the
  // transformation.
  if (from == srs || !m_geography || points.empty())
    return;
  // Transformed into a list of its own, so that an exception leaves the caller's points complete
  // in their original system. The log is the one sign of such a failure.
  std::vector<Vector3<float>> result;
  try {
    m_geography->transform(points, from, result, srs);
  } catch (const reprojection_error& e) {
    LOG_ERROR(e.what());
    return;
  }
  points = result;
}
