#pragma once
// The sample region's configuration file the build writes (the viewer_sample
// target), which the program tests start the viewer with.

#include <string>

namespace programrun {

const std::string kSampleConfiguration = std::string(KORVANE_BUILD_DIR) + "/sample/korvane-sample.ini";

} // namespace programrun
