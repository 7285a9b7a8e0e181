/*
 * Holds the program's name and version and logs them with the working directory.
 */
#include "app/common/AppInfo.h"

#include "engine/foundation/util/Log.h"

#include <boost/filesystem/operations.hpp>

const char* const kApplicationName = "3D Altiplex Viewer 2";
const char* const kApplicationVersion = "2.5.0.2";

// Repeats the numbers of kApplicationVersion, so both must change together.
Version applicationVersion() { return Version(2, 5, 0, 2); }

void printApplicationInfo() {
  LOG_INFO(0, "the application identifies itself as '" << kApplicationName << "', version "
                                                        << kApplicationVersion);
  // With an error code the call does not throw; on failure an empty path is logged.
  boost::system::error_code ec;
  const boost::filesystem::path current = boost::filesystem::current_path(ec);
  LOG_INFO(0, "the current working directory is '" << current.string() << "'");
}

void printNativeSystemInfo() {}
