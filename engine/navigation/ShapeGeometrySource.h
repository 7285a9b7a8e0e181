#pragma once
// The geometry of a stored shape in a given spatial reference, as the path
// builder asks the shape database for it. The shape database implements it
// next to its API.

#include "engine/foundation/math/Vector.h"

#include <string>
#include <vector>

class ShapeGeometrySource {
public:
  // Replaces points by the shape's points in srs (PROJ text); an unknown
  // shape gives none.
  virtual void getShapeGeometryInSrs(const unsigned long long& shapeId,
                                     std::vector<Vector3<float>>& points,
                                     const std::string& srs) const = 0;

protected:
  ~ShapeGeometrySource() = default;
};
