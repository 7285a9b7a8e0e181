#pragma once
// The shape database's view of one shape: its attributes come from the
// shape's data port in the current language, with configured attribute names
// mapped to data field names, optional value prefixes, and local values that
// take precedence over the data (values derived from the tree path, and every
// value read once).
//
// Threads: the object's lock covers its reads of the data port and its value
// caches. The mapping and prefixes are set by the database while it
// prepares the object, before it is handed out.

#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ShapeTreeEntry;

namespace shp {
class SHPDeclaredFields;
class SHPObjectDataPort;
class SHPObjectGeometryPort;
} // namespace shp

// Lexicographic after upper-casing each character in the global locale.
struct case_insensitive_less {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Equal as case_insensitive_less sees it.
bool caseInsensitiveEqual(const std::string& a, const std::string& b);

using AttributeNameMap = std::map<std::string, std::string, case_insensitive_less>;

class ShapeLibShapeObject;

// What an object needs of its database.
class ShapeObjectSource {
public:
  virtual ~ShapeObjectSource() = default;
  virtual std::string getCurrentLanguageID() const = 0;
  virtual bool isShapeTOCUTF8Encoded() const = 0;
  // The entry the shape was filed under, or null.
  virtual ShapeTreeEntry* getShapeTreeEntry(const shapedatabase::ShapeId& id) const = 0;
  virtual std::string resolveIconPath(const std::string& name) const = 0;
  // The object was given a value of its own, which no object made anew
  // from the data would have: the database keeps it from now on. Called
  // outside the object's lock.
  virtual void keepObjectWithValues(const ShapeLibShapeObject& /*object*/) const {}
};

class ShapeLibShapeObject : public ShapeObject {
public:
  ShapeLibShapeObject(shp::SHPObjectDataPort* dataPort, shapedatabase::ShapeId id, const ShapeObjectSource* database);

  const shapedatabase::ShapeId& getID() const override { return m_id; }
  std::string getName() const override { return getAttributeValue("name"); }
  std::string getCategory() const override { return getAttributeValue("category"); }
  // The resolved icon of the shape's tree entry or its nearest ancestor.
  // Throws "Internal database error." when the shape has no entry.
  std::string getIconFilename() const override;
  // Lower-case attribute names of the data's fields, without local values.
  std::vector<std::string> listAttributes() const override;
  bool hasAttribute(const std::string& name) const override;
  std::string getAttributeValue(const std::string& name) const override;

  std::string toAttributeName(const std::string& fieldName) const;
  // The attribute a data field stands for under the mapping (may be null).
  static std::string attributeNameFor(const std::string& fieldName, const AttributeNameMap* mapping);
  std::string toDatabaseFieldName(const std::string& attributeName) const;

  // What an object without values of its own gives for the attribute,
  // read straight from the data without an object: a long list reads the
  // names of its places so. Either table may be null.
  static std::string readAttributeValue(shp::SHPObjectDataPort& dataPort, const AttributeNameMap* mapping,
                                        const AttributeNameMap* prefixes, const std::string& name,
                                        const std::string& language, bool utf8);
  // The same for a place declared and not made yet, read from what its
  // object would hold.
  static std::string readAttributeValue(const shp::SHPDeclaredFields& fields, const AttributeNameMap* mapping,
                                        const AttributeNameMap* prefixes, const std::string& name,
                                        const std::string& language, bool utf8);
  // What hasAttribute gives on an object without values of its own.
  static bool hasStoredAttribute(const shp::SHPObjectDataPort& dataPort, const AttributeNameMap* mapping,
                                 const std::string& name, const std::string& language);
  static bool hasStoredAttribute(const shp::SHPDeclaredFields& fields, const AttributeNameMap* mapping,
                                 const std::string& name, const std::string& language);

  void setAttributeMapping(std::shared_ptr<AttributeNameMap> mapping) { m_attributeMapping = std::move(mapping); }
  void setAttributeValuePrefixes(std::shared_ptr<AttributeNameMap> prefixes) { m_valuePrefixes = std::move(prefixes); }
  void setAttributeValue(const std::string& name, const std::string& value);

  shp::SHPObjectDataPort* getDataPort() const { return m_dataPort; }
  shp::SHPObjectGeometryPort* getGeometryPort() const;

  // The steps of the reads above, for a scan of many shapes of one class
  // that maps each attribute to its field once: the data field of an
  // attribute, the value with its prefix, and the field's text (false
  // when the data has no such field).
  static std::string fieldNameFor(const std::string& attributeName, const AttributeNameMap* mapping);
  static std::string prefixedBy(const AttributeNameMap* prefixes, const std::string& name, const std::string& value);
  static bool readStored(shp::SHPObjectDataPort& dataPort, const std::string& field, const std::string& language,
                         bool utf8, std::string& value);
  static bool readStored(const shp::SHPDeclaredFields& fields, const std::string& field,
                         const std::string& language, bool utf8, std::string& value);
  // The same at the index findLocalized gave for the field.
  static bool readStoredAt(const shp::SHPDeclaredFields& fields, int index, bool utf8, std::string& value);
  // The name hasStoredAttribute looks for first: the localized field.
  static std::string localizedFieldName(const std::string& field, const std::string& language);

private:
  std::string prefixed(const std::string& name, const std::string& value) const;

  shapedatabase::ShapeId m_id;
  shp::SHPObjectDataPort* m_dataPort;
  const ShapeObjectSource* m_database;
  std::shared_ptr<AttributeNameMap> m_attributeMapping;
  std::shared_ptr<AttributeNameMap> m_valuePrefixes;
  // The values set on the object; they stand whatever the data says.
  std::map<std::string, std::string, case_insensitive_less> m_localValues;
  // What reads of the data found, valid while the data port's attributes
  // are those of m_readTransaction: a streamed shape is made before its
  // record arrives, and the record then fills in its name and the rest.
  mutable std::map<std::string, std::string, case_insensitive_less> m_readValues;
  // Names whose read found no field. Kept apart from the local values so
  // that a read never makes a missing attribute appear to exist.
  mutable std::set<std::string, case_insensitive_less> m_absentValues;
  mutable unsigned m_readTransaction = 0;
  mutable std::recursive_mutex m_mutex;
};
