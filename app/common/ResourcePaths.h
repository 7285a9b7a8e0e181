#pragma once
// Files the program ships beside itself (on other platforms inside its
// bundle's "Resources" folder): "<prefix>/share/korvane/" when installed,
// the build tree's "resources/" when run from the build.

#include <boost/filesystem/path.hpp>

#include <string>

namespace resource_paths {

// The folder of the shipped files.
boost::filesystem::path bundleFolder();
// A shipped file, e.g. bundleFile("autostart.cfg").
boost::filesystem::path bundleFile(const std::string& relative);

} // namespace resource_paths
