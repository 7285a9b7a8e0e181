#pragma once
// What the navigation mode manager sees of an input device: once per frame
// the device's state, a record of seven axes and button flags accumulated
// since the last frame.

#include <string>

// The state of one device for one frame.
struct InputDeviceState {
  static constexpr int AxisCount = 7;
  static constexpr int ButtonCount = 8;
  float axes[AxisCount] = {};
  double values[2] = {};
  int buttonMask = 0;
  bool buttons[ButtonCount] = {};
};

class GenericInputDevice {
public:
  enum AxisID : int { Axis0 = 0, Axis1, Axis2, Axis3, Axis4, Axis5, Axis6 };

  virtual ~GenericInputDevice() = default;
  virtual void init() = 0;
  virtual void lock(bool locked) = 0;
  virtual bool isInitialised() const = 0;
  virtual bool isRedrawNecessary() const = 0;
  // Hands out what accumulated since the last call and starts afresh.
  virtual InputDeviceState getState() = 0;
  virtual std::string getName() const = 0;
  virtual int axisCount() const = 0;
  // Re-reads the axis mapping for the mode now current.
  virtual void controlModeChanged(const char* modeName) = 0;
  virtual void sizeChanged(int, int) {}
  virtual void requestRedraw() = 0;
  virtual void reset() = 0;
};
