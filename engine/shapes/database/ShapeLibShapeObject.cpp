/*
 * Reads a shape's attributes by turning an attribute name into a data field name, looking that
 * field up for the current language and putting a configured prefix before the text. The object's
 * own methods consult values set on the object first, then results cached since the last record,
 * and the data last. The static functions do the same steps without an object, over a data port or
 * declared fields, and the object's methods build on them, so both ways give the same answers.
 */
#include "engine/shapes/database/ShapeLibShapeObject.h"
#include "engine/shapes/database/ShapeText.h"

#include "engine/foundation/util/TextUtils.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/shp/SHPDeclaredFields.h"
#include "engine/shapes/shp/SHPFieldIndex.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <ogr_feature.h>

#include <locale>
#include <stdexcept>

namespace {

using shapetext::lower;

// One empty map shared by the objects that have no mapping of their own. It must stay empty: an
// entry added through one object would rename attributes for the others.
const std::shared_ptr<AttributeNameMap>& emptyMapping() {
  static const std::shared_ptr<AttributeNameMap> mapping = std::make_shared<AttributeNameMap>();
  return mapping;
}

bool beginsWithGr(const std::string& name) {
  return name.size() >= 2 && caseInsensitiveEqual(name.substr(0, 2), "gr");
}

} // namespace

// Comparing as unsigned char puts bytes above 127 after ASCII, whatever the sign of char. When one
// name begins the other, the shorter sorts first. The maps built on this order need the global
// locale's case rules to stay the same while they hold entries, or lookups could miss existing
// keys.
bool case_insensitive_less::operator()(const std::string& a, const std::string& b) const {
  const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale());
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char ca = ctype.toupper(a[i]);
    const char cb = ctype.toupper(b[i]);
    if (ca != cb)
      return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
  }
  return a.size() < b.size();
}

bool caseInsensitiveEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ctype.toupper(a[i]) != ctype.toupper(b[i]))
      return false;
  return true;
}

// Keeps the data port and database as plain pointers without owning them, so both must outlive the
// object.
ShapeLibShapeObject::ShapeLibShapeObject(shp::SHPObjectDataPort* dataPort, shapedatabase::ShapeId id,
                                         const ShapeObjectSource* database)
    : m_id(id), m_dataPort(dataPort), m_database(database), m_attributeMapping(emptyMapping()) {}

// Drops a language prefix of two or three letters, then applies the mapping. "de_name" and
// "deu_name" both become "name", while "grc_name" stays whole because of the "gr" exception, which
// does not cover two-letter prefixes: "gr_name" becomes "name".
std::string ShapeLibShapeObject::fieldNameFor(const std::string& attributeName, const AttributeNameMap* mapping) {
  std::string name = attributeName;
  const std::string::size_type underscore = name.find('_');
  if (underscore == 2)
    name = name.substr(3);
  else if (underscore == 3 && !beginsWithGr(name))
    name = name.substr(4);
  if (mapping) {
    // The lookup uses the name without its prefix, so mapping keys must be written without one. A
    // name with no entry is used as the field name unchanged.
    const auto it = mapping->find(name);
    if (it != mapping->end())
      return it->second;
  }
  return name;
}

std::string ShapeLibShapeObject::toDatabaseFieldName(const std::string& attributeName) const {
  return fieldNameFor(attributeName, m_attributeMapping.get());
}

std::string ShapeLibShapeObject::toAttributeName(const std::string& fieldName) const {
  return attributeNameFor(fieldName, m_attributeMapping.get());
}

std::string ShapeLibShapeObject::attributeNameFor(const std::string& fieldName, const AttributeNameMap* mapping) {
  std::string name = fieldName;
  const std::string::size_type underscore = name.find('_');
  // Not the exact reverse of fieldNameFor: prefixes of one or two letters are dropped here, and
  // those beginning with "gr" are kept. "DE_NAME" becomes "NAME", but "GR_NAME" and "DEU_NAME"
  // stay as they are.
  if ((underscore == 1 || underscore == 2) && !beginsWithGr(name))
    name = name.substr(underscore + 1);
  // The map is keyed by attribute, so finding a field means scanning its values. If two attributes
  // map to the same field, the first in key order is returned.
  if (mapping)
    for (const auto& entry : *mapping)
      if (caseInsensitiveEqual(entry.second, name))
        return entry.first;
  return name;
}

std::vector<std::string> ShapeLibShapeObject::listAttributes() const {
  // The set merges language variants and sorts the result: "DE_NAME" and "EN_NAME" give a single
  // "name" when no mapping applies.
  std::set<std::string> names;
  for (const std::string& field : m_dataPort->listAttributes())
    names.insert(lower(toAttributeName(field)));
  return std::vector<std::string>(names.begin(), names.end());
}

bool ShapeLibShapeObject::hasAttribute(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::string language = m_database->getCurrentLanguageID();
  // A local value counts under the plain name or its language form: with language "de", a value
  // set as "de_name" makes "name" exist. The read caches are not asked, since the data itself
  // answers below.
  if (m_localValues.count(name) || m_localValues.count(language + "_" + name))
    return true;
  return hasStoredAttribute(*m_dataPort, m_attributeMapping.get(), name, language);
}

namespace {

// The data field of the attribute, localized first.
template <class HasField>
bool hasStoredField(const std::string& field, const std::string& language, const HasField& hasField) {
  return hasField(ShapeLibShapeObject::localizedFieldName(field, language)) || hasField(field);
}

} // namespace

std::string ShapeLibShapeObject::localizedFieldName(const std::string& field, const std::string& language) {
  // Language "de" and field "name" give "DE_NAME".
  return shapetext::upper(language + "_" + field);
}

bool ShapeLibShapeObject::hasStoredAttribute(const shp::SHPObjectDataPort& dataPort, const AttributeNameMap* mapping,
                                             const std::string& name, const std::string& language) {
  return hasStoredField(fieldNameFor(name, mapping), language,
                        [&dataPort](const std::string& field) { return dataPort.hasAttribute(field); });
}

bool ShapeLibShapeObject::hasStoredAttribute(const shp::SHPDeclaredFields& fields, const AttributeNameMap* mapping,
                                             const std::string& name, const std::string& language) {
  return hasStoredField(fieldNameFor(name, mapping), language,
                        [&fields](const std::string& field) { return fields.hasField(field); });
}

std::string ShapeLibShapeObject::getAttributeValue(const std::string& name) const {
  // The whole read, so that readers on two threads never race on the caches.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::string language = m_database->getCurrentLanguageID();
  // A new object has no local values: its first read skips making the
  // localized name to look for.
  if (!m_localValues.empty()) {
    // The exact name wins over the language form when both were set. The prefix is looked up under
    // the requested name in either case.
    auto it = m_localValues.find(name);
    if (it == m_localValues.end())
      it = m_localValues.find(language + "_" + name);
    if (it != m_localValues.end())
      return prefixed(name, it->second);
  }
  // A record received since the last read replaced the data.
  const unsigned transaction = m_dataPort->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES);
  if (transaction != m_readTransaction) {
    // Both caches go together: a field missing from the old record may be present in the new one.
    // Local values are untouched.
    m_readValues.clear();
    m_absentValues.clear();
    m_readTransaction = transaction;
  }
  const auto read = m_readValues.find(name);
  if (read != m_readValues.end())
    return prefixed(name, read->second);
  // A missing attribute reads as an empty string, just like an empty field; hasAttribute tells the
  // two apart.
  if (m_absentValues.count(name))
    return std::string();

  std::string value;
  const bool present =
      readStored(*m_dataPort, toDatabaseFieldName(name), language, m_database->isShapeTOCUTF8Encoded(), value);
  // Each name is read from the data at most once per record.
  if (present)
    m_readValues[name] = value;
  else
    m_absentValues.insert(name);
  // The caches hold the text without its prefix, so the prefix is added on each return and never
  // twice.
  return prefixed(name, value);
}

bool ShapeLibShapeObject::readStored(shp::SHPObjectDataPort& dataPort, const std::string& field,
                                     const std::string& language, bool utf8, std::string& value) {
  // A stored feature's missing field is found as the port would look for
  // it, without its exception: a list reads the labels of every place, and
  // an exception per place without a category was most of a list's time.
  if (auto* stored = dynamic_cast<shp::SHPObjectPersistentDataPort*>(&dataPort)) {
    // Stands in for the shapefile's index when the stored port has no shapefile.
    static const shp::SHPFieldIndex unindexed;
    const shp::SHPShapefile* shapefile = stored->getShapefile();
    const shp::SHPFieldIndex& fields = shapefile ? shapefile->fieldIndex() : unindexed;
    // Only a negative index ends the read early. A field that is found, a port without a feature
    // and other kinds of port go on to the ordinary read below.
    if (stored->m_pFeature && fields.findLocalized(stored->m_pFeature->GetDefnRef(), field, language) < 0) {
      value.clear();
      return false;
    }
  }
  // Any runtime_error from the port counts as a missing field. Clearing value keeps a caller that
  // reuses one string from seeing the previous shape's text.
  try {
    value = dataPort.asLocalizedString(field, language);
    if (!utf8)
      value = convertLatin1toUTF8(value);
  } catch (const std::runtime_error&) {
    value.clear();
    return false;
  }
  return true;
}

bool ShapeLibShapeObject::readStored(const shp::SHPDeclaredFields& fields, const std::string& field,
                                     const std::string& language, bool utf8, std::string& value) {
  return readStoredAt(fields, fields.findLocalized(field, language), utf8, value);
}

// The index must come from findLocalized on fields laid out like these. A negative one means no
// such field and gives false with an empty value.
bool ShapeLibShapeObject::readStoredAt(const shp::SHPDeclaredFields& fields, int index, bool utf8,
                                       std::string& value) {
  if (index < 0) {
    value.clear();
    return false;
  }
  value = fields.text(index);
  if (!utf8)
    value = convertLatin1toUTF8(value);
  return true;
}

std::string ShapeLibShapeObject::readAttributeValue(const shp::SHPDeclaredFields& fields,
                                                    const AttributeNameMap* mapping, const AttributeNameMap* prefixes,
                                                    const std::string& name, const std::string& language, bool utf8) {
  std::string value;
  // The result can be ignored: a missing field leaves value empty, and prefixedBy returns an empty
  // value as it is.
  readStored(fields, fieldNameFor(name, mapping), language, utf8, value);
  return prefixedBy(prefixes, name, value);
}

std::string ShapeLibShapeObject::readAttributeValue(shp::SHPObjectDataPort& dataPort, const AttributeNameMap* mapping,
                                                    const AttributeNameMap* prefixes, const std::string& name,
                                                    const std::string& language, bool utf8) {
  std::string value;
  readStored(dataPort, fieldNameFor(name, mapping), language, utf8, value);
  return prefixedBy(prefixes, name, value);
}

std::string ShapeLibShapeObject::prefixedBy(const AttributeNameMap* prefixes, const std::string& name,
                                            const std::string& value) {
  // An empty value gets no prefix, so a missing attribute never shows as a bare prefix. With
  // prefix "No. " for the attribute, "12" becomes "No. 12" and "" stays "".
  if (value.empty() || !prefixes)
    return value;
  // Looked up by the name the caller passed, with its language prefix still on: an entry for
  // "name" does not apply to a request for "de_name".
  const auto it = prefixes->find(name);
  return it == prefixes->end() ? value : it->second + value;
}

std::string ShapeLibShapeObject::prefixed(const std::string& name, const std::string& value) const {
  return prefixedBy(m_valuePrefixes.get(), name, value);
}

void ShapeLibShapeObject::setAttributeValue(const std::string& name, const std::string& value) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Hides the data's value from now on, even when the new value is empty: hasAttribute is then
    // true and the read gives an empty string.
    m_localValues[name] = value;
    m_absentValues.erase(name);
  }
  // The inner block has released the lock by now, as keepObjectWithValues expects.
  if (m_database)
    m_database->keepObjectWithValues(*this);
}

shp::SHPObjectGeometryPort* ShapeLibShapeObject::getGeometryPort() const {
  // The lock covers fetching the pointer only, not what the caller does with the geometry
  // afterwards.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_dataPort->getGeometry();
}

std::string ShapeLibShapeObject::getIconFilename() const {
  // Needs no lock, as it uses only the id and the database pointer, which are set at construction
  // and not changed by this class.
  const ShapeTreeEntry* entry = m_database->getShapeTreeEntry(m_id);
  if (!entry)
    throw std::runtime_error("Internal database error.");
  return m_database->resolveIconPath(entry->getIconFilename());
}
