#include "engine/shapes/shp/SHPDeclaredFields.h"

#include "engine/shapes/shp/SHPFieldIndex.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <cpl_error.h>
#include <ogrsf_frmts.h>

#include <algorithm>

namespace shp {

SHPDeclaredFields::SHPDeclaredFields(const SHPShapefile& shapefile, const std::string& name,
                                     const std::vector<std::string>& groups)
    : m_shapefile(&shapefile), m_definition(shapefile.getLayer()->GetLayerDefn()), m_name(&name),
      m_groups(&groups) {}

int SHPDeclaredFields::mapped(const std::string& logicalName, const std::string& suffix) const {
  SHPFieldMapping* mapping = m_shapefile->usesFieldMapping() ? SHPFieldMapping::getInstance() : nullptr;
  std::string name = mapping ? mapping->getMappedField(logicalName) : logicalName;
  name += suffix;
  return m_shapefile->fieldIndex().find(m_definition, name);
}

bool SHPDeclaredFields::hasField(const std::string& field) const {
  return m_shapefile->fieldIndex().find(m_definition, field) >= 0;
}

int SHPDeclaredFields::findLocalized(const std::string& field, const std::string& language) const {
  return m_shapefile->fieldIndex().findLocalized(m_definition, field, language);
}

std::string SHPDeclaredFields::text(int index) const {
  if (index < 0 || index >= m_definition->GetFieldCount())
    return std::string();
  // In the order the object is given them when it is made: the name, then
  // the path, a later write to the same field winning.
  const std::string* written = nullptr;
  if (mapped("NAME", "") == index)
    written = m_name;
  const std::size_t count = std::min<std::size_t>(m_groups->size(), kMaxGroupFields);
  for (std::size_t n = 0; n < count; ++n) {
    const int field = mapped("GROUP", "_L_" + std::to_string(n));
    if (field < 0)
      break;
    if (field == index)
      written = &(*m_groups)[n];
  }
  if (!written)
    return std::string();
  // The port writes the text as a C string.
  const char* value = written->c_str();
  if (m_definition->GetFieldDefn(index)->GetType() == OFTString)
    return value;
  // Another type converts the text as the feature would; rare enough to
  // go through a feature of its own. Quietly: the object warned of a text
  // it could not convert once, when it was made, not at every read.
  OGRFeature feature(m_definition);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  feature.SetField(index, value);
  CPLPopErrorHandler();
  return feature.GetFieldAsString(index);
}

std::vector<std::string> SHPDeclaredFields::listFields() const {
  std::vector<std::string> names;
  for (int i = 0; i < m_definition->GetFieldCount(); ++i)
    names.emplace_back(m_definition->GetFieldDefn(i)->GetNameRef());
  return names;
}

} // namespace shp
