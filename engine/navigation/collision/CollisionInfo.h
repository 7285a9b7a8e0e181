#pragma once
// How navigation asks about the ground and the region's boundary: valid
// positions, nearest valid positions, terrain and collision heights, normals
// and ray hits. All positions are earth-centred Cartesian metres. The
// surface arguments name one of several boundary surfaces; implementations
// with one surface ignore them.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"

class CollisionEllipsoid;
class INIFile;
class IsoField;

class CollisionInfo {
public:
  virtual bool isValidPosition(const Vector3<double>& position, int* surface) const = 0;
  virtual Vector3<double> findValidPosition(const Vector3<double>& position, int surface) const = 0;
  virtual Vector3<double> findValidPosition(const Vector3<double>& position,
                                            const Vector3<double>& direction,
                                            int surface) const = 0;
  virtual double getTerrainHeight(const Vector3<double>& position, bool skipMapCheck) const = 0;
  virtual double getHeightOverTerrain(const Vector3<double>& position, bool skipMapCheck) const = 0;
  virtual Vector3<double> getTerrainNormal(const Vector3<double>& position) const = 0;
  virtual double getCollisionHeight(const Vector3<double>& position, bool skipMapCheck) const = 0;
  virtual Vector3<double> getBoundarySurfaceNormal(const Vector3<double>& position,
                                                   int surface) const = 0;
  virtual Vector3<double> getBoundarySurfaceCenter(int surface) const = 0;
  virtual bool getBoundarySurfaceCollision(const Vector3<double>& origin,
                                           const Vector3<double>& direction, double& t1,
                                           double& t2, int surface) const = 0;
  virtual double getHeightDependentIsoSurfaceHeight(const Vector3<double>& position,
                                                    double height) const = 0;
  virtual Vector3<double> projectToTerrain(const Vector3<double>& position) const = 0;
  virtual void draw() const = 0;

protected:
  // Owners delete the concrete class; the interface is never deleted.
  ~CollisionInfo() = default;
};

class DefaultCollisionInfo : public CollisionInfo {
protected:
  ~DefaultCollisionInfo() = default;
};

// Over one iso field and one boundary ellipsoid, neither owned: both must
// outlive it.
class HeightmapEllipsoidCollisionInfo : public DefaultCollisionInfo {
public:
  // Throws std::runtime_error when either pointer is null. The collision
  // heights come from `settings`, read once.
  HeightmapEllipsoidCollisionInfo(const IsoField* isoField, const CollisionEllipsoid* ellipsoid,
                                  const trDatum& datum, const INIFile& settings);
  virtual ~HeightmapEllipsoidCollisionInfo() = default;

  bool isValidPosition(const Vector3<double>& position, int* surface) const override;
  Vector3<double> findValidPosition(const Vector3<double>& position, int surface) const override;
  Vector3<double> findValidPosition(const Vector3<double>& position,
                                    const Vector3<double>& direction, int surface) const override;
  double getTerrainHeight(const Vector3<double>& position, bool skipMapCheck) const override;
  double getHeightOverTerrain(const Vector3<double>& position, bool skipMapCheck) const override;
  Vector3<double> getTerrainNormal(const Vector3<double>& position) const override;
  double getCollisionHeight(const Vector3<double>& position, bool skipMapCheck) const override;
  Vector3<double> getBoundarySurfaceNormal(const Vector3<double>& position,
                                           int surface) const override;
  Vector3<double> getBoundarySurfaceCenter(int surface) const override;
  bool getBoundarySurfaceCollision(const Vector3<double>& origin,
                                   const Vector3<double>& direction, double& t1, double& t2,
                                   int surface) const override;
  double getHeightDependentIsoSurfaceHeight(const Vector3<double>& position,
                                            double height) const override;
  Vector3<double> projectToTerrain(const Vector3<double>& position) const override;
  void draw() const override;

  double getCollisionIsoSurfaceHeight() const { return m_collisionIsoSurfaceHeight; }

private:
  const IsoField* m_isoField;
  const CollisionEllipsoid* m_ellipsoid;
  trDatum m_datum;
  double m_collisionIsoSurfaceHeight;
  double m_collisionIsoSurfaceOffset;
  double m_minTerrainHeight;
};
