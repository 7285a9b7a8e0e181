#pragma once
// A camera path: a sequence of camera states (a position and the point it
// looks at) that the follow-path transition plays back, measured by a
// parameter in metres or, once re-timed, in seconds.

#include "engine/foundation/math/Vector.h"

struct CameraState {
  Vector3<double> position;
  Vector3<double> target;
};

class CameraPath {
public:
  CameraPath() = default;
  virtual ~CameraPath() = default;
  CameraPath(const CameraPath&) = delete;
  CameraPath& operator=(const CameraPath&) = delete;

  virtual unsigned int getPointCount() const = 0;
  virtual double getPathLength() const = 0;
  // Only for index below getPointCount(); an empty path answers zero vectors.
  virtual CameraState state(unsigned int index) const = 0;
  virtual CameraState interpolatedState(double x) const = 0;
};
