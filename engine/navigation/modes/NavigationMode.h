#pragma once
// The base of every way of moving the camera: the interactive modes and the
// transitions the manager creates for one flight. It holds the mode's name,
// its manager, per-axis speed factors, the input devices it ignores, the
// height-dependent speed function and the frame time.
//
// Modes run with the navigation lock held (see NavigationModeNavigation).

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/navigation/input/GenericInputDevice.h"

#include <set>
#include <string>

class CollisionInfo;
class INIFile;
class LegacyCollisionAPI;
class MultiTouchGestureListener;
class NavigationHost;

class NavigationMode {
public:
  NavigationMode(NavigationHost* manager, std::string name);
  virtual ~NavigationMode() = default;
  NavigationMode(const NavigationMode&) = delete;
  NavigationMode& operator=(const NavigationMode&) = delete;

  virtual bool supportsInputDevice(const std::string& device);
  virtual void initialize(const INIFile& configuration);
  virtual bool enable(bool flag);
  // True when the mode switched itself to its 2D or 3D form.
  virtual bool enable2DNavigation(bool on);
  virtual void disable(bool flag);
  virtual void updateCamera() = 0;
  virtual void setCamera(Vector3<double> position, Vector3<double> target, Vector3<double> up);
  virtual bool isRedrawNecessary() = 0;
  virtual void flyTo(GeodCoordT<double> target, double height, double distance, bool turnOnly);
  virtual void lookNorth() {}
  virtual void lookSouth() {}
  virtual void resetPitch(NavigationMode* mode);
  virtual bool isTransitionMode() { return false; }
  virtual void stopFlight() {}
  virtual const CollisionInfo* getCurrentCollisionInfo() const { return nullptr; }
  // Seconds to integrate over in this frame, at most 0.25.
  virtual double getFrameTime();
  // The frame's summed axis, scaled by this mode's factor and the global one.
  virtual double getAxis(GenericInputDevice::AxisID id);

  static double getSpeedAtHeight(double height);
  void registerMultiTouchGestureListener(MultiTouchGestureListener* listener);
  void unregisterMultiTouchGestureListener(MultiTouchGestureListener* listener);
  const LegacyCollisionAPI& getCollisionAPI() const;

  const std::string& getName() const { return m_name; }
  NavigationHost* getManager() const { return m_manager; }
  double getAxisSpeedFactor(int axis) const { return m_axisSpeedFactors[axis]; }

  static double HSpeed_Min_Height;
  static double HSpeed_Max_Height;
  static double HSpeed_Min_Speed;
  static double HSpeed_Max_Speed;
  static int HSpeed_HeightFuncDegree;
  static double Speed_GlobalFactor;

protected:
  std::set<std::string> m_ignoredInputDevices;
  // Factors the configuration does not name stay 1.
  double m_axisSpeedFactors[InputDeviceState::AxisCount] = {1, 1, 1, 1, 1, 1, 1};
  NavigationHost* const m_manager;
  std::string m_name;

private:
  void readSpeedFactors(const INIFile& configuration, const std::string& prefix);
};
