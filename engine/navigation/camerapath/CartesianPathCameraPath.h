#pragma once
// A camera path of two point lists, camera positions and the points they
// look at (one per position), measured in metres along the positions. It is
// read from a camera path text file, recorded, or built as the transition
// flight from the camera to the start of another path.

#include "engine/navigation/camerapath/CameraPath.h"

#include <memory>
#include <string>

class Camera;
class CartesianPath;
class CollisionInfo;
struct FlightPathSettings;
struct trDatum;

class CartesianPathCameraPath : public CameraPath {
public:
  // Takes ownership of both lists.
  CartesianPathCameraPath(CartesianPath* positions, CartesianPath* targets);
  ~CartesianPathCameraPath() override;

  unsigned int getPointCount() const override;
  double getPathLength() const override;
  CameraState state(unsigned int index) const override;
  CameraState interpolatedState(double x) const override;

  const CartesianPath& getPositions() const { return *m_positions; }
  const CartesianPath& getTargets() const { return *m_targets; }

  // Null when the file cannot be opened or its lists are unreadable or of
  // different lengths (logged).
  static CartesianPathCameraPath* load(const std::string& fileName, const CollisionInfo* info,
                                       const trDatum& datum);
  // The flight from the camera to a path starting at pathStart, moving along
  // pathDirection, looking first at pathTarget.
  static CartesianPathCameraPath* createTransitionPath(
      Vector3<double> pathStart, Vector3<double> pathDirection, Vector3<double> pathTarget,
      Vector3<double> targetDirection, const CollisionInfo* info, const trDatum& datum,
      const Camera* camera, const FlightPathSettings& settings);
  // A short flight from start to end whose targets move from startTarget to
  // endTarget.
  static CartesianPathCameraPath* createDirectTransitionPath(
      Vector3<double> start, Vector3<double> startDirection, Vector3<double> end,
      Vector3<double> endDirection, Vector3<double> startTarget, Vector3<double> endTarget,
      Vector3<double> endTargetDirection, const CollisionInfo* info, const trDatum& datum,
      const FlightPathSettings& settings);

private:
  std::unique_ptr<CartesianPath> m_positions;
  std::unique_ptr<CartesianPath> m_targets;
};
