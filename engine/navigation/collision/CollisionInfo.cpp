/*
 * Answers collision queries from two sources: the ellipsoid decides where a position is valid and
 * supplies the boundary surface, and the iso field supplies terrain heights and normals. Terrain
 * queries first convert the Cartesian position to geodetic coordinates with m_datum, while
 * boundary queries pass it to the ellipsoid unchanged. The constructor refuses a null source, so
 * the methods use both pointers without a check.
 */
#include "engine/navigation/collision/CollisionInfo.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/collision/CollisionEllipsoid.h"
#include "engine/navigation/collision/CollisionSettings.h"
#include "engine/navigation/collision/IsoField.h"

#include <stdexcept>

namespace {

// Called from the initializer list, so a null field throws before the constructor body runs.
const IsoField* requireField(const IsoField* field) {
  if (!field)
    throw std::runtime_error("No IsoField loaded.");
  return field;
}

} // namespace

HeightmapEllipsoidCollisionInfo::HeightmapEllipsoidCollisionInfo(
    const IsoField* isoField, const CollisionEllipsoid* ellipsoid, const trDatum& datum,
    const INIFile& ini)
    : m_isoField(requireField(isoField)), m_ellipsoid(ellipsoid), m_datum(datum) {
  if (!m_ellipsoid)
    throw std::runtime_error("No collision Ellipsoid defined.");
  // The settings are read once, here; a later change in the INIFile needs a new object.
  m_collisionIsoSurfaceHeight = ini.get(SETTING_COLLISION_ISO_SURFACE_HEIGHT);
  m_collisionIsoSurfaceOffset = ini.get(SETTING_COLLISION_ISO_SURFACE_OFFSET);
  m_minTerrainHeight = ini.get(SETTING_COLLISION_MIN_TERRAIN_HEIGHT);
}

// The int pointer is ignored, so a caller's variable keeps its old value.
bool HeightmapEllipsoidCollisionInfo::isValidPosition(const Vector3<double>& position,
                                                      int*) const {
  return m_ellipsoid->isValidPosition(position);
}

Vector3<double> HeightmapEllipsoidCollisionInfo::findValidPosition(const Vector3<double>& position,
                                                                   int) const {
  // A scale of 1.0 puts a corrected position on the boundary surface itself, not short of it or
  // beyond.
  return m_ellipsoid->findValidPosition(position, 1.0);
}

Vector3<double> HeightmapEllipsoidCollisionInfo::findValidPosition(
    const Vector3<double>& position, const Vector3<double>& direction, int) const {
  return m_ellipsoid->findValidPosition(position, direction, 1.0);
}

double HeightmapEllipsoidCollisionInfo::getTerrainHeight(const Vector3<double>& position,
                                                         bool skipMapCheck) const {
  const GeodCoordT<double> g = m_datum.toGeodetic(position);
  // The lookup takes float coordinates, so the geodetic position is narrowed here. It asks with
  // 0.0f, where the iso surface query below asks with a height that depends on its argument.
  return m_isoField->getHeightAt(GeodCoordT<float>(g), 0.0f, ISO_BILINEAR, skipMapCheck);
}

double HeightmapEllipsoidCollisionInfo::getHeightOverTerrain(const Vector3<double>& position,
                                                             bool skipMapCheck) const {
  double height = 0.0;
  m_datum.toGeodetic(position, height);
  // Height above the datum minus terrain height: 500 over terrain at 320 gives 180, and a position
  // under the terrain gives a negative value.
  return height - getTerrainHeight(position, skipMapCheck);
}

Vector3<double> HeightmapEllipsoidCollisionInfo::getTerrainNormal(
    const Vector3<double>& position) const {
  return m_isoField->getNormal(m_datum.toGeodetic(position));
}

double HeightmapEllipsoidCollisionInfo::getHeightDependentIsoSurfaceHeight(
    const Vector3<double>& position, double height) const {
  const GeodCoordT<double> g = m_datum.toGeodetic(position);
  // The level asked for is the given height plus the configured one: 256 with a setting of 10 asks
  // for 266. This lookup is bicubic, unlike the bilinear one for terrain.
  return m_isoField->getHeightAt(GeodCoordT<float>(g),
                                 float(height + m_collisionIsoSurfaceHeight), ISO_BICUBIC, true);
}

double HeightmapEllipsoidCollisionInfo::getCollisionHeight(const Vector3<double>& position,
                                                           bool) const {
  // The surface is sampled for height 256 and then lowered by 156, so a sampled 400 gives 244. The
  // bool has no effect.
  return getHeightDependentIsoSurfaceHeight(position, 256.0) - 156.0;
}

Vector3<double> HeightmapEllipsoidCollisionInfo::getBoundarySurfaceNormal(
    const Vector3<double>& position, int) const {
  return m_ellipsoid->getNormal(position);
}

Vector3<double> HeightmapEllipsoidCollisionInfo::getBoundarySurfaceCenter(int) const {
  // There is one boundary, so the int is ignored here as in the other boundary methods.
  return m_ellipsoid->getCentre();
}

bool HeightmapEllipsoidCollisionInfo::getBoundarySurfaceCollision(const Vector3<double>& origin,
                                                                  const Vector3<double>& direction,
                                                                  double& t1, double& t2,
                                                                  int) const {
  // On a miss t1 and t2 keep the caller's values, so test the result before reading them.
  return m_ellipsoid->checkCollision(origin, direction, t1, t2);
}

Vector3<double> HeightmapEllipsoidCollisionInfo::projectToTerrain(
    const Vector3<double>& position) const {
  const GeodCoordT<double> g = m_datum.toGeodetic(position);
  // Latitude and longitude stay and only the height is replaced, so the point moves along the
  // datum's vertical.
  return m_datum.toCartesian(g, getTerrainHeight(position, true));
}

void HeightmapEllipsoidCollisionInfo::draw() const { m_ellipsoid->draw(); }
