#pragma once
// What the navigation service tells its listeners. Listeners are not owned:
// the service keeps plain pointers, and a listener may unregister itself
// (and be deleted) from inside its own callback.

#include "engine/geodata/geo/GeodCoord.h"
#include "engine/navigation/NavigationAPI.h"

#include <vector>

class MultiTouchGestureListener {
public:
  virtual ~MultiTouchGestureListener() = default;
  virtual void onDragGesture(int, int, int, int) {}
  virtual void onTwoFingerDragGesture(int, int, int, int) {}
  virtual void onTwoFingerRotateGesture(int, int, float, float) {}
  virtual void onSingleTapGesture(int, int) {}
  virtual void onDoubleTapGesture(int, int) {}
  virtual void onPinchZoomGesture(int, int, int, int, int, int, int, int, float) {}
  virtual void onFlickGesture(int, int, int, int) {}
};

class MultiTouchListener {
public:
  virtual ~MultiTouchListener() = default;
  virtual void onFingerDown(unsigned finger, unsigned long time,
                            const std::vector<NavigationAPI::MultiTouchFingerState>& fingers) = 0;
  virtual void onFingerUp(unsigned finger, unsigned long time,
                          const std::vector<NavigationAPI::MultiTouchFingerState>& fingers) = 0;
  virtual void onFingerMotion(unsigned long time,
                              const std::vector<NavigationAPI::MultiTouchFingerState>& fingers) = 0;
};

class UserPositionListener {
public:
  virtual ~UserPositionListener() = default;
  virtual void onPositionUpdateEnabled() = 0;
  virtual void onPositionUpdateDisabled() = 0;
  virtual void onPositionUpdate(const GeodCoordT<double>& position, double height) = 0;
};

class UserAttitudeListener {
public:
  virtual ~UserAttitudeListener() = default;
  virtual void onAttitudeUpdateEnabled() = 0;
  virtual void onAttitudeUpdateDisabled() = 0;
  virtual void onUpdateHeading(float heading) = 0;
  virtual void onUpdatePitch(float pitch) = 0;
  virtual void onUpdateRoll(float roll) = 0;
};

// Where listeners register: the navigation service keeps the lists, and its
// manager hands the modes' registrations on to it.
class NavigationListenerRegistry {
public:
  virtual ~NavigationListenerRegistry() = default;
  virtual void registerMultiTouchGestureListener(MultiTouchGestureListener* listener) = 0;
  virtual void unregisterMultiTouchGestureListener(MultiTouchGestureListener* listener) = 0;
  virtual void registerUserPositionListener(UserPositionListener* listener) = 0;
  virtual void unregisterUserPositionListener(UserPositionListener* listener) = 0;
  virtual void registerUserAttitudeListener(UserAttitudeListener* listener) = 0;
  virtual void unregisterUserAttitudeListener(UserAttitudeListener* listener) = 0;
};
