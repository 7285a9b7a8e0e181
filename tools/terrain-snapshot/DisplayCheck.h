#pragma once
// Whether the OpenGL drawing has an X display to run on. Without one Qt
// aborts the process from inside its platform plugin, leaving the staged
// output behind; asked first, the tool says so in one line instead.

#include <string>

namespace snapshottool {

// Empty when drawing can start; otherwise why not. A platform other than
// X chosen with QT_QPA_PLATFORM is taken as it is.
std::string displayProblem();

} // namespace snapshottool
