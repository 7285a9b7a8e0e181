// The mouse as an input device: axis values per mode, wheel steps, the axis
// mapping and directions read per navigation mode, lock and redraw counter.

#include "engine/foundation/ini/INIFile.h"
#include "engine/navigation/input/MouseInputDevice.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Feeds mouse events to a device and reads the outcome from getState(). The settings text is
// parsed before the device is created, and controlModeChanged() names the section whose mapping
// applies. A press sets a start point, moves turn into axis values as the mouse mode dictates, and
// getState() hands the axes over and resets them while buttons stay held. drag() leaves its button
// down, so a test that needs a release sends it itself.
struct Mouse {
  explicit Mouse(const std::string& settings = "", const char* mode = "MultiTouchNavigation") {
    std::istringstream in(settings);
    ini.loadINI(in);
    device = std::make_unique<MouseInputDevice>(nullptr, ini);
    device->init();
    device->controlModeChanged(mode);
  }
  void drag(int button, int x0, int y0, int x1, int y1) {
    device->submitMouseButtonEvent(x0, y0, NavigationAPI::MouseButton(button),
                                   NavigationAPI::ButtonDown);
    device->submitMouseMoveEvent(x1, y1, 0, 0, 0);
  }
  INIFile ini;
  std::unique_ptr<MouseInputDevice> device;
};

// Copies seven values, one more than axisCount() reports, so that tests can compare the whole
// array at once.
std::vector<float> axes(const InputDeviceState& s) { return {s.axes, s.axes + 7}; }

} // namespace

TEST(MouseInputDevice, NamesItselfAndReportsSixAxes) {
  Mouse mouse;
  EXPECT_EQ(mouse.device->getName(), "MOUSE");
  EXPECT_EQ(mouse.device->axisCount(), 6);
  EXPECT_TRUE(mouse.device->isInitialised());
}

TEST(MouseInputDevice, DragsBecomeAxesOnceInEachMode) {
  struct Case {
    int mode, button;
    std::vector<float> expected;
  };
  // Right 10 and down 4 pixels.
  const Case cases[] = {
      {1, 0, {10, -4, 0, 0, 0, 0, 0}}, {1, 1, {0, 0, 0, 0, 10, 4, 0}},
      {1, 2, {0, 0, 10, 4, 0, 0, 0}},  {2, 0, {10, 4, 0, 0, 0, 0, 0}},
      {2, 1, {0, 0, 0, 0, 0, -4, 0}},  {2, 2, {0, 0, 0, 0, 0, 0, 0}},
      {3, 0, {10, -4, 0, 0, 0, 0, 0}}, {4, 0, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " button " << c.button);
    Mouse mouse;
    mouse.device->setMode(MouseInputDevice::mouseModes(c.mode));
    mouse.drag(c.button, 100, 100, 110, 104);
    const InputDeviceState state = mouse.device->getState();
    EXPECT_EQ(axes(state), c.expected);
    // Holds for the all-zero rows too: the button is reported as held even where the mode gives
    // its drag no axis.
    EXPECT_EQ(state.buttons[c.button], c.button < 3);
    // Taken once: the next frame starts from zero, the button still held.
    EXPECT_EQ(axes(mouse.device->getState()), std::vector<float>(7, 0.0f));
    // Measured from the last move, not from the press: 111 - 110 = 1, on axis 0, 4 or 2 depending
    // on the button.
    mouse.device->submitMouseMoveEvent(111, 104, 0, 0, 0);
    if (c.mode == 1) {
      EXPECT_EQ(mouse.device->getState().axes[c.button == 0 ? 0 : c.button == 1 ? 4 : 2], 1.0f);
    }
  }
}

TEST(MouseInputDevice, HeldDragModeMovesOnlyWhileAButtonIsDown) {
  Mouse mouse;
  mouse.device->setMode(MouseInputDevice::HeldDragMode);
  mouse.drag(0, 0, 0, 5, 0);
  mouse.device->submitMouseButtonEvent(5, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonUp);
  EXPECT_EQ(mouse.device->getState().axes[0], 0.0f); // released before the frame
  // Without a release the same drag survives until the frame; above, the release discarded the
  // pending 5.
  mouse.drag(0, 0, 0, 5, 0);
  EXPECT_EQ(mouse.device->getState().axes[0], 5.0f);
}

TEST(MouseInputDevice, WheelStepsReplaceInTheFirstModesAndAddReversedInTheThird) {
  struct Case {
    int mode, steps;
    float scaler, expected;
  };
  // In the first two modes a second step overwrites the first, so two steps still give 15. In mode
  // 3 they add up with the sign reversed: 2 x -15 = -30. The scaler multiplies the step, 15 x 2 =
  // 30, and mode 5 ignores the wheel.
  const Case cases[] = {{1, 1, 1.0f, 15.0f}, {1, 2, 1.0f, 15.0f}, {2, 2, 1.0f, 15.0f},
                        {3, 1, 1.0f, -15.0f}, {3, 2, 1.0f, -30.0f}, {1, 1, 2.0f, 30.0f},
                        {5, 1, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " steps " << c.steps);
    Mouse mouse;
    mouse.device->setMode(MouseInputDevice::mouseModes(c.mode));
    mouse.device->setWheelScaler(c.scaler);
    for (int i = 0; i < c.steps; ++i)
      mouse.device->submitMouseWheelEvent(0, 120);
    EXPECT_EQ(mouse.device->getState().axes[5], c.expected);
  }
}

TEST(MouseInputDevice, TheModesAxisMappingAndDirectionsApplyAfterTheSwitch) {
  struct Case {
    const char* settings;
    int axis;
    float value;
  };
  // The drag below is 10 pixels to the right on channel 0. The key is accepted with or without the
  // underscore, and the underscore form wins when both are present: 3, not 4. The direction is a
  // factor and not just a sign, so -2 gives -20 and 0.5 gives 5. A section for another mode has no
  // effect.
  const Case cases[] = {
      {"", 0, 10.0f},
      {"[MultiTouchNavigation]\nMOUSE-MAPAXIS_0=3\n", 3, 10.0f},
      {"[MultiTouchNavigation]\nMOUSE-MAPAXIS0=4\n", 4, 10.0f},
      {"[MultiTouchNavigation]\nMOUSE-MAPAXIS_0=3\nMOUSE-MAPAXIS0=4\n", 3, 10.0f},
      {"[MultiTouchNavigation]\nMOUSE-AXISDIR_0=-2\n", 0, -20.0f},
      {"[MultiTouchNavigation]\nMOUSE-AXISDIR0=0.5\n", 0, 5.0f},
      {"[OtherMode]\nMOUSE-MAPAXIS_0=3\n", 0, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Mouse mouse(c.settings);
    mouse.drag(0, 0, 0, 10, 0);
    EXPECT_EQ(mouse.device->getState().axes[c.axis], c.value);
  }
}

TEST(MouseInputDevice, MappingsOutsideTheAxesKeepTheChannelsOwnAxis) {
  // The last value is the largest 32-bit signed integer, where adding one during a range check
  // would overflow.
  for (const char* value : {"9", "-1", "7", "2147483647"}) {
    SCOPED_TRACE(value);
    // Must exist before the device, because the mapping is read while Mouse is being constructed.
    testsupport::LogCapture log;
    Mouse mouse(std::string("[MultiTouchNavigation]\nMOUSE-MAPAXIS_0=") + value + "\n");
    EXPECT_EQ(mouse.device->getAxisMapping(0), 0);
    mouse.drag(0, 0, 0, 10, 0);
    EXPECT_EQ(mouse.device->getState().axes[0], 10.0f);
    EXPECT_EQ(log.count("names no axis"), 1u);
  }
}

TEST(MouseInputDevice, ALockedDeviceIgnoresEventsAndReportsZeros) {
  Mouse mouse;
  // Leaves movement pending and the button held, so the lock has both to clear.
  mouse.drag(0, 0, 0, 3, 3);
  mouse.device->lock(true);
  EXPECT_TRUE(mouse.device->isLocked());
  mouse.device->submitMouseMoveEvent(50, 50, 0, 0, 0);
  mouse.device->submitMouseWheelEvent(0, 120);
  mouse.device->submitMouseButtonEvent(1, 1, NavigationAPI::RightButton, NavigationAPI::ButtonDown);
  EXPECT_EQ(axes(mouse.device->getState()), std::vector<float>(7, 0.0f));
  mouse.device->lock(false);
  // The lock let go of the held button.
  mouse.device->submitMouseMoveEvent(60, 60, 0, 0, 0);
  EXPECT_EQ(axes(mouse.device->getState()), std::vector<float>(7, 0.0f));
}

TEST(MouseInputDevice, TheRedrawCounterFollowsHeldButtons) {
  Mouse mouse;
  EXPECT_FALSE(mouse.device->isRedrawNecessary());
  mouse.drag(0, 0, 0, 1, 1);
  mouse.drag(2, 1, 1, 2, 2);
  EXPECT_EQ(mouse.device->getRedrawCounter(), 2);
  mouse.device->submitMouseButtonEvent(2, 2, NavigationAPI::LeftButton, NavigationAPI::ButtonUp);
  EXPECT_TRUE(mouse.device->isRedrawNecessary());
  mouse.device->submitMouseButtonEvent(2, 2, NavigationAPI::RightButton, NavigationAPI::ButtonUp);
  // A repeated release must not take the counter below zero, or a later press would only bring it
  // back to 0 and ask for no redraw.
  mouse.device->submitMouseButtonEvent(2, 2, NavigationAPI::RightButton, NavigationAPI::ButtonUp);
  EXPECT_EQ(mouse.device->getRedrawCounter(), 0);

  // In click mode a release does not lower it: it stays until a resize.
  mouse.device->setMode(MouseInputDevice::ClickMode);
  mouse.device->submitMouseButtonEvent(0, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonDown);
  mouse.device->submitMouseButtonEvent(0, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonUp);
  EXPECT_EQ(mouse.device->getRedrawCounter(), 1);
  EXPECT_FALSE(mouse.device->getState().buttons[0]); // the release cleared it
  mouse.device->resize(640, 480);
  EXPECT_EQ(mouse.device->getRedrawCounter(), 0);
}

TEST(MouseInputDevice, ButtonsBeyondTheThirdOnlyMoveTheStartPoint) {
  Mouse mouse;
  mouse.device->submitMouseButtonEvent(0, 0, NavigationAPI::LeftButton, NavigationAPI::ButtonDown);
  mouse.device->submitMouseButtonEvent(7, 0, NavigationAPI::MouseButton(5),
                                       NavigationAPI::ButtonDown);
  EXPECT_EQ(mouse.device->getRedrawCounter(), 1);
  // Button 5 neither counts as held nor ends the left drag, but its press at x = 7 becomes the new
  // start point, so moving to 10 gives 3 and not 10.
  mouse.device->submitMouseMoveEvent(10, 0, 0, 0, 0);
  EXPECT_EQ(mouse.device->getState().axes[0], 3.0f);
}
