#pragma once
// The follow-path transition ("NM_FOLLOW_PATH"): plays a camera path back,
// every frame placing the camera at the state for the playback time, inside
// the valid space and a minimum height above the terrain, while two input
// axes let the user look around. Before playback it puts a transition
// flight in front of the path when the camera is elsewhere, re-times the
// whole, and turns the view toward the path first when it looks elsewhere.

#include "engine/navigation/modes/NavigationMode.h"

#include <memory>

class CameraPath;
class CollisionInfo;

class FollowPathNavigationMode : public NavigationMode {
public:
  // Takes ownership of path.
  FollowPathNavigationMode(NavigationHost* manager, CameraPath* path,
                           const CollisionInfo* info);
  ~FollowPathNavigationMode() override;

  // False when the path has fewer than two states, or when a turn toward
  // the path runs first (this mode resumes after it).
  bool enable(bool flag) override;
  void updateCamera() override;
  bool isRedrawNecessary() override { return true; }
  bool isTransitionMode() override { return false; }
  void stopFlight() override;
  const CollisionInfo* getCurrentCollisionInfo() const override { return m_collisionInfo; }
  double getFrameTime() override;

  virtual void fastBackward() { m_speedState = 6; }
  virtual void backward() { m_speedState = 4; }
  virtual void pause() { m_speedState = 1; }
  virtual void forward() { m_speedState = 2; }
  virtual void fastForward() { m_speedState = 3; }
  // Metres along the given path; playback jumps there in the next frame.
  virtual void setStartPosition(double metres) { m_startPosition = metres; }

  double computePassedDistance(double from, double to, double step) const;

  void setFixedTimeStep(bool on) { m_fixedTimeStep = on; }
  const CameraPath* getPath() const { return m_path.get(); }
  double getPlaybackTime() const { return m_playbackTime; }
  double getPassedDistance() const { return m_passedDistance; }
  double getTransitionLength() const { return m_transitionLength; }
  bool isPastTransition() const { return m_pastTransition; }
  bool isPrepared() const { return m_prepared; }
  int getSpeedState() const { return m_speedState; }

private:
  double speedMultiplier() const;
  double findStartTime(double goal) const;

  int m_speedState = 2;
  std::unique_ptr<CameraPath> m_path;
  bool m_prepared = false;
  const CollisionInfo* m_collisionInfo;
  double m_playbackTime = 0.0;
  double m_startPosition = -1.0;
  double m_minFlightHeight;
  double m_passedDistance = 0.0;
  double m_transitionLength = 0.0;
  bool m_fixedTimeStep = false;
  bool m_pastTransition = false;
  float m_yawOffset = 0.0f;
  float m_pitchOffset = 0.0f;
};
