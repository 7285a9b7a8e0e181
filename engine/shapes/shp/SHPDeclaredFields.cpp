#include "engine/shapes/shp/SHPDeclaredFields.h"

#include "engine/shapes/shp/SHPFieldIndex.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <cpl_error.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <cstdint>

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

namespace {

// Where an object of one shapefile gets its name and path written, for one
// field index and one generation of the mapping: a list reads the label of
// place after place of the same few templates, and mapping the names anew
// for every read was most of it.
struct WrittenFields {
  std::uint64_t index = 0;
  std::uint64_t mapping = ~std::uint64_t(0);
  int name = -1;
  // Up to the first level without a field.
  std::array<int, kMaxGroupFields> groups{};
  std::size_t groupCount = 0;
};

} // namespace

std::string SHPDeclaredFields::text(int index) const {
  if (index < 0 || index >= m_definition->GetFieldCount())
    return std::string();
  SHPFieldMapping* mapping = m_shapefile->usesFieldMapping() ? SHPFieldMapping::getInstance() : nullptr;
  // Read before the mapping is, as the port does.
  const std::uint64_t generation = mapping ? mapping->generation() : 0;
  const SHPFieldIndex& fields = m_shapefile->fieldIndex();
  constexpr std::size_t kKept = 4;
  thread_local std::array<WrittenFields, kKept> kept;
  thread_local std::size_t nextReused = 0;
  WrittenFields* written = nullptr;
  // Kept only where the shapefile's index answers for its layer.
  const bool keepable = fields.covers(m_definition);
  for (WrittenFields& candidate : kept)
    if (keepable && candidate.index == fields.generation() && candidate.mapping == generation)
      written = &candidate;
  WrittenFields fresh;
  if (!written) {
    written = keepable ? &kept[nextReused] : &fresh;
    if (keepable)
      nextReused = (nextReused + 1) % kKept;
    written->index = fields.generation();
    written->mapping = generation;
    written->name = mapped("NAME", "");
    written->groupCount = 0;
    for (unsigned n = 0; n < kMaxGroupFields; ++n) {
      const int field = mapped("GROUP", "_L_" + std::to_string(n));
      if (field < 0)
        break;
      written->groups[written->groupCount++] = field;
    }
  }
  // In the order the object is given them when it is made: the name, then
  // the path, a later write to the same field winning.
  const std::string* value = written->name == index ? m_name : nullptr;
  const std::size_t count = std::min(m_groups->size(), written->groupCount);
  for (std::size_t n = 0; n < count; ++n)
    if (written->groups[n] == index)
      value = &(*m_groups)[n];
  if (!value)
    return std::string();
  // The port writes the text as a C string.
  const char* text = value->c_str();
  if (m_definition->GetFieldDefn(index)->GetType() == OFTString)
    return text;
  // Another type converts the text as the feature would; rare enough to
  // go through a feature of its own. Quietly: the object warned of a text
  // it could not convert once, when it was made, not at every read.
  OGRFeature feature(m_definition);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  feature.SetField(index, text);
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
