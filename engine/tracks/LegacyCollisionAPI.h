#pragma once
// The height field of the collision service, as the track code reads it.
// Sentinels of getHeightAt: NoData (no terrain loaded there) and
// OutOfBounds (the point lies outside the field's map).

#include "engine/geodata/geo/GeodCoord.h"

#include <limits>
#include <memory>

class IsoField {
public:
  static constexpr float NoData = -std::numeric_limits<float>::infinity();
  static constexpr float OutOfBounds = 1000.0f;

  virtual ~IsoField() = default;
  virtual bool isInMap(const GeodCoordT<float>& coordinate) const = 0;
  virtual float getHeightAt(const GeodCoordT<float>& coordinate, float isoHeight,
                            int interpolationMode, bool clamp) const = 0;
};

class LegacyCollisionAPI {
public:
  virtual ~LegacyCollisionAPI() = default;
  virtual std::shared_ptr<const IsoField> getIsoField() const = 0;
};
