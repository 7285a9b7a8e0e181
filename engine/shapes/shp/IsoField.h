#pragma once
// The terrain height field as the shape model asks it for heights. The
// collision height surfaces of the navigation implement it; the shape model
// only ever holds a pointer handed out by SHPTerrainInfo.

#include "engine/geodata/geo/GeodCoord.h"

enum isoInterpolationMode : int { ISO_INTERPOLATION_DEFAULT = 0 };

class IsoField {
public:
  virtual ~IsoField() = default;
  // False for a field without levels.
  virtual bool isInMap(const GeodCoordT<float>& coordinate) const = 0;
  // Metres at (latitude, longitude).
  virtual float getHeightAt(const GeodCoordT<float>& coordinate, float offset,
                            isoInterpolationMode mode, bool clamp) const = 0;
};
