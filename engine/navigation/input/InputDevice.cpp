/*
 * Reads a device's axis speeds, dead zones and per-mode axis mapping from the configuration, and
 * passes redraw requests and clock queries to the host. init fills the speeds and dead zones,
 * controlModeChanged the mapping; until the latter has run, all channels map to axis 0. The host
 * may be null.
 */
#include "engine/navigation/input/InputDevice.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/navigation/modes/NavigationHost.h"

#include <algorithm>
#include <climits>

InputDevice::InputDevice(NavigationHost* manager, const INIFile& configuration,
                         std::string name)
    : m_manager(manager), m_configuration(configuration), m_name(std::move(name)) {}

void InputDevice::init() {
  // Bounded by the size of the arrays, whatever count the device reports.
  const int count = std::min(axisCount(), int(InputDeviceState::AxisCount));
  for (int i = 0; i < count; ++i) {
    const std::string index = INIFile::toString(i);
    m_axisSpeed[i] = m_configuration.getFloat(m_name + "/AXIS_SPEED_" + index, 1.0f);
    m_axisDeadZone[i] = m_configuration.getFloat(m_name + "/AXIS_DEADZONE_" + index, 0.0f);
  }
  m_initialised = true;
}

void InputDevice::controlModeChanged(const char* modeName) {
  const std::string prefix = std::string(modeName ? modeName : "") + "/" + m_name;
  const int count = std::min(axisCount(), int(InputDeviceState::AxisCount));
  for (int i = 0; i < count; ++i) {
    const std::string index = INIFile::toString(i);
    // The key with an underscore before the number wins; the form without it is the fallback, as
    // in MODE/MOUSE-MAPAXIS_0 and then MODE/MOUSE-MAPAXIS0.
    std::string key = prefix + "-MAPAXIS_" + index;
    if (!m_configuration.hasParam(key))
      key = prefix + "-MAPAXIS" + index;
    // The default is the channel's own number, so an unmapped channel drives the axis of the same
    // index.
    const int axis = m_configuration.getInt(key, i, INT_MIN, INT_MAX);
    if (axis < 0 || axis >= InputDeviceState::AxisCount) {
      LOG_WARNING(10, "Axis mapping " << axis << " of " << key
                                      << " names no axis; channel " << i << " keeps axis " << i);
      m_axisMap[i] = i;
    } else {
      m_axisMap[i] = axis;
    }
    key = prefix + "-AXISDIR_" + index;
    if (!m_configuration.hasParam(key))
      key = prefix + "-AXISDIR" + index;
    m_axisDirection[i] = double(m_configuration.getFloat(key, 1.0f));
  }
}

void InputDevice::requestRedraw() {
  if (m_manager)
    m_manager->requestRedraw();
}

void InputDevice::reset() { m_state = InputDeviceState(); }

float InputDevice::clockTime() const {
  return m_manager ? m_manager->getClockTime() : NavigationHost::processTime();
}
