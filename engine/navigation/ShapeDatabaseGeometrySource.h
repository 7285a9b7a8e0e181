#pragma once
// The path builder's view of the shape database: the geometry of a stored
// shape in a given spatial reference.

#include "engine/navigation/ShapeGeometrySource.h"

#include <memory>

class ShapeDatabaseAPI;

class ShapeDatabaseGeometrySource final : public ShapeGeometrySource {
public:
  explicit ShapeDatabaseGeometrySource(std::shared_ptr<ShapeDatabaseAPI> database);
  ~ShapeDatabaseGeometrySource() = default;

  void getShapeGeometryInSrs(const unsigned long long& shapeId, std::vector<Vector3<float>>& points,
                             const std::string& srs) const override;

private:
  std::shared_ptr<ShapeDatabaseAPI> m_database;
};
