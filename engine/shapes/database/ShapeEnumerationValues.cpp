// Attribute enumeration values of the shape database, and the configured
// order and icons of the shape tree.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeText.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeTree.h"

#include <algorithm>
#include <locale>
#include <unordered_set>

namespace {

using shapetext::upper;
using shapetext::lower;

bool contains(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

bool ShapeLibShapeDatabase::extractAttributeEnumerationValues() {
  EnumerationValues values;
  // Beside each list, for the duplicate test: lists of a thousand distinct
  // values over ten thousand shapes made a linear search the bulk of a load.
  std::map<std::pair<std::string, std::string>, std::unordered_set<std::string>> seen;
  for (const ShapeId id : m_shapeIds) {
    const std::string className = getClass(id);
    if (className.empty())
      continue;
    const StringList attributes = listSearchableClassAttributes(className);
    if (attributes.empty())
      continue;
    const std::shared_ptr<ShapeObject> object = getShapeObject(id);
    for (const std::string& attribute : attributes) {
      const std::string name = lower(attribute);
      const std::string value = object->getAttributeValue(name);
      if (value.empty())
        continue;
      const auto key = std::make_pair(className, name);
      if (seen[key].insert(value).second)
        values[key].push_back(value);
    }
  }
  sortAttributeEnumerationValues(values);
  m_enumerationValues.swap(values);
  return true;
}

void ShapeLibShapeDatabase::sortAttributeEnumerationValues(EnumerationValues& map) const {
  const INIFile& ini = configuration();
  const std::string language = upper(getCurrentLanguageID());
  for (auto& entry : map) {
    const std::string base = upper(entry.first.first) + "_" + upper(entry.first.second) + "_ENUMERATION_VALUES";
    const std::string plainGroup = base + "/ENUMERATION";
    const std::string languageGroup = plainGroup + "_" + language;
    std::vector<std::string> order;
    if (ini.hasGroup(languageGroup))
      order = ini.getGroup<std::string>(languageGroup);
    else if (ini.hasGroup(plainGroup))
      order = ini.getGroup<std::string>(plainGroup);
    else
      continue;
    const bool includeAll = ini.getBool(base + "/INCLUDE_NON_OCCURING", false);
    std::vector<std::string>& values = entry.second;
    std::vector<std::string> sorted;
    for (const std::string& value : order)
      if (includeAll || contains(values, value))
        sorted.push_back(value);
    for (const std::string& value : values)
      if (!contains(order, value))
        sorted.push_back(value);
    values.swap(sorted);
  }
}

void ShapeLibShapeDatabase::applyUserDefinedOrder(const INIFile& configuration) {
  const std::vector<std::string> entries =
      configuration.getGroup<std::string>(SETTING_SHAPE_TREE_ORDER.getKey() + "_" + upper(getCurrentLanguageID()));
  // Backwards, so that a path listed twice keeps its first place.
  for (std::size_t i = entries.size(); i-- > 0;) {
    ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(entries[i]));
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
    ShapeTreeEntry* entry = m_shapeTree->findEntry(splitShapeTreePath(names[i]));
    if (entry)
      entry->setIconFilename(files[i]);
  }
}
