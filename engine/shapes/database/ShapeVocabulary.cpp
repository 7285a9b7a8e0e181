/*
 * Turns groups of INI entries into lookup tables for shape classes, their attributes and search
 * categories, then answers queries from those tables. The readers append to or overwrite what is
 * there, and the queries return copies or shared pointers, so results outlive the lock. One
 * non-recursive mutex guards the tables: member functions that take it call helpers that expect it
 * held. Class patterns map a path to a class, and that class name is then the key to its attribute
 * renames, value prefixes, tree fields and searchable attributes. Ordering enumeration values and
 * translating class names are free functions that work straight from the INI data, without the
 * lock.
 */
#include "engine/shapes/database/ShapeVocabulary.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/AssociativeArray.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/StringUtils.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeText.h"

#include <algorithm>
#include <sstream>

namespace {

using shapetext::lower;
using shapetext::upper;

// "key:rest" split at the first colon; false when there is none or it is the
// first or last character.
bool splitAtFirstColon(const std::string& entry, std::string& key, std::string& rest) {
  const std::string::size_type colon = entry.find(':');
  // The npos test comes first, so an empty entry leaves before size() - 1 could wrap around. On
  // false, key and rest keep what they held.
  if (colon == std::string::npos || colon == 0 || colon == entry.size() - 1)
    return false;
  key = entry.substr(0, colon);
  rest = entry.substr(colon + 1);
  return true;
}

std::vector<std::string> splitAt(const std::string& text, const char* delimiters) {
  std::vector<std::string> result;
  StringUtils::tokenize(text, std::string(delimiters), result);
  return result;
}

// The text must already be upper-cased; the pattern is upper-cased here. An empty pattern is
// refused because find would report it at position 0 and so match every path.
bool occursIgnoringCase(const std::string& pattern, const std::string& upperText) {
  return !pattern.empty() && upperText.find(upper(pattern)) != std::string::npos;
}

bool contains(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Returns a copy, so callers that look up under the lock can hand the list out after releasing it.
// A missing key gives an empty list and adds nothing to the map.
template <class Map> ShapeVocabulary::StringList listOf(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? ShapeVocabulary::StringList() : it->second;
}

} // namespace

// ---- configuration ----

void ShapeVocabulary::readValuePrefixes(const INIFile& configuration) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // objectTables keeps pointers to the tables per class. They are dropped here because a class
  // that fell back to the default table may now get one of its own, and the default table itself
  // is replaced on the next line.
  m_objectTablesByClass.clear();
  m_valuePrefixes[""] = std::make_shared<AttributeNameMap>();
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPELIB_SHAPE_DATABASE_ATTRIBUTE_VALUE_PREFIX.getKey())) {
    // An entry is class, attribute and prefix. The last part is read without a delimiter, so it
    // may hold colons: "Part:NAME:a:b" gives the prefix "a:b". An empty class, as in ":NAME:x",
    // files the prefix in the default table.
    std::istringstream in(entry);
    std::string className, attribute, prefix;
    std::getline(in, className, ':');
    std::getline(in, attribute, ':');
    std::getline(in, prefix);
    // Fewer than three parts, or no prefix: skipped without a word.
    if (in.fail() || prefix.empty())
      continue;
    // The first entry of a class creates a null pointer here, filled just below. When an attribute
    // is listed twice for a class, the later prefix replaces the earlier one.
    std::shared_ptr<AttributeNameMap>& table = m_valuePrefixes[className];
    if (!table)
      table = std::make_shared<AttributeNameMap>();
    (*table)[attribute] = prefix;
  }
  // Copies the defaults into every class table, so that a lookup needs one table instead of two.
  // This has to follow the loop above, once all defaults are known. emplace leaves existing keys
  // alone: with a default NAME of "x" and a class's own NAME of "y", the class keeps "y".
  const AttributeNameMap& defaults = *m_valuePrefixes[""];
  for (auto& entry : m_valuePrefixes) {
    if (entry.first.empty())
      continue;
    for (const auto& prefix : defaults)
      entry.second->emplace(prefix.first, prefix.second);
  }
}

void ShapeVocabulary::readClassPatterns(const INIFile& configuration) {
  if (!configuration.get(SETTING_SHAPETREE_USE_CLASS_TO_SHAPETREE_MAPPING))
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::string& entry : configuration.getGroup<std::string>(SETTING_SHAPETREE_CLASS_TO_SHAPETREE.getKey())) {
    std::string className, patterns;
    if (!splitAtFirstColon(entry, className, patterns)) {
      LOG_ERROR("Invalid class to shapetree mapping: " << entry << "\n");
      continue;
    }
    // One entry can list several patterns, and further entries for the same class add to them.
    // Their order counts within a class, since the path lookups stop at the first pattern that
    // matches.
    for (const std::string& pattern : splitAt(patterns, ",")) {
      m_classPathPatterns[className].push_back(pattern);
      LOG_INFO(10, "Got mapping: " << className << " to " << pattern);
    }
  }
}

// The result tells whether a field name translation was parsed, not whether renames or searchable
// attributes were read; malformed entries of those are logged and skipped.
bool ShapeVocabulary::readAttributeMappings(const INIFile& configuration) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_objectTablesByClass.clear();
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPELIB_SHAPE_DATABASE_ATTRIBUTE_REMAPPING.getKey())) {
    const std::vector<std::string> pieces = splitAt(entry, ":");
    if (pieces.size() != 3) {
      LOG_ERROR("Malformed attribute declaration: wrong number of arguments in " << entry);
      continue;
    }
    const std::string& className = pieces[0];
    const std::string& field = pieces[1];
    const std::string& attribute = pieces[2];
    LOG_INFO(10, "Got mapping for " << className << ": " << attribute << " => " << field);
    // A rename to itself is not stored, so a class with nothing but such entries gets no table
    // from them.
    if (field == attribute)
      continue;
    std::shared_ptr<AttributeNameMap>& table = m_attributeMappings[className];
    if (!table)
      table = std::make_shared<AttributeNameMap>();
    // The entry names the field before the attribute, but the table is keyed the other way round:
    // "Part:title:NAME" stores NAME to title. Unlike the value prefixes, the first entry for an
    // attribute wins, as emplace does not overwrite.
    table->emplace(attribute, field);
  }

  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_SEARCHABLE_ATTRIBUTE.getKey())) {
    const std::vector<std::string> pieces = splitAt(entry, ":");
    if (pieces.size() != 2) {
      LOG_ERROR("Malformed searchable attribute declaration: " << entry);
      continue;
    }
    m_searchableAttributes[pieces[0]].push_back(pieces[1]);
    LOG_INFO(10, "Marked " << pieces[0] << "::" << pieces[1] << " as searchable attribute.");
  }

  m_useTreeAttributes = configuration.get(SETTING_SHAPETREE_USE_ATTRIBUTE_TO_SHAPETREE_MAPPING);
  if (m_useTreeAttributes) {
    for (const std::string& entry :
         configuration.getGroup<std::string>(SETTING_SHAPETREE_ATTRIBUTE_TO_SHAPETREE.getKey())) {
      AttributeField field;
      std::string className;
      if (!splitAttributeMapping(entry, className, field.attribute, field.translations, field.position)) {
        LOG_ERROR("Invalid attribute to shapetree mapping: " << entry << "\n");
        continue;
      }
      LOG_INFO(10, "Got mapping for : " << className << ": " << field.attribute);
      // An attribute used for the tree also becomes searchable. This copy must come before the
      // next line, which moves the whole field away and leaves its strings unspecified.
      m_searchableAttributes[className].push_back(field.attribute);
      m_treeAttributeFields[className].push_back(std::move(field));
    }
    // Enumeration values set earlier are dropped when tree attributes are in use, so
    // setEnumerationValues has to run after this reader for its values to stay.
    m_enumerationValues.clear();
  }
  return readFieldTranslations(configuration);
}

// Takes no lock: readAttributeMappings calls it with m_mutex held, and locking that mutex again on
// the same thread would be undefined. One entry whose array parses is enough for true, even if
// others are malformed.
bool ShapeVocabulary::readFieldTranslations(const INIFile& configuration) {
  bool parsed = false;
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_FIELD_NAME_TRANSLATION.getKey())) {
    const std::vector<std::string> pieces = splitAt(entry, ":");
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
    // Each pair is a language and the field's name in it, so one entry can feed several language
    // tables. A later translation of the same field and language overwrites the earlier one.
    for (const auto& translation : translations)
      translationTable(translation.first)[field] = translation.second;
  }
  return parsed;
}

// Finds the language's table ignoring case, or makes one under the lower-cased name. Since "DE"
// and "de" share a table, translateAttributeName can stop at the first language that matches. The
// caller holds m_mutex.
AttributeNameMap& ShapeVocabulary::translationTable(const std::string& language) {
  for (TranslationTable& table : m_fieldTranslations)
    if (caseInsensitiveEqual(table.language, language))
      return table.translations;
  m_fieldTranslations.push_back(TranslationTable{AttributeNameMap(), lower(language)});
  return m_fieldTranslations.back().translations;
}

void ShapeVocabulary::readSearchCategories(const INIFile& configuration) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_CLASSES_IN_SEARCH_CATEGORY.getKey())) {
    std::string category, classes;
    if (!splitAtFirstColon(entry, category, classes)) {
      LOG_ERROR("Invalid search category to class mapping: " << entry << "\n");
      continue;
    }
    // Files both directions together, so that either query is a single lookup:
    // "Seating:chair,sofa" gives Seating the classes chair and sofa, and gives each of those the
    // category Seating. Repeated entries are listed repeatedly.
    for (const std::string& className : splitAt(classes, ",")) {
      m_searchCategoryClasses[category].push_back(className);
      m_classSearchCategories[className].push_back(category);
    }
  }
}

// ---- classes ----

std::string ShapeVocabulary::classOfPath(const std::string& path) const {
  const std::string haystack = upper(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first matching pattern decides, in the map's order of classes and not by the longest or
  // best match. A path that matches nothing gets the general class below.
  for (const auto& patterns : m_classPathPatterns)
    for (const std::string& pattern : patterns.second)
      if (occursIgnoringCase(pattern, haystack))
        return patterns.first;
  return "shapeobject";
}

// False has two meanings, told apart by known: the class has no patterns at all (known is false),
// or it has some and none occurs in the path.
bool ShapeVocabulary::pathBelongsToClass(const std::string& path, const std::string& className, bool& known) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto patterns = m_classPathPatterns.find(className);
  known = patterns != m_classPathPatterns.end();
  if (!known)
    return false;
  const std::string haystack = upper(path);
  for (const std::string& pattern : patterns->second)
    if (occursIgnoringCase(pattern, haystack))
      return true;
  return false;
}

bool ShapeVocabulary::detectClassFromPath(const std::string& path, std::string& className,
                                          std::string& basePath) const {
  const std::string haystack = upper(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& patterns : m_classPathPatterns)
    for (const std::string& pattern : patterns.second) {
      // Searching backwards for an empty pattern would succeed at the end of every path, so it is
      // skipped.
      if (pattern.empty())
        continue;
      // Takes the last occurrence, so the deepest matching component sets the base path. The
      // offset found in the upper-cased copy is used on path itself, which relies on upper-casing
      // keeping the length.
      const std::string::size_type found = haystack.rfind(upper(pattern));
      if (found == std::string::npos)
        continue;
      className = patterns.first;
      // Extends the match to the end of its component. For pattern "chairs" and path
      // "Room/Chairs_old/Leg" the match is at 5, the search for a slash starts at 11 and finds 15,
      // and the base path is "Room/Chairs_old". Without a further slash it is the whole path.
      const std::string::size_type slash = path.find('/', found + pattern.size());
      basePath = slash == std::string::npos ? path : path.substr(0, slash);
      return true;
    }
  return false;
}

// ---- attributes ----

std::shared_ptr<AttributeNameMap> ShapeVocabulary::attributeMapping(const std::string& className) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_attributeMappings.find(className);
  return it == m_attributeMappings.end() ? nullptr : it->second;
}

std::shared_ptr<AttributeNameMap> ShapeVocabulary::valuePrefixes(const std::string& className) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return valuePrefixesLocked(className);
}

// For callers that already hold m_mutex. A class without a table of its own gets the default one;
// the result is null if that does not exist either, as before readValuePrefixes has run.
std::shared_ptr<AttributeNameMap> ShapeVocabulary::valuePrefixesLocked(const std::string& className) const {
  auto it = m_valuePrefixes.find(className);
  if (it == m_valuePrefixes.end())
    it = m_valuePrefixes.find(std::string());
  return it == m_valuePrefixes.end() ? nullptr : it->second;
}

void ShapeVocabulary::objectTables(const std::string& className, std::shared_ptr<AttributeNameMap>& mapping,
                                   std::shared_ptr<AttributeNameMap>& prefixes) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto known = m_objectTablesByClass.find(className);
  // The first request for a class remembers both pointers, nulls included, so later ones need one
  // lookup. Code that changes either source map must therefore clear m_objectTablesByClass, as the
  // readers do.
  if (known == m_objectTablesByClass.end()) {
    const auto it = m_attributeMappings.find(className);
    ObjectTables tables{it == m_attributeMappings.end() ? nullptr : it->second, valuePrefixesLocked(className)};
    known = m_objectTablesByClass.emplace(className, std::move(tables)).first;
  }
  mapping = known->second.mapping;
  prefixes = known->second.prefixes;
}

bool ShapeVocabulary::usesTreeAttributes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_useTreeAttributes;
}

std::vector<AttributeField> ShapeVocabulary::treeAttributeFields(const std::string& className) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_treeAttributeFields.find(className);
  return it == m_treeAttributeFields.end() ? std::vector<AttributeField>() : it->second;
}

ShapeVocabulary::StringList ShapeVocabulary::searchableAttributes(const std::string& className) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return listOf(m_searchableAttributes, className);
}

bool ShapeVocabulary::hasSearchableAttributes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_searchableAttributes)
    if (!entry.second.empty())
      return true;
  return false;
}

std::string ShapeVocabulary::translateAttributeName(const std::string& attribute, const std::string& language) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const TranslationTable& table : m_fieldTranslations)
    if (caseInsensitiveEqual(table.language, language)) {
      // A language without this attribute ends the search too, and the name comes back
      // untranslated.
      const auto it = table.translations.find(attribute);
      return it == table.translations.end() ? attribute : it->second;
    }
  return attribute;
}

// ---- search categories ----

ShapeVocabulary::StringList ShapeVocabulary::searchCategories() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  StringList categories;
  for (const auto& entry : m_searchCategoryClasses)
    categories.push_back(entry.first);
  return categories;
}

ShapeVocabulary::StringList ShapeVocabulary::classesInCategory(const std::string& category) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return listOf(m_searchCategoryClasses, category);
}

ShapeVocabulary::StringList ShapeVocabulary::categoriesOfClass(const std::string& className) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return listOf(m_classSearchCategories, className);
}

// ---- enumeration values ----

ShapeVocabulary::StringList ShapeVocabulary::enumerationValues(const std::string& className,
                                                               const std::string& attribute) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_enumerationValues.find(std::make_pair(className, attribute));
  return it == m_enumerationValues.end() ? StringList() : it->second;
}

void ShapeVocabulary::setEnumerationValues(EnumerationValues values) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces the whole map instead of merging. The old values leave in the parameter, which is
  // destroyed after the lock guard, so freeing them does not hold up other threads.
  m_enumerationValues.swap(values);
}

void orderEnumerationValues(ShapeVocabulary::EnumerationValues& map, const INIFile& ini, const std::string& language) {
  const std::string languageKey = upper(language);
  for (auto& entry : map) {
    // Class "Part" and attribute "Color" with language "de" look for the group
    // "PART_COLOR_ENUMERATION_VALUES/ENUMERATION_DE", then for the same name without "_DE". The
    // language group replaces the plain one and is not merged with it; with neither, the values
    // keep their order.
    const std::string base = upper(entry.first.first) + "_" + upper(entry.first.second) + "_ENUMERATION_VALUES";
    const std::string plainGroup = base + "/ENUMERATION";
    const std::string languageGroup = plainGroup + "_" + languageKey;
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
    // Configured values come first in configured order, then the remaining ones in their old
    // order. Values red, blue, green with the order green, black, red become green, red, blue;
    // with includeAll set, black stays as well, between green and red. Values compare exactly,
    // including case.
    for (const std::string& value : order)
      if (includeAll || contains(values, value))
        sorted.push_back(value);
    for (const std::string& value : values)
      if (!contains(order, value))
        sorted.push_back(value);
    values.swap(sorted);
  }
}

// Scans the configuration on every call and keeps nothing. A class may have several entries: one
// that is malformed or lacks the language is passed over, and the search goes on. The class name
// itself is the answer when no entry helps.
std::string translateClassName(const INIFile& configuration, const std::string& className,
                               const std::string& language) {
  for (const std::string& entry :
       configuration.getGroup<std::string>(SETTING_SHAPE_DATABASE_CLASS_NAME_TRANSLATION.getKey())) {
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
