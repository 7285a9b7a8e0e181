#pragma once
// The mouse as an input device ("MOUSE"). Motion with a button held and
// wheel steps become axis values; the manager collects them once a frame.
// Events arrive through the navigation service, which serialises them with
// the frame.

#include "engine/navigation/NavigationAPI.h"
#include "engine/navigation/input/InputDevice.h"

class MouseInputDevice : public InputDevice {
public:
  // 1: the left button pans, the middle and right buttons turn; 2: presses
  // and releases are reported as such; 3: as 1 while any button is down,
  // with the wheel reversed and accumulating.
  enum mouseModes : int { DragMode = 1, ClickMode = 2, HeldDragMode = 3 };

  MouseInputDevice(NavigationHost* manager, const INIFile& configuration);

  void init() override;
  void lock(bool locked) override;
  InputDeviceState getState() override;
  int axisCount() const override { return 6; }

  virtual void resize(int width, int height);
  virtual void setMode(mouseModes mode);
  virtual void setWheelScaler(float scaler);
  virtual void handleMovement();

  void submitMouseMoveEvent(int x, int y, int, int, int);
  void submitMouseButtonEvent(int x, int y, NavigationAPI::MouseButton button,
                              NavigationAPI::MouseButtonEvent event);
  void submitMouseWheelEvent(int, int delta);

  int getMode() const { return m_mode; }
  bool isButtonHeld(int button) const { return m_held[button]; }
  float getPressTime(int button) const { return m_pressTime[button]; }

private:
  int m_x = 0, m_y = 0;
  int m_previousX = 0, m_previousY = 0;
  float m_pressTime[3] = {};
  float m_wheelScaler = 1.0f;
  bool m_held[3] = {};
  bool m_anyButtonDown = false;
  int m_width = 0, m_height = 0;
  int m_mode = DragMode;
};
