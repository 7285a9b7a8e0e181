#pragma once
// The words of the shape database: which tree paths make which class, how a
// class's attribute names map onto the record's fields and which prefixes
// their values take, which attributes are searchable and which take their
// values from the tree, the search categories, the translations of field
// names, and the enumeration values found in the shapes loaded.
//
// Threads: one mutex guards every table. The configuration is read once
// (read...) on the service's start-up thread; enumeration values are
// replaced whole after each load, on the loading thread; the queries run on
// any thread and return copies. No method calls out while holding the lock,
// so the database may call in while it holds its own.

#include "engine/shapes/database/ShapeDatabaseConfiguration.h"
#include "engine/shapes/database/ShapeLibShapeObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class INIFile;

class ShapeVocabulary {
public:
  using StringList = std::vector<std::string>;
  // (class, lower-case attribute) to the distinct values.
  using EnumerationValues = std::map<std::pair<std::string, std::string>, StringList>;

  // ---- configuration, read once ----
  void readValuePrefixes(const INIFile& configuration);
  // Nothing unless the class-to-tree mapping is switched on.
  void readClassPatterns(const INIFile& configuration);
  // Field remappings, searchable attributes, the tree-derived attributes
  // (when switched on) and field name translations; false when no field
  // translation could be read.
  bool readAttributeMappings(const INIFile& configuration);
  void readSearchCategories(const INIFile& configuration);

  // ---- classes ----
  // The first class, in byte order of the names, one of whose patterns
  // occurs in the path (ignoring case); "shapeobject" when none does.
  std::string classOfPath(const std::string& path) const;
  // False also for a class without patterns; `known` tells which.
  bool pathBelongsToClass(const std::string& path, const std::string& className, bool& known) const;
  // The class whose pattern occurs last-most in the path, and the path up
  // to the end of the component the pattern ends in.
  bool detectClassFromPath(const std::string& path, std::string& className, std::string& basePath) const;

  // ---- attributes ----
  // Null when the class maps no field.
  std::shared_ptr<AttributeNameMap> attributeMapping(const std::string& className) const;
  // The class's own prefixes, else the defaults; null before they are read.
  std::shared_ptr<AttributeNameMap> valuePrefixes(const std::string& className) const;
  // Both of the above at once, as every new shape object needs them.
  void objectTables(const std::string& className, std::shared_ptr<AttributeNameMap>& mapping,
                    std::shared_ptr<AttributeNameMap>& prefixes) const;
  bool usesTreeAttributes() const;
  std::vector<AttributeField> treeAttributeFields(const std::string& className) const;
  StringList searchableAttributes(const std::string& className) const;
  // Whether any class has a searchable attribute.
  bool hasSearchableAttributes() const;
  // In the language, else the name itself.
  std::string translateAttributeName(const std::string& attribute, const std::string& language) const;

  // ---- search categories ----
  StringList searchCategories() const;
  StringList classesInCategory(const std::string& category) const;
  StringList categoriesOfClass(const std::string& className) const;

  // ---- enumeration values ----
  StringList enumerationValues(const std::string& className, const std::string& attribute) const;
  void setEnumerationValues(EnumerationValues values);

private:
  std::shared_ptr<AttributeNameMap> valuePrefixesLocked(const std::string& className) const;

  struct TranslationTable {
    // Field name to translated name.
    AttributeNameMap translations;
    // Lower case.
    std::string language;
  };
  // Appends an empty table for a language not met before.
  AttributeNameMap& translationTable(const std::string& language);
  bool readFieldTranslations(const INIFile& configuration);

  mutable std::mutex m_mutex;
  std::map<std::string, StringList> m_classPathPatterns;
  std::map<std::string, std::shared_ptr<AttributeNameMap>, case_insensitive_less> m_attributeMappings;
  std::map<std::string, std::shared_ptr<AttributeNameMap>, case_insensitive_less> m_valuePrefixes;
  // What objectTables found for each class name as asked, byte for byte: a
  // case-insensitive search of the two maps was a tenth of making an object.
  // Emptied whenever either map is read anew.
  struct ObjectTables {
    std::shared_ptr<AttributeNameMap> mapping;
    std::shared_ptr<AttributeNameMap> prefixes;
  };
  mutable std::unordered_map<std::string, ObjectTables> m_objectTablesByClass;
  bool m_useTreeAttributes = false;
  std::map<std::string, std::vector<AttributeField>> m_treeAttributeFields;
  std::map<std::string, StringList> m_searchableAttributes;
  std::vector<TranslationTable> m_fieldTranslations;
  std::map<std::string, StringList> m_searchCategoryClasses;
  std::map<std::string, StringList> m_classSearchCategories;
  EnumerationValues m_enumerationValues;
};

// Puts each list whose class and attribute the configuration orders into
// that order (the language's own order first, else the plain one): the
// configured values first (all of them, or those that occur), then the
// rest as they came.
void orderEnumerationValues(ShapeVocabulary::EnumerationValues& values, const INIFile& configuration,
                            const std::string& language);

// The class name in the language, from the configuration, else the name.
std::string translateClassName(const INIFile& configuration, const std::string& className,
                               const std::string& language);
