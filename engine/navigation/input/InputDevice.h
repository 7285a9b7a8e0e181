#pragma once
// The common part of input devices: which axis each physical channel drives
// and in which direction, per navigation mode, from the configuration keys
// MODE/DEVICE-MAPAXIS_I and MODE/DEVICE-AXISDIR_I.

#include "engine/navigation/input/GenericInputDevice.h"

class INIFile;
class NavigationHost;

class InputDevice : public GenericInputDevice {
public:
  InputDevice(NavigationHost* manager, const INIFile& configuration, std::string name);

  void init() override;
  void lock(bool locked) override { m_locked = locked; }
  bool isInitialised() const override { return m_initialised; }
  bool isRedrawNecessary() const override { return m_redrawCounter > 0; }
  std::string getName() const override { return m_name; }
  void controlModeChanged(const char* modeName) override;
  void requestRedraw() override;
  void reset() override;

  int getAxisMapping(int channel) const { return m_axisMap[channel]; }
  double getAxisDirection(int channel) const { return m_axisDirection[channel]; }
  int getRedrawCounter() const { return m_redrawCounter; }
  bool isLocked() const { return m_locked; }

protected:
  // Milliseconds on the host's clock; the process's own without a host.
  float clockTime() const;
  // The axis value that physical channel drives.
  float& mappedAxis(int channel) { return m_state.axes[m_axisMap[channel]]; }

  InputDeviceState m_state;
  bool m_initialised = false;
  int m_redrawCounter = 0;
  // Always within 0 to 6: the configuration cannot point past the axes.
  int m_axisMap[InputDeviceState::AxisCount] = {};
  double m_axisDirection[InputDeviceState::AxisCount] = {1, 1, 1, 1, 1, 1, 1};
  double m_axisSpeed[InputDeviceState::AxisCount] = {1, 1, 1, 1, 1, 1, 1};
  double m_axisDeadZone[InputDeviceState::AxisCount] = {};
  NavigationHost* m_manager;
  const INIFile& m_configuration;
  std::string m_name;
  bool m_locked = false;
};
