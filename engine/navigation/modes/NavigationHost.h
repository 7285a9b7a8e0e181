#pragma once
// What the modes, the input devices and the flights need of the engine that
// runs them (the navigation mode manager): the camera and its angles, the
// clock, collision correction and the switch between modes. They keep it as
// a plain pointer; it outlives them, since it owns every registered one.
//
// Called with the navigation lock held, as the modes themselves are.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <functional>
#include <string>

class Camera;
class INIFile;
class LegacyCollisionAPI;
class MultiTouchGestureListener;
class NavigationMode;
class UserAttitudeListener;
class UserPositionListener;
struct trDatum;

class NavigationHost {
public:
  // Milliseconds. A host given no clock reads the one navigation clock of
  // the process (processTime); tests hand in a clock they move by hand.
  using Clock = std::function<float()>;
  static float processTime();

  virtual ~NavigationHost() = default;

  // The camera.
  virtual Camera& getCamera() = 0;
  virtual const trDatum& getDatum() const = 0;
  virtual bool is2DWorld() const = 0;
  virtual float calculateHeading(const GeodCoordT<float>& position, const Vector3<float>& forward,
                                 const Vector3<float>& right) const = 0;
  virtual float calculateHeading() const = 0;
  virtual Vector3<double> getPositionFromHeadingPitchDistance(const GeodCoordT<double>& position,
                                                              double heading, double pitch,
                                                              double distance) const = 0;
  virtual void setHeading(float heading) = 0;
  virtual void setPitch(float pitch) = 0;
  virtual void requestRedraw() = 0;

  // The clock and the frame's input.
  virtual float getClockTime() const = 0;
  virtual float getTimeSinceRedraw() const = 0;
  virtual float getAxisSum(int axis) const = 0;

  // Collision.
  virtual const LegacyCollisionAPI& getCollisionAPI() const = 0;
  // True when the pose was changed.
  virtual bool handleCollision(Vector3<double>& position, Vector3<double>& direction,
                               Vector3<double>& up) = 0;

  // The switch between modes.
  virtual std::string getNavigationModeName() const = 0;
  virtual bool setNavigationMode(const char* name, bool enableFlag, bool unused) = 0;
  virtual bool setNavigationMode(NavigationMode* mode, bool enableFlag, bool unused) = 0;
  virtual bool startTransition(NavigationMode* transition, NavigationMode* returnTo,
                               NavigationMode* intermediate) = 0;
  virtual bool transitionCompleted(bool canceled) = 0;

  // The dataset's configuration and the engine-wide settings.
  virtual const INIFile& getConfiguration() const = 0;
  virtual const INIFile& getSettings() const = 0;

  // Listeners of the navigation service.
  virtual void registerMultiTouchGestureListener(MultiTouchGestureListener* listener) = 0;
  virtual void unregisterMultiTouchGestureListener(MultiTouchGestureListener* listener) = 0;
  virtual void registerUserPositionListener(UserPositionListener* listener) = 0;
  virtual void unregisterUserPositionListener(UserPositionListener* listener) = 0;
  virtual void registerUserAttitudeListener(UserAttitudeListener* listener) = 0;
  virtual void unregisterUserAttitudeListener(UserAttitudeListener* listener) = 0;
};
