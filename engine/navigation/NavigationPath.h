#pragma once
// A prepared camera flight along a line on the ground, played back by
// NavigationAPI::applyPath with a parameter from 0 (start) to 1 (end), and
// the builder that makes one (NavigationAPI::createPathBuilder).

#include "engine/foundation/math/Vector.h"

#include <memory>
#include <vector>

class NavigationPath {
public:
  virtual ~NavigationPath() = default;
};

struct NavigationPathBuilderParameters {
  // Weight of the previous travel direction when it is updated per point.
  double tangentSmoothing = 0.8;
  // Smoothing strengths of the looked-at points and of the eye points.
  double groundSmoothing = 300.0;
  double cameraSmoothing = 100.0;
  // Metres the eye is lifted and moved back against the travel direction.
  double viewHeight = 150.0;
  double viewDistance = 150.0;
  // Spacing of the resampled line, metres.
  double sampleDistance = 50.0;
  // Kept for the interface's camera-path settings; the builder ignores them.
  double minimumPathHeight = 130.0;
  double minimumFlightHeight = 100.0;
};

class NavigationPathBuilder {
public:
  virtual NavigationPathBuilderParameters getParameters() const = 0;
  virtual void setParameters(const NavigationPathBuilderParameters& parameters) = 0;
  virtual void clear() = 0;
  virtual bool appendShape(unsigned long long shapeId) = 0;
  virtual bool appendCartesianPoints(const std::vector<Vector3<float>>& points) = 0;
  // Null when there is nothing to fly along.
  virtual std::shared_ptr<NavigationPath> create() = 0;

protected:
  ~NavigationPathBuilder() = default;
};
