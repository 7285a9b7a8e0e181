/*
 * Forwards geometry requests to the shape database, wrapping the plain id in the database's own id
 * type. The points are emptied first, so a null database gives none rather than the caller's old
 * ones.
 */
#include "engine/navigation/ShapeDatabaseGeometrySource.h"

#include "engine/shapes/database/ShapeDatabaseAPI.h"

ShapeDatabaseGeometrySource::ShapeDatabaseGeometrySource(
    std::shared_ptr<ShapeDatabaseAPI> database)
    : m_database(std::move(database)) {}

void ShapeDatabaseGeometrySource::getShapeGeometryInSrs(const unsigned long long& shapeId,
                                                        std::vector<Vector3<float>>& points,
                                                        const std::string& srs) const {
  points.clear();
  if (m_database)
    m_database->getShapeGeometryInSrs(ShapeDatabaseAPI::ShapeId(shapeId), points, srs);
}
