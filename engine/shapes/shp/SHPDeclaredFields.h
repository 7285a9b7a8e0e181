#pragma once
// The fields an object of a shapefile would hold if it were made now for a
// declared place: its name and group path written as the persistent data
// port writes them, every other field unset. A long table of contents
// declares far more places than are ever made, and a list or a scan that
// reads their texts must not make one heavy object each to do so.
//
// Read-only and cheap to make: it points at the shapefile, the name and the
// path, which must outlive it (the shape database's lock keeps them).

#include <string>
#include <vector>

class OGRFeatureDefn;

namespace shp {

class SHPShapefile;

class SHPDeclaredFields {
public:
  // The shapefile has its layer.
  SHPDeclaredFields(const SHPShapefile& shapefile, const std::string& name, const std::vector<std::string>& groups);

  // Whether the object's port would have the field (unmapped name).
  bool hasField(const std::string& field) const;
  // The index the port finds for the field in the language; -1 for none.
  int findLocalized(const std::string& field, const std::string& language) const;
  // What the port reads from the field at the index: empty where nothing
  // was written.
  std::string text(int index) const;
  // The names of the fields, in the layer's order.
  std::vector<std::string> listFields() const;

private:
  // The field a logical name (mapped as the port maps it) and suffix name.
  int mapped(const std::string& logicalName, const std::string& suffix) const;

  const SHPShapefile* m_shapefile;
  OGRFeatureDefn* m_definition;
  const std::string* m_name;
  const std::vector<std::string>* m_groups;
};

} // namespace shp
