// What the vocabulary implies for the shapes loaded: values their tree paths
// give, enumeration values, translations; and the configured order and icons
// of the shape tree.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeText.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeQueries.h"
#include "engine/shapes/database/ShapeStore.h"
#include "engine/shapes/database/ShapeTree.h"

#include <algorithm>
#include <locale>
#include <unordered_set>

namespace {

using shapetext::upper;
using shapetext::lower;

} // namespace

void ShapeLibShapeDatabase::readAttributeVocabulary(const INIFile& configuration) {
  const bool translations = m_store->vocabulary().readAttributeMappings(configuration);
  {
    // Objects made before took the old mappings.
    std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
    m_store->catalogue().forgetObjects();
    m_store->shapesModified();
  }
  extractAttributeValuesFromShapetree();
  if (!translations)
    LOG_ERROR("Error parsing field translations.");
  extractAttributeEnumerationValues();
}

bool ShapeLibShapeDatabase::extractAttributeValuesFromShapetree() {
  if (!m_store->vocabulary().usesTreeAttributes())
    return true;
  std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
  for (const ShapeId id : m_store->catalogue().listed()) {
    const ShapeTreeEntry* entry = getShapeTreeEntry(id);
    if (!entry)
      continue;
    const std::string path = entry->getPath();
    std::string className, basePath;
    if (!m_store->vocabulary().detectClassFromPath(path, className, basePath))
      continue;
    const std::shared_ptr<ShapeLibShapeObject> object = std::dynamic_pointer_cast<ShapeLibShapeObject>(getShapeObject(id));
    if (!object)
      continue;
    // What is given here no object made anew from the data would have: the
    // object is kept.
    bool given = false;
    if (std::shared_ptr<AttributeNameMap> mapping = m_store->vocabulary().attributeMapping(className)) {
      object->setAttributeMapping(std::move(mapping));
      given = true;
    }
    LOG_INFO(100, "Shape " << path << " has class " << className << " and path " << basePath);
    for (const AttributeField& field : m_store->vocabulary().treeAttributeFields(className)) {
      object->setAttributeValue(field.attribute, field.position.getAttributeValueFromPath(path, basePath));
      given = true;
    }
    if (given)
      m_store->catalogue().keepObject(id, object);
  }
  m_store->shapesModified();
  return true;
}

bool ShapeLibShapeDatabase::extractAttributeEnumerationValues() {
  ShapeVocabulary::EnumerationValues values;
  {
    std::lock_guard<std::recursive_mutex> lock(m_store->mutex());
    // Beside each list, for the duplicate test: lists of a thousand distinct
    // values over ten thousand shapes made a linear search the bulk of a load.
    std::map<std::pair<std::string, std::string>, std::unordered_set<std::string>> seen;
    auto shapes = m_store->catalogue().listed();
    // Without a searchable attribute no shape gives a value: no class need
    // be found.
    if (!m_store->vocabulary().hasSearchableAttributes())
      shapes.clear();
    StringList names;
    std::vector<ShapeAttribute> read;
    for (const ShapeId id : shapes) {
      const std::string className = getClass(id);
      if (className.empty())
        continue;
      const StringList attributes = m_store->vocabulary().searchableAttributes(className);
      if (attributes.empty())
        continue;
      // Read as the shape's object reads them, without making one for a
      // place that has none yet: a long table declares millions.
      names.clear();
      for (const std::string& attribute : attributes)
        names.push_back(lower(attribute));
      if (!m_queries->attributes(id, names, read))
        continue;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& value = read[i].value;
        if (value.empty())
          continue;
        const auto key = std::make_pair(className, names[i]);
        if (seen[key].insert(value).second)
          values[key].push_back(value);
      }
    }
  }
  orderEnumerationValues(values, configuration(), getCurrentLanguageID());
  m_store->vocabulary().setEnumerationValues(std::move(values));
  return true;
}

std::string ShapeLibShapeDatabase::translateClassName(const std::string& className) const {
  return ::translateClassName(configuration(), className, getCurrentLanguageID());
}

std::string ShapeLibShapeDatabase::translateAttributeName(const std::string& attribute) const {
  return m_store->vocabulary().translateAttributeName(attribute, getCurrentLanguageID());
}

void ShapeLibShapeDatabase::applyUserDefinedOrder(const INIFile& configuration) {
  const std::vector<std::string> entries =
      configuration.getGroup<std::string>(SETTING_SHAPE_TREE_ORDER.getKey() + "_" + upper(getCurrentLanguageID()));
  // Backwards, so that a path listed twice keeps its first place.
  for (std::size_t i = entries.size(); i-- > 0;) {
    ShapeTreeEntry* entry = m_store->catalogue().tree().findEntry(splitShapeTreePath(entries[i]));
    if (entry)
      entry->setSortOrder(static_cast<int>(i));
    else
      LOG_WARNING(50, "Shape Tree Order entry not found: " << entries[i]);
  }
}

void ShapeLibShapeDatabase::setupShapeTreeIconNames(const INIFile& configuration) {
  std::vector<std::string> names =
      configuration.getGroup<std::string>(SETTING_SHAPETREE_ICONS_SHAPE_ITEM_ICON_NAME.getKey());
  std::vector<std::string> files =
      configuration.getGroup<std::string>(SETTING_SHAPETREE_ICONS_SHAPE_ITEM_ICON_FILE.getKey());
  if (names.empty() && files.empty()) {
    names = configuration.getGroup<std::string>(SETTING_SHAPE_ITEM_ICON_NAME.getKey());
    files = configuration.getGroup<std::string>(SETTING_SHAPE_ITEM_ICON_FILE.getKey());
    if (!names.empty() || !files.empty())
      LOG_WARNING(10, "Found SHAPE_ITEM_ICON_NAME and SHAPE_ITEM_ICON_FILE settings in the legacy [GLOBAL] "
                      "section. Please consider moving them to [SHAPETREE_ICONS] section.");
  }
  const std::size_t count = std::min(names.size(), files.size());
  if (names.size() != files.size())
    LOG_WARNING(50, "Found " << names.size() << "SHAPE_ITEM_ICON_NAME entries and " << files.size()
                             << " SHAPE_ITEM_ICON_FILE entries."
                             << "I will ignore the entries from index: " << count);
  for (std::size_t i = 0; i < count; ++i) {
    ShapeTreeEntry* entry = m_store->catalogue().tree().findEntry(splitShapeTreePath(names[i]));
    if (entry)
      entry->setIconFilename(files[i]);
  }
}
