#pragma once
// The fly-to transition ("NM_FLYTO"): moves the view to look at a point
// from a distance and a height above it, or only turns toward the point.
// FlyToDirectionNavigationMode turns in place to a given view direction.

#include "engine/navigation/modes/CameraGlide.h"

class CollisionInfo;

class FlyToNavigationMode : public CameraGlide {
public:
  FlyToNavigationMode(NavigationModeManager* manager, const CollisionInfo* info,
                      Vector3<double> target, double height, double distance, bool turnOnly);

  const CollisionInfo* getCurrentCollisionInfo() const override { return m_collisionInfo; }
  const Vector3<double>& getTarget() const { return m_target; }
  bool isTurnOnly() const { return m_turnOnly; }

protected:
  bool computeGoal(const Vector3<double>& position, const Vector3<double>& forward,
                   const Vector3<double>& up, Vector3<double>& goalPosition,
                   Vector3<double>& goalForward, Vector3<double>& goalUp) override;
  double speed() const override { return m_speed; }

  const CollisionInfo* m_collisionInfo;
  Vector3<double> m_target;
  double m_height;
  double m_finalDistance;
  bool m_turnOnly;
  double m_speed;
};

class FlyToDirectionNavigationMode : public FlyToNavigationMode {
public:
  FlyToDirectionNavigationMode(NavigationModeManager* manager, const CollisionInfo* info,
                               Vector3<double> position, Vector3<double> direction,
                               Vector3<double> fallbackUp);

protected:
  bool computeGoal(const Vector3<double>& position, const Vector3<double>& forward,
                   const Vector3<double>& up, Vector3<double>& goalPosition,
                   Vector3<double>& goalForward, Vector3<double>& goalUp) override;

private:
  Vector3<double> m_direction;
  Vector3<double> m_fallbackUp;
};
