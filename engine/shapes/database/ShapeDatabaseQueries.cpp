// The read side of the shape database: categories, identifier translation,
// search lists, classes, shape objects and filter scans.

#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <locale>
#include <stdexcept>

namespace {

// Folds byte by byte with the global locale of the moment, so a character made of several bytes is
// not folded as one. Both sides of a comparison must pass through here.
std::string upper(const std::string& text) {
  const std::locale locale;
  std::string result(text);
  for (char& c : result)
    c = std::toupper(c, locale);
  return result;
}

// An empty pattern is refused first, because find would report it at position 0 of every text and
// the class owning it would claim every shape.
bool occursIgnoringCase(const std::string& pattern, const std::string& text) {
  return !pattern.empty() && upper(text).find(upper(pattern)) != std::string::npos;
}

} // namespace

// ---- categories ----

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listShapeCategories(const std::string& path,
                                                                      bool recursive) const {
  // An empty path stands for the root, so the whole tree can be listed without naming an entry.
  const ShapeTreeEntry* entry = m_shapeTree->getRoot();
  if (!path.empty()) {
    entry = m_shapeTree->findEntry(splitShapeTreePath(path));
    if (!entry) {
      LOG_INFO(50, "Unknown shape category: " << path);
      return {};
    }
  }
  // Reached with null only when the tree has no root, since an unknown path has already returned
  // above.
  if (!entry) {
    LOG_ERROR("Failed condition: shapeGroup != 0");
    return {};
  }
  return entry->listEntries(recursive);
}

// An unknown path and an entry that cannot be switched both give false. Unlike in
// listShapeCategories, an empty path is not turned into the root here; it goes to findEntry as it
// is. The same holds for the other lookups by path below.
bool ShapeLibShapeDatabase::isRenderingSwitchable(const std::string& path) const {
  const ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  return entry && entry->isRenderingSwitchable();
}

unsigned int ShapeLibShapeDatabase::getShapeRenderableCount(const std::string& path) const {
  const ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  // 0 does not tell an unknown path from an entry without renderables.
  return entry ? entry->getRenderableCount(true) : 0;
}

std::vector<ShapeRenderableID> ShapeLibShapeDatabase::getShapeRenderableIDs(const std::string& path) const {
  const ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  return entry ? entry->getRenderableIDs(true) : std::vector<ShapeRenderableID>();
}

bool ShapeLibShapeDatabase::enableShapeRendering(const std::string& path) {
  ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  if (!entry)
    return false;
  entry->enableRendering(true);
  return true;
}

bool ShapeLibShapeDatabase::disableShapeRendering(const std::string& path) {
  ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  if (!entry)
    return false;
  entry->disableRendering(true);
  return true;
}

bool ShapeLibShapeDatabase::isRenderingEnabled(const std::string& path) const {
  const ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  return entry && entry->isRenderingEnabled();
}

std::string ShapeLibShapeDatabase::getShapeCategoryIcon(const std::string& path) const {
  const ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(path));
  return entry ? entry->getIconFilename() : std::string();
}

// ---- identifiers ----

ShapeDatabaseAPI::ShapeId ShapeLibShapeDatabase::getShapeIDFromShapeRenderableID(ShapeRenderableID renderableID) const {
  // This direction and the reverse one use separate maps, so code that adds or drops a renderable
  // must update both. Their failure values differ as well: InvalidShapeId here, 0 in the reverse
  // lookup.
  const auto it = m_shapeOfRenderable.find(renderableID);
  return it == m_shapeOfRenderable.end() ? shapedatabase::InvalidShapeId : it->second;
}

ShapeRenderableID ShapeLibShapeDatabase::getShapeRenderableIDFromShapeID(ShapeId shapeID) const {
  const auto it = m_renderableOfShape.find(shapeID);
  return it == m_renderableOfShape.end() ? 0 : it->second;
}

// ---- search lists ----

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listSearchCategories() const {
  StringList categories;
  for (const auto& entry : m_searchCategoryClasses)
    categories.push_back(entry.first);
  return categories;
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listClassesInCategory(const std::string& category) const {
  const auto it = m_searchCategoryClasses.find(category);
  return it == m_searchCategoryClasses.end() ? StringList() : it->second;
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listClassAttributes(const std::string& className) const {
  // Both lists are the same here, so a class attribute that is not searchable does not appear in
  // either.
  return listSearchableClassAttributes(className);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listSearchableClassAttributes(const std::string& className) const {
  const auto it = m_searchableAttributes.find(className);
  return it == m_searchableAttributes.end() ? StringList() : it->second;
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listAttributeEnumerationValues(const std::string& className,
                                                                                 const std::string& attribute) const {
  // Class and attribute form one key and must both match exactly; there is no fallback to values
  // shared between classes.
  const auto it = m_enumerationValues.find(std::make_pair(className, attribute));
  return it == m_enumerationValues.end() ? StringList() : it->second;
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::listSearchCategoriesContainingShape(ShapeId shapeID) const {
  // For an unknown shape getClass writes an error line and gives an empty name, which is then
  // looked up like any other.
  return listSearchCategoriesContainingClass(getClass(shapeID));
}

ShapeDatabaseAPI::StringList
ShapeLibShapeDatabase::listSearchCategoriesContainingClass(const std::string& className) const {
  const auto it = m_classSearchCategories.find(className);
  return it == m_classSearchCategories.end() ? StringList() : it->second;
}

// ---- classes and objects ----

std::string ShapeLibShapeDatabase::getClass(ShapeId shapeID) const {
  // The class is worked out once per shape and then remembered, so the cache must be emptied
  // whenever the tree or the patterns change. It is written from a const method, which relies on
  // queries coming from one thread at a time.
  const auto cached = m_classCache.find(shapeID);
  if (cached != m_classCache.end())
    return cached->second;
  const ShapeTreeEntry* entry = getShapeTreeEntry(shapeID);
  if (!entry) {
    LOG_ERROR("Failed condition: it != m_ShapeIDToShapeTreeEntry.end()");
    return std::string();
  }
  const std::string path = entry->getPath();
  // The class of a shape whose path matches no pattern.
  std::string className = "shapeobject";
  bool found = false;
  // The first class with a matching pattern wins, in the iteration order of m_classPathPatterns.
  // The flag is needed because the inner break leaves only the pattern loop.
  for (const auto& patterns : m_classPathPatterns) {
    for (const std::string& pattern : patterns.second)
      if (occursIgnoringCase(pattern, path)) {
        className = patterns.first;
        found = true;
        break;
      }
    if (found)
      break;
  }
  // Unknown shapes returned earlier and are not remembered, so they are looked up again at the
  // next call.
  m_classCache[shapeID] = className;
  return className;
}

// Tests the patterns of the named class only and does not ask getClass, so one shape can belong to
// several classes. With patterns "lift" for one class and "slope" for another, the path
// "Lifts/Slope 4" belongs to both, while getClass names just the one that comes first.
bool ShapeLibShapeDatabase::belongsToClass(ShapeId shapeID, const std::string& className) const {
  const auto patterns = m_classPathPatterns.find(className);
  if (patterns == m_classPathPatterns.end()) {
    LOG_INFO(100, "Class " << className << " not known.");
    return false;
  }
  const ShapeTreeEntry* entry = getShapeTreeEntry(shapeID);
  if (!entry) {
    LOG_ERROR("Failed condition: it != m_ShapeIDToShapeTreeEntry.end()");
    return false;
  }
  const std::string path = entry->getPath();
  for (const std::string& pattern : patterns->second)
    if (occursIgnoringCase(pattern, path))
      return true;
  return false;
}

std::shared_ptr<ShapeObject> ShapeLibShapeDatabase::getShapeObject(const ShapeId& shapeID) const {
  // Only the low 32 bits select the shape in the collection: 0x100000005 gives 5. The caches are
  // keyed by the full identifier.
  const auto low = static_cast<std::uint32_t>(shapeID);
  // This must come before m_currentTocShapefile is read below, and it runs for cached objects too.
  // shapeExists keeps the same order.
  setTocFiles(low);
  const auto cached = m_objectCache.find(shapeID);
  if (cached != m_objectCache.end())
    return cached->second;
  shp::SHPObject* shape = m_currentTocShapefile ? m_currentTocShapefile->getObject(low) : nullptr;
  if (!shape)
    throw std::runtime_error("Invalid shape index: " + std::to_string(shapeID));
  // The object gets a plain pointer to this database, which does not keep the database alive,
  // although callers may hold the shared object for longer.
  auto object = std::make_shared<ShapeLibShapeObject>(shape->getDataPort(), shapeID, this);
  const std::string className = getClass(shapeID);
  const auto mapping = m_attributeMappings.find(className);
  if (mapping != m_attributeMappings.end())
    object->setAttributeMapping(mapping->second);
  // A class without prefixes of its own takes the common fallback entry. The attribute mapping
  // above has no such fallback.
  auto prefixes = m_attributeValuePrefixes.find(className);
  if (prefixes == m_attributeValuePrefixes.end())
    prefixes = m_attributeValuePrefixes.find("");
  if (prefixes != m_attributeValuePrefixes.end())
    object->setAttributeValuePrefixes(prefixes->second);
  // Stored only once mapping and prefixes are set, so later calls get a finished object. A filter
  // scan adds an entry for each shape it examines for the first time.
  m_objectCache[shapeID] = object;
  return object;
}

bool ShapeLibShapeDatabase::shapeExists(const ShapeId& shapeID) const {
  // The low half of InvalidShapeId would otherwise be used as an ordinary index.
  if (shapeID == shapedatabase::InvalidShapeId)
    return false;
  const auto low = static_cast<std::uint32_t>(shapeID);
  setTocFiles(low);
  // Answers without building or caching an object, so it is cheaper than getShapeObject and does
  // not throw for a missing shape.
  return m_objectCache.count(shapeID) || (m_currentTocShapefile && m_currentTocShapefile->getObject(low));
}

Vector4<float> ShapeLibShapeDatabase::getShapeColor(const ShapeId& shapeID) const {
  // An unknown shape leaves through the exception of getShapeObject; the null colour covers only
  // an object of another type or one without a data port.
  const auto object = std::dynamic_pointer_cast<ShapeLibShapeObject>(getShapeObject(shapeID));
  CHECK_CONDITION_RETURN(object && object->getDataPort(), Vector4<float>::null);
  return object->getDataPort()->getColor(shp::SELECTION_NORMAL);
}

Vector4<float> ShapeLibShapeDatabase::getShapeHighlightColor(const ShapeId& shapeID) const {
  const auto object = std::dynamic_pointer_cast<ShapeLibShapeObject>(getShapeObject(shapeID));
  CHECK_CONDITION_RETURN(object && object->getDataPort(), Vector4<float>::null);
  return object->getDataPort()->getColor(shp::SELECTION_HIGHLIGHT);
}

// ---- filters ----

FilterExpression ShapeLibShapeDatabase::filterByFreeformText(const std::string& text, bool caseSensitive) const {
  // Empty text gives the default expression, which matches every shape without reading names.
  if (text.empty())
    return FilterExpression();
  // The wanted text is folded once here, while each name is folded during the scan.
  const std::string wanted = caseSensitive ? text : upper(text);
  // The predicate captures this, so the expression must not be used after the database is gone.
  // The same goes for the other filters below.
  return createAtomicFilterExpression([this, wanted, caseSensitive]() {
    // The pointer is set only while filterShapes evaluates a shape. Evaluated at any other time,
    // the filter logs an error and matches nothing.
    if (!m_CurrentFilterShape) {
      LOG_ERROR("Failed condition: m_CurrentFilterShape != 0");
      return false;
    }
    const std::string name = m_CurrentFilterShape->getName();
    return (caseSensitive ? name : upper(name)).find(wanted) != std::string::npos;
  });
}

// Uses belongsToClass, so a shape also matches a class that getClass would not name for it.
FilterExpression ShapeLibShapeDatabase::filterByClassNameEquals(const std::string& className) const {
  return createAtomicFilterExpression([this, className]() {
    return m_CurrentFilterShape && belongsToClass(m_CurrentFilterShape->getID(), className);
  });
}

FilterExpression ShapeLibShapeDatabase::filterByAttributeExists(const std::string& attribute) const {
  return createAtomicFilterExpression([this, attribute]() {
    if (!m_CurrentFilterShape) {
      LOG_ERROR("Failed condition: m_CurrentFilterShape != 0");
      return false;
    }
    // Presence alone decides; the value is not read.
    return m_CurrentFilterShape->hasAttribute(attribute);
  });
}

// Compares whole values and ignores case on both sides: "red" matches "RED" but not "dark red".
// The attribute name is passed on as written.
FilterExpression ShapeLibShapeDatabase::filterByAttributeValueEquals(const std::string& attribute,
                                                                     const std::string& value) const {
  const std::string wanted = upper(value);
  return createAtomicFilterExpression([this, attribute, wanted]() {
    // The presence check matters when the wanted value is empty, because a shape lacking the
    // attribute also reads as empty text and would match.
    if (!m_CurrentFilterShape || !m_CurrentFilterShape->hasAttribute(attribute))
      return false;
    return upper(m_CurrentFilterShape->getAttributeValue(attribute)) == wanted;
  });
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter) const {
  return filterShapes(filter, 0, 0);
}

std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression& filter,
                                                                         unsigned int maxResults,
                                                                         unsigned int skip) const {
  // Works on a copy, because the overload below replaces the contents of the list it is given. The
  // result keeps the order of m_shapeIds.
  std::vector<ShapeId> ids = m_shapeIds;
  filterShapes(ids, filter, maxResults, skip);
  return ids;
}

void ShapeLibShapeDatabase::filterShapes(std::vector<ShapeId>& ids, const FilterExpression& filter,
                                         unsigned int maxResults, unsigned int skip) const {
  // ids is both input and output, so the candidates are set aside before it is cleared. If
  // getShapeObject throws for one of them, the caller's list holds only the matches found so far.
  const std::vector<ShapeId> candidates = ids;
  ids.clear();
  unsigned int matches = 0;
  for (const ShapeId id : candidates) {
    // The shared pointer keeps the object alive while m_CurrentFilterShape refers to it as a plain
    // pointer.
    const std::shared_ptr<ShapeObject> object = getShapeObject(id);
    // This is how the filters learn which shape to test. A predicate must not start a scan of its
    // own, because the inner scan would set the pointer to null under the outer one.
    m_CurrentFilterShape = dynamic_cast<const ShapeLibShapeObject*>(object.get());
    const bool match = evaluateExpression(filter);
    m_CurrentFilterShape = nullptr;
    if (!match)
      continue;
    // Counts matches, not candidates. With skip 2 and maxResults 3, matches 1 and 2 are dropped, 3
    // to 5 are kept, and the scan then stops.
    if (++matches <= skip)
      continue;
    ids.push_back(id);
    // Tested after the push, when the size is at least 1, so a maxResults of 0 is never reached
    // and means no limit.
    if (ids.size() == maxResults)
      break;
  }
}

// ---- what the ordering, geometry and open-status work provides ----

namespace {
void notAvailable(const char* what) { LOG_ERROR(what << " is not available in this build."); }
} // namespace

// The returned expression holds no record, so getInternalExpression gives false for whatever type
// is asked. The other orderings return the same.
OrderExpression ShapeLibShapeDatabase::orderByOrderAttribute(bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByName(bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByDifficulty(bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByDistance(const Vector3<double>&, bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByDistance(const GeodCoordT<double>&, double, bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByLength(bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByDuration(bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}
OrderExpression ShapeLibShapeDatabase::orderByFirstOccurenceOf(const std::string&, bool) const {
  notAvailable("Shape ordering");
  return OrderExpression();
}

// Returns an empty list without evaluating the filter, so an empty result here says nothing about
// whether shapes match.
std::vector<ShapeDatabaseAPI::ShapeId> ShapeLibShapeDatabase::filterShapes(const FilterExpression&,
                                                                         const OrderExpression&, unsigned int,
                                                                         unsigned int) const {
  notAvailable("Shape ordering");
  return {};
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::getBlendIconNameFromRenderable(ShapeRenderableID,
                                                                                 unsigned char) const {
  notAvailable("Lift and slope open status");
  return {};
}

FlyToInformation ShapeLibShapeDatabase::getFlyToInformation(const ShapeId&, const Camera&) const {
  notAvailable("Fly-to information");
  // The default value is the failure value, with target (-1, -1), which a caller must check before
  // moving the camera.
  return FlyToInformation();
}

double ShapeLibShapeDatabase::calcDistance(const ShapeId&, const Vector3<double>&) const {
  notAvailable("Shape distance");
  // A negative value cannot be a distance, so callers can tell it apart, but it has to be tested
  // before comparing or it would count as nearest.
  return -1.0;
}

double ShapeLibShapeDatabase::calcDistance(const ShapeId&, const GeodCoordT<double>&, double) const {
  notAvailable("Shape distance");
  return -1.0;
}

std::string ShapeLibShapeDatabase::getShapeGeometry(const ShapeId&, std::vector<Vector3<float>>& points) const {
  // Cleared first, so a vector reused from an earlier call does not keep the points of another
  // shape.
  points.clear();
  notAvailable("Shape geometry");
  return std::string();
}

void ShapeLibShapeDatabase::getShapeGeometryInSrs(const ShapeId&, std::vector<Vector3<float>>& points,
                                                  const std::string&) const {
  // With no return value, the emptied vector is the caller's only sign that there are no points.
  points.clear();
  notAvailable("Shape geometry");
}
