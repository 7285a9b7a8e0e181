#pragma once
// The fly-to transition ("NM_FLYTO"): every frame the camera advances along
// its own heading toward the target, follows a height profile that keeps it
// above the collision surfaces, and turns and pitches toward the target,
// each control with its own speed limit. It completes by itself in the first
// frame in which no control has anything left to do.
//
// FlyToDirectionNavigationMode ends looking along a given direction at a
// given point instead; the manager turns in place with it and the
// follow-path transition aligns the view with a path's start.

#include "engine/foundation/math/Vector.h"
#include "engine/navigation/modes/NavigationMode.h"

#include <limits>

class CollisionInfo;

class FlyToNavigationMode : public NavigationMode {
public:
  // Throws std::runtime_error without collision info.
  FlyToNavigationMode(NavigationHost* manager, const CollisionInfo* info,
                      Vector3<double> target, double height, double distance, bool turnOnly);
  ~FlyToNavigationMode() override = default;

  bool enable(bool flag) override;
  void updateCamera() override;
  bool isRedrawNecessary() override { return true; }
  bool isTransitionMode() override { return true; }
  const CollisionInfo* getCurrentCollisionInfo() const override { return m_collisionInfo; }
  double getFrameTime() override;

  struct CameraHelpParameters {
    Vector3<double> targetDirection;
    Vector3<double> horizontalDirection;
    Vector3<double> projectedDirection;
    double distanceAhead = 0.0;
    double speed = 0.0;
    double horizontalDistance = 0.0;
    double collisionHeight = 0.0;
    Vector3<double> normal;
  };

  virtual double getClampedPlaneVectorAngle(Vector3<double> v, Vector3<double> alt,
                                            Vector3<double> target, Vector3<double> n,
                                            double maxAngle);
  virtual double calculateElevationDifference(Vector3<double> position, Vector3<double> forward,
                                              Vector3<double>, Vector3<double>);
  virtual double calculateBearingDifference(Vector3<double> position, Vector3<double> direction);
  virtual void getTargetDirection(Vector3<double> position, Vector3<double>& direction,
                                  Vector3<double>& horizontalDirection);
  virtual Vector3<double> getProjectedDirection();
  virtual double getAccelerationFactor();
  virtual void controlCameraMovement(Vector3<double>& position, bool& moved,
                                     CameraHelpParameters parameters);
  virtual void controlCameraAltitude(Vector3<double>& position, bool& moved,
                                     CameraHelpParameters parameters);
  virtual void controlCameraBearing(Vector3<double> position, Vector3<double>& forward,
                                    Vector3<double>& up, bool& running,
                                    CameraHelpParameters parameters);
  virtual void controlCameraElevation(Vector3<double> position, Vector3<double>& forward,
                                      Vector3<double>& up, bool& running);
  virtual void controlCameraRoll(Vector3<double> position, Vector3<double>& forward,
                                 Vector3<double>& up, bool& running);

  const Vector3<double>& getTarget() const { return m_target; }
  bool isTurnOnly() const { return m_turnOnly; }
  double getFinalDistance() const { return m_finalDistance; }
  double getTargetAltitude() const { return m_targetAltitude; }
  double getElapsedTime() const { return m_elapsedTime; }
  bool isMoving() const { return m_moving; }

  // Shared by every fly-to and re-read from the configuration by each
  // constructor.
  static float FlyTo_Max_Turning_Speed;
  static float FlyTo_Max_Pitch_Speed;
  static float FlyTo_Max_Roll_Speed;
  static int FlyTo_Max_Speed;
  static int FlyTo_Max_Climb_Speed;
  static int FlyTo_Max_Climb_Speed_ISO;
  static int FlyTo_Max_Fall_Speed_ISO;
  static float FlyTo_Distance_Height_Factor;
  static double FlyTo_Acceleration_Time;
  static double FlyTo_SpeedHeightDependenceFactor;
  static double FlyTo_DecelerationDistance;
  static double FlyTo_MaxClimbHeight;
  static float FlyTo_AngularAcceleration;

protected:
  // The unit datum normal at p, and p's datum height.
  Vector3<double> normalAt(const Vector3<double>& p) const;
  double heightOf(const Vector3<double>& p) const;

  const CollisionInfo* m_collisionInfo;
  Vector3<double> m_target;
  double m_finalDistance;
  double m_targetAltitude = 0.0;
  double m_elapsedTime = 0.0;
  double m_height;
  bool m_turnOnly;
  bool m_moving = false;
  // The target lay beyond a quarter of the globe when the flight began.
  bool m_overTheGlobe = false;
  double m_initialBearingError = std::numeric_limits<double>::infinity();
  double m_initialElevationError = std::numeric_limits<double>::infinity();

private:
  void loadParameters();
  // Whether a camera at p would move on no further toward the target.
  bool endsAt(const Vector3<double>& p);
};

class FlyToDirectionNavigationMode : public FlyToNavigationMode {
public:
  FlyToDirectionNavigationMode(NavigationHost* manager, const CollisionInfo* info,
                               Vector3<double> target, Vector3<double> direction,
                               Vector3<double> fallback);
  ~FlyToDirectionNavigationMode() override = default;

  bool enable(bool flag) override;
  void getTargetDirection(Vector3<double> position, Vector3<double>& direction,
                          Vector3<double>& horizontalDirection) override;
  void controlCameraMovement(Vector3<double>& position, bool& moved,
                             CameraHelpParameters parameters) override;
  void controlCameraAltitude(Vector3<double>& position, bool& moved,
                             CameraHelpParameters parameters) override;
  void controlCameraRoll(Vector3<double> position, Vector3<double>& forward, Vector3<double>& up,
                         bool& running) override;

private:
  Vector3<double> m_desiredDirection;
  Vector3<double> m_fallbackDirection;
  double m_initialHorizontalDistance = 0.0;
  double m_initialCameraHeight = 0.0;
};
