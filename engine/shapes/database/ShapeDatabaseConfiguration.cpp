// The configuration tables of the shape database: class path patterns,
// attribute mappings, value prefixes, searchable attributes, tree-derived
// attribute values, search categories and name translations.

#include "engine/shapes/database/ShapeDatabaseConfiguration.h"
#include "engine/shapes/database/ShapeText.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/AssociativeArray.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/StringUtils.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeTree.h"

#include <locale>
#include <sstream>

namespace {

using shapetext::upper;
using shapetext::lower;

std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\n\r";
  const std::string::size_type first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "key:rest" split at the first colon; false when there is none or it is the
// first or last character.
bool splitAtFirstColon(const std::string& entry, std::string& key, std::string& rest) {
  const std::string::size_type colon = entry.find(':');
  if (colon == std::string::npos || colon == 0 || colon == entry.size() - 1)
    return false;
  key = entry.substr(0, colon);
  rest = entry.substr(colon + 1);
  return true;
}

std::vector<std::string> tokens(const std::string& text, const char* delimiters) {
  std::vector<std::string> result;
  StringUtils::tokenize(text, std::string(delimiters), result);
  return result;
}

} // namespace

bool ShapeTreePathPosition::parse(const std::string& text) {
  if (text.empty())
    return false;
  std::string number = text;
  bool negate = false;
  relative = false;
  if (text[0] == '+' || text[0] == '-') {
    if (text.size() < 2)
      return false;
    relative = true;
    negate = text[0] == '-';
    number = text.substr(1);
  }
  std::istringstream in(number);
  in.imbue(std::locale::classic());
  std::int32_t value = 0;
  if (!(in >> value))
    return false;
  index = negate ? -value : value;
  return relative ? index != 0 : index >= 0;
}

std::string ShapeTreePathPosition::getAttributeValueFromPath(const std::string& path,
                                                             const std::string& basePath) const {
  if (relative && index > 0) {
    const ShapeTreePath below = splitShapeTreePath(path.substr(std::min(basePath.size(), path.size())));
    if (below.size() >= static_cast<std::size_t>(index))
      return below[static_cast<std::size_t>(index) - 1];
    return std::string();
  }
  const ShapeTreePath base = splitShapeTreePath(basePath);
  const auto n = static_cast<std::int64_t>(base.size());
  if (relative) {
    if (-static_cast<std::int64_t>(index) < n)
      return base[static_cast<std::size_t>(n + index)];
    return std::string();
  }
  if (index < n)
    return base[static_cast<std::size_t>(index)];
  return std::string();
}

bool splitAttributeMapping(const std::string& entry, std::string& className, std::string& attribute,
                           std::map<std::string, std::string>& translations, ShapeTreePathPosition& position) {
  std::vector<std::string> parts;
  std::string remaining = entry;
  while (parts.size() < 4) {
    const std::string::size_type colon = remaining.find(':');
    bool ok = true;
    if (colon == std::string::npos) {
      ok = parts.size() == 3;
      if (ok) {
        parts.push_back(remaining);
        break;
      }
    } else if (colon == 0 || colon == remaining.size() - 1) {
      ok = false;
    }
    if (!ok) {
      LOG_ERROR("Invalid attribute to shapetree mapping: " << remaining << "\n");
      return false;
    }
    parts.push_back(remaining.substr(0, colon));
    remaining = remaining.substr(colon + 1);
  }
  className = trimBlanks(parts[0]);
  attribute = trimBlanks(parts[1]);
  if (!parseAssociativeArray(parts[2], translations)) {
    LOG_ERROR("Could not parse attribute name translations: " << parts[2] << "\n");
    return false;
  }
  if (!position.parse(parts[3])) {
    LOG_ERROR("Invalid tree path position specified: " << parts[3] << "\n");
    return false;
  }
  return true;
}

bool ShapeLibShapeDatabase::initializeAttributeValuePrefixes(const INIFile& configuration) {
  m_attributeValuePrefixes[""] = std::make_shared<AttributeNameMap>();
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPELIB_SHAPE_DATABASE_ATTRIBUTE_VALUE_PREFIX.getKey())) {
    std::istringstream in(entry);
    std::string className, attribute, prefix;
    std::getline(in, className, ':');
    std::getline(in, attribute, ':');
    std::getline(in, prefix);
    // Fewer than three parts, or no prefix: skipped without a word.
    if (in.fail() || prefix.empty())
      continue;
    std::shared_ptr<AttributeNameMap>& table = m_attributeValuePrefixes[className];
    if (!table)
      table = std::make_shared<AttributeNameMap>();
    (*table)[attribute] = prefix;
  }
  const AttributeNameMap& defaults = *m_attributeValuePrefixes[""];
  for (auto& entry : m_attributeValuePrefixes) {
    if (entry.first.empty())
      continue;
    for (const auto& prefix : defaults)
      entry.second->emplace(prefix.first, prefix.second);
  }
  return true;
}

bool ShapeLibShapeDatabase::initializeClassMappings(const INIFile& configuration) {
  m_useClassMapping = configuration.get(SETTING_SHAPETREE_USE_CLASS_TO_SHAPETREE_MAPPING);
  if (!m_useClassMapping)
    return true;
  for (const std::string& entry : configuration.getGroup<std::string>(SETTING_SHAPETREE_CLASS_TO_SHAPETREE.getKey())) {
    std::string className, patterns;
    if (!splitAtFirstColon(entry, className, patterns)) {
      LOG_ERROR("Invalid class to shapetree mapping: " << entry << "\n");
      continue;
    }
    for (const std::string& pattern : tokens(patterns, ",")) {
      m_classPathPatterns[className].push_back(pattern);
      LOG_INFO(10, "Got mapping: " << className << " to " << pattern);
    }
  }
  return true;
}

bool ShapeLibShapeDatabase::initializeAttributeMappings(const INIFile& configuration) {
  parseDatabaseAttributeMappings(configuration);
  parseSearchableAttributes(configuration);
  m_useAttributeMapping = configuration.get(SETTING_SHAPETREE_USE_ATTRIBUTE_TO_SHAPETREE_MAPPING);
  if (m_useAttributeMapping)
    parseShapeTreeToAttributeMappings(configuration);
  if (!parseFieldTranslations(configuration))
    LOG_ERROR("Error parsing field translations.");
  extractAttributeEnumerationValues();
  return true;
}

bool ShapeLibShapeDatabase::initializeSearchCategories(const INIFile& configuration) {
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_CLASSES_IN_SEARCH_CATEGORY.getKey())) {
    std::string category, classes;
    if (!splitAtFirstColon(entry, category, classes)) {
      LOG_ERROR("Invalid search category to class mapping: " << entry << "\n");
      continue;
    }
    for (const std::string& className : tokens(classes, ",")) {
      m_searchCategoryClasses[category].push_back(className);
      m_classSearchCategories[className].push_back(category);
    }
  }
  return true;
}

bool ShapeLibShapeDatabase::parseDatabaseAttributeMappings(const INIFile& configuration) {
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPELIB_SHAPE_DATABASE_ATTRIBUTE_REMAPPING.getKey())) {
    const std::vector<std::string> pieces = tokens(entry, ":");
    if (pieces.size() != 3) {
      LOG_ERROR("Malformed attribute declaration: wrong number of arguments in " << entry);
      continue;
    }
    const std::string& className = pieces[0];
    const std::string& field = pieces[1];
    const std::string& attribute = pieces[2];
    LOG_INFO(10, "Got mapping for " << className << ": " << attribute << " => " << field);
    if (field == attribute)
      continue;
    std::shared_ptr<AttributeNameMap>& table = m_attributeMappings[className];
    if (!table)
      table = std::make_shared<AttributeNameMap>();
    table->emplace(attribute, field);
  }
  // Objects made before took the old mappings.
  m_objectCache.clear();
  shapesModified();
  return true;
}

bool ShapeLibShapeDatabase::parseSearchableAttributes(const INIFile& configuration) {
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_SEARCHABLE_ATTRIBUTE.getKey())) {
    const std::vector<std::string> pieces = tokens(entry, ":");
    if (pieces.size() != 2) {
      LOG_ERROR("Malformed searchable attribute declaration: " << entry);
      continue;
    }
    m_searchableAttributes[pieces[0]].push_back(pieces[1]);
    LOG_INFO(10, "Marked " << pieces[0] << "::" << pieces[1] << " as searchable attribute.");
  }
  return true;
}

bool ShapeLibShapeDatabase::parseShapeTreeToAttributeMappings(const INIFile& configuration) {
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPETREE_ATTRIBUTE_TO_SHAPETREE.getKey())) {
    AttributeField field;
    std::string className;
    if (!splitAttributeMapping(entry, className, field.attribute, field.translations, field.position)) {
      LOG_ERROR("Invalid attribute to shapetree mapping: " << entry << "\n");
      continue;
    }
    LOG_INFO(10, "Got mapping for : " << className << ": " << field.attribute);
    m_searchableAttributes[className].push_back(field.attribute);
    m_treeAttributeFields[className].push_back(std::move(field));
  }
  m_enumerationValues.clear();
  extractAttributeValuesFromShapetree();
  return true;
}

bool ShapeLibShapeDatabase::parseFieldTranslations(const INIFile& configuration) {
  bool parsed = false;
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_FIELD_NAME_TRANSLATION.getKey())) {
    const std::vector<std::string> pieces = tokens(entry, ":");
    if (pieces.size() != 2) {
      LOG_ERROR("Malformed attribute translation: " << entry);
      continue;
    }
    const std::string field = lower(pieces[0]);
    std::vector<std::pair<std::string, std::string>> translations;
    if (!parseAssociativeArray(pieces[1], translations)) {
      LOG_ERROR("Malformed associative array for translation: " << pieces[1]);
      continue;
    }
    parsed = true;
    for (const auto& translation : translations)
      fetchFieldTranslationTable(translation.first)[field] = translation.second;
  }
  return parsed;
}

AttributeNameMap& ShapeLibShapeDatabase::fetchFieldTranslationTable(const std::string& language) {
  for (translation_table_t& table : m_fieldTranslations)
    if (caseInsensitiveEqual(table.language, language))
      return table.translations;
  m_fieldTranslations.push_back(translation_table_t{AttributeNameMap(), lower(language)});
  return m_fieldTranslations.back().translations;
}

bool ShapeLibShapeDatabase::extractAttributeValuesFromShapetree() {
  if (!m_useAttributeMapping)
    return true;
  for (const ShapeId id : m_shapeIds) {
    const ShapeTreeEntry* entry = getShapeTreeEntry(id);
    if (!entry)
      continue;
    const std::string path = entry->getPath();
    std::string className, basePath;
    if (!detectClassFromShapeTreePath(path, className, basePath))
      continue;
    std::shared_ptr<ShapeObject> shape = getShapeObject(id);
    auto* object = dynamic_cast<ShapeLibShapeObject*>(shape.get());
    if (!object)
      continue;
    const auto mapping = m_attributeMappings.find(className);
    if (mapping != m_attributeMappings.end())
      object->setAttributeMapping(mapping->second);
    LOG_INFO(100, "Shape " << path << " has class " << className << " and path " << basePath);
    const auto fields = m_treeAttributeFields.find(className);
    if (fields == m_treeAttributeFields.end())
      continue;
    for (const AttributeField& field : fields->second)
      object->setAttributeValue(field.attribute, field.position.getAttributeValueFromPath(path, basePath));
  }
  shapesModified();
  return true;
}

bool ShapeLibShapeDatabase::detectClassFromShapeTreePath(const std::string& path, std::string& className,
                                                         std::string& basePath) const {
  const std::string haystack = upper(path);
  for (const auto& patterns : m_classPathPatterns)
    for (const std::string& pattern : patterns.second) {
      if (pattern.empty())
        continue;
      const std::string::size_type found = haystack.rfind(upper(pattern));
      if (found == std::string::npos)
        continue;
      className = patterns.first;
      const std::string::size_type slash = path.find('/', found + pattern.size());
      basePath = slash == std::string::npos ? path : path.substr(0, slash);
      return true;
    }
  return false;
}

std::string ShapeLibShapeDatabase::translateClassName(const std::string& className) const {
  const std::string language = getCurrentLanguageID();
  for (const std::string& entry :
       configuration().getGroup<std::string>(SETTING_SHAPE_DATABASE_CLASS_NAME_TRANSLATION.getKey())) {
    std::string entryClass, translationText;
    if (!splitAtFirstColon(entry, entryClass, translationText)) {
      LOG_ERROR("Invalid class to translation mapping: " << entry << "\n");
      continue;
    }
    if (entryClass != className)
      continue;
    std::map<std::string, std::string> translations;
    if (!parseAssociativeArray(translationText, translations)) {
      LOG_ERROR("Malformed translation string for class " << className << ": " << entry);
      continue;
    }
    const auto it = translations.find(language);
    if (it != translations.end())
      return it->second;
  }
  return className;
}

std::string ShapeLibShapeDatabase::translateAttributeName(const std::string& attribute) const {
  const std::string language = getCurrentLanguageID();
  for (const translation_table_t& table : m_fieldTranslations)
    if (caseInsensitiveEqual(table.language, language)) {
      const auto it = table.translations.find(attribute);
      return it == table.translations.end() ? attribute : it->second;
    }
  return attribute;
}
