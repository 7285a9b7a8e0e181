#pragma once
// A private X display for tests that drive a program's window as a person
// does: an Xvfb server of its own (on a display the server picks, so that
// parallel tests never meet) with the openbox window manager on it, real X
// input through xdotool and grabs of the screen through xwd.
// Every tool runs with DISPLAY set to this display; the test process's own
// environment is left alone (pass display() on to the program under test).
//
// Needs Xvfb, openbox, xdotool, xprop, xwininfo and xwd (scripts/deps
// installs them).

#include <QImage>
#include <QRect>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XSession {
public:
  // Starts the server and the window manager and waits (up to `seconds`)
  // until the window manager has taken the screen and has its key bindings
  // in place for good (see the constructor's definition).
  explicit XSession(int width = 1280, int height = 1024, double seconds = 60.0);
  ~XSession(); // stops the window manager and the server
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return m_error.empty(); }
  // Why the session is not ok.
  const std::string& error() const { return m_error; }
  // ":N".
  const std::string& display() const { return m_display; }

  // Runs a tool on this display and returns its exit status (-1 when it did
  // not start or had to be killed after `seconds`); its standard output
  // goes into `out`.
  int run(const std::vector<std::string>& command, std::string* out = nullptr, double seconds = 30.0) const;
  int xdotool(const std::vector<std::string>& arguments, std::string* out = nullptr) const;

  // The first visible window whose name matches the regular expression,
  // waiting up to `seconds` for one; empty when none came.
  std::string waitForWindow(const std::string& namePattern, double seconds) const;
  std::string windowName(const std::string& window) const;
  // The window's inner top-left corner on the screen.
  bool windowOrigin(const std::string& window, int& x, int& y) const;
  bool activate(const std::string& window) const;
  // False once the window manager has ended (a key binding such as Alt+F4
  // then reaches no one).
  bool windowManagerRunning() const;

  // Pointer and keyboard, in screen coordinates. A drag moves in `steps`
  // steps with the button held, as a hand does. A click on the spot of the
  // click before, with the same button, comes only once the toolkit's
  // double-click time has passed since that one: a person's two clicks
  // with a dialog opened and closed between them are two clicks, but a
  // test is fast enough to make them a double click, which a button takes
  // for something else.
  void moveTo(int x, int y) const;
  void click(int x, int y, int button = 1, int repeat = 1) const;
  void drag(int x0, int y0, int x1, int y1, int button = 1, int steps = 12) const;
  // Positive notches turn the wheel away from the user (button 4).
  void wheel(int x, int y, int notches) const;
  void type(const std::string& text) const;
  // xdotool key names, several apart by spaces: "Return", "ctrl+a",
  // "minus minus".
  void key(const std::string& keys) const;

  // The whole screen; a null image when the grab failed.
  QImage grab() const;

private:
  // Waits (up to `seconds`) until the window manager has handled every
  // event that reached it before the call; false when it did not answer.
  bool syncWithWindowManager(double seconds) const;

  // The last press of a click, for the pause before the next one there.
  struct Press {
    std::chrono::steady_clock::time_point at;
    int x = 0, y = 0, button = 0;
  };
  mutable Press m_lastPress;

  std::string m_display;
  std::string m_error;
  pid_t m_server = -1;
  pid_t m_windowManager = -1;
};

// The share (0 to 1) of the pixels inside `area` whose colour differs by more
// than `tolerance` in any channel between the two pictures; 1 when either is
// null or they differ in size.
double changedShare(const QImage& a, const QImage& b, const QRect& area, int tolerance = 24);
// The mean grey (0 to 255) of the pixels inside `area`; 0 for an area
// outside the picture.
double meanGrey(const QImage& picture, const QRect& area);

} // namespace testsupport
