/*
 * Gathers mouse events and turns them into axis values for one frame. Move events merely store the
 * position, button events mark buttons as held, and wheel events write to an axis at once.
 * getState has handleMovement convert the distance since the previous call, applies the axis
 * directions, and clears the state after copying it.
 */
#include "engine/navigation/input/MouseInputDevice.h"

#include "engine/navigation/modes/NavigationHost.h"

MouseInputDevice::MouseInputDevice(NavigationHost* manager, const INIFile& configuration)
    : InputDevice(manager, configuration, "MOUSE") {}

void MouseInputDevice::init() { m_initialised = true; }

void MouseInputDevice::lock(bool locked) { m_locked = locked; }

// While locked, held buttons are forgotten and an empty state is returned, so a drag does not
// resume on unlocking without a new press.
InputDeviceState MouseInputDevice::getState() {
  if (m_locked) {
    for (bool& held : m_held)
      held = false;
    reset();
    return m_state;
  }
  handleMovement();
  for (int i = 0; i < 6; ++i)
    m_state.axes[i] = float(m_state.axes[i] * m_axisDirection[i]);
  const InputDeviceState state = m_state;
  // A held button's time is renewed on each call, so it tells when the button was last seen down.
  for (int b = 0; b < 3; ++b)
    if (m_held[b])
      m_pressTime[b] = clockTime();
  reset();
  if (m_redrawCounter < 0)
    m_redrawCounter = 0;
  return state;
}

void MouseInputDevice::handleMovement() {
  const float dx = float(m_x - m_previousX);
  const float dy = float(m_y - m_previousY);
  const bool drag = m_mode == DragMode || (m_mode == HeldDragMode && m_anyButtonDown);
  if (drag) {
    // A move of 10 right and 5 up (dy = -5) adds 10 and 5 here, but 10 and -5 in click mode.
    if (m_held[0]) {
      mappedAxis(0) += dx;
      mappedAxis(1) -= dy;
    }
    if (m_held[1]) {
      mappedAxis(4) += dx;
      mappedAxis(5) += dy;
    }
    if (m_held[2]) {
      mappedAxis(2) += dx;
      mappedAxis(3) += dy;
    }
  } else if (m_mode == ClickMode) {
    if (m_held[0]) {
      mappedAxis(0) += dx;
      mappedAxis(1) += dy;
    }
    if (m_held[1])
      mappedAxis(5) -= dy;
  }
  // Updated even when nothing is held, so that idle motion does not spill into a later drag.
  m_previousX = m_x;
  m_previousY = m_y;
}

void MouseInputDevice::submitMouseMoveEvent(int x, int y, int, int, int) {
  if (m_locked)
    return;
  m_x = x;
  m_y = y;
}

void MouseInputDevice::submitMouseButtonEvent(int x, int y, NavigationAPI::MouseButton button,
                                              NavigationAPI::MouseButtonEvent event) {
  if (m_locked)
    return;
  const int b = int(button);
  const bool known = b >= 0 && b < 3;
  if (event == NavigationAPI::ButtonDown || event == NavigationAPI::ButtonDoubleClick) {
    m_anyButtonDown = true;
    if (known) {
      m_state.buttons[b] = true;
      m_pressTime[b] = clockTime();
      m_held[b] = true;
      ++m_redrawCounter;
      if (b == 1 && m_manager && m_manager->getNavigationModeName() == "NM_SKYLINE")
        m_manager->setNavigationMode("NM_SKYLINEPOI", true, false);
    }
    m_previousX = int(float(x));
    m_previousY = int(float(y));
    requestRedraw();
  } else if (event == NavigationAPI::ButtonUp) {
    m_anyButtonDown = false;
    if (!known)
      return;
    // The drag modes keep the press flag until getState, so a click shorter than a frame is still
    // reported.
    if (m_mode == DragMode || m_mode == HeldDragMode) {
      m_held[b] = false;
      if (m_redrawCounter > 0)
        --m_redrawCounter;
    } else if (m_mode == ClickMode) {
      m_state.buttons[b] = false;
      m_held[b] = false;
    }
  }
}

void MouseInputDevice::submitMouseWheelEvent(int, int delta) {
  if (m_locked)
    return;
  // A delta of 120 at scaler 1 sets 15 here, replacing an earlier value; the other branch adds
  // -15.
  if (m_mode == DragMode || m_mode == ClickMode)
    mappedAxis(5) = float(delta) * m_wheelScaler * 0.125f;
  else if (m_mode == HeldDragMode)
    mappedAxis(5) += float(delta) * m_wheelScaler * -0.125f;
  requestRedraw();
}

void MouseInputDevice::resize(int width, int height) {
  m_width = width;
  m_height = height;
  for (bool& held : m_held)
    held = false;
  m_anyButtonDown = false;
  m_redrawCounter = 0;
}

void MouseInputDevice::setMode(mouseModes mode) {
  m_mode = mode;
  m_redrawCounter = 0;
  reset();
}

void MouseInputDevice::setWheelScaler(float scaler) { m_wheelScaler = scaler; }
