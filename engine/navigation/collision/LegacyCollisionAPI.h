#pragma once
// The collision service: the ground (iso field) and the region's boundary
// (outer and inner ellipsoid) of one engine instance.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <string>

class CollisionInfo;
class IsoField;
class IsoFieldAPI;

class LegacyCollisionAPI {
public:
  virtual bool delayedInit() = 0;
  virtual bool isCompletelyInitialized() const = 0;
  // Null before delayedInit.
  virtual const CollisionInfo* getCollisionInfo() const = 0;
  virtual const CollisionInfo* getInnerCollisionInfo() const = 0;
  virtual const IsoField* getIsoField() const = 0;
  virtual bool removeIsoFields(int regionId) = 0;
  virtual bool addIsoFields(const std::string& prefix, int regionId) = 0;
  // Both ellipsoids to the same UTM centre, half-axes and turn; needs
  // delayedInit.
  virtual void reinitEllipsoid(int utmZone, const Vector3<double>& centre,
                               const Vector3<double>& halfAxes, double rotation) = 0;
  virtual bool isInsideCollisionEllipsoid(GeodCoordT<float> point, float height) const = 0;
  // The ground as its readers below and beside navigation see it (the
  // same field as getIsoField); null before delayedInit.
  virtual const IsoFieldAPI* getHeightField() const = 0;

protected:
  ~LegacyCollisionAPI() = default;
};
