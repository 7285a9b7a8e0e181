/*
 * Builds the default parameter set from the process working directory, derives the start-up
 * settings path from configPath, and prints a set for the log. The derived path is computed on
 * each call, so it follows a configPath changed after construction.
 */
#include "engine/foundation/framework/SubsystemParameters.h"

#include <boost/filesystem/operations.hpp>

#include <ostream>

namespace {

// A working directory that has been removed leaves the base empty rather
// than making every default parameter set throw.
std::string workingDirectory() {
  boost::system::error_code error;
  const boost::filesystem::path path = boost::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

} // namespace

// basePath is declared before configPath and is therefore initialised first, which lets configPath
// read it. With an empty base, configPath is just the relative "config.ini".
SubsystemParameters::SubsystemParameters()
    : basePath(workingDirectory()),
      configPath((boost::filesystem::path(basePath) / "config.ini").string()) {}

std::string SubsystemParameters::startupSettingsPath() const {
  boost::filesystem::path path(configPath);
  path.replace_extension(".startup");
  return path.string();
}

std::ostream& operator<<(std::ostream& out, const SubsystemParameters& p) {
  out << "SubsystemParameters {\n"
      << "  basePath       : '" << p.basePath << "'\n"
      << "  configPath     : '" << p.configPath << "'\n"
      << "  initialRegion  : '" << p.initialRegion << "'\n"
      << "  registryAppName: '" << p.registryAppName << "'\n"
      << "  proxyHostName  : '" << p.proxyHostName << "'\n"
      << "  proxyPort      : " << p.proxyPort << "\n"
      << "}";
  return out;
}
