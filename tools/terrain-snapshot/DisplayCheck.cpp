/*
 * Tries to open the X display named by DISPLAY and closes it again at once, turning an unset or
 * unreachable one into a message with advice.
 */
#include "DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace snapshottool {

std::string displayProblem() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // An unset or empty variable, or one starting with "xcb", goes on to the X check.
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
    return std::string();
  const char* display = std::getenv("DISPLAY");
  const std::string advice = "; run it on a desktop or under a virtual one: xvfb-run -a korvane-terrain-snapshot ...";
  if (!display || !*display)
    return "needs a display to draw with OpenGL, and DISPLAY is not set" + advice;
  Display* connection = XOpenDisplay(display);
  if (!connection)
    return "needs a display to draw with OpenGL, and the display " + std::string(display) +
           " cannot be opened" + advice;
  XCloseDisplay(connection);
  return std::string();
}

} // namespace snapshottool
