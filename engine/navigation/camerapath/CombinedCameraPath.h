/*
 * Owns a list of camera paths and presents them as one, with point indices and distances running
 * on from part to part.
 */
#pragma once
// Camera paths played one after the other.

#include "engine/navigation/camerapath/CameraPath.h"

#include <limits>
#include <memory>
#include <vector>

class CombinedCameraPath : public CameraPath {
public:
  CombinedCameraPath() = default;
  ~CombinedCameraPath() override = default;

  // Takes ownership.
  void addCameraPath(CameraPath* path);

  unsigned int getPointCount() const override;
  double getPathLength() const override;
  CameraState state(unsigned int index) const override;
  CameraState interpolatedState(double x) const override;

private:
  CameraState lastState() const;

  std::vector<std::unique_ptr<CameraPath>> m_parts;
  // -1 here and infinity below mean not yet summed; the const getters fill them in.
  mutable int m_pointCount = -1;
  mutable double m_length = std::numeric_limits<double>::infinity();
};
