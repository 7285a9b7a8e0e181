#pragma once
// The parameters of one engine start, read by the services as they start.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct SubsystemParameters {
  // Base of all relative folders; the working directory at construction.
  std::string basePath;
  // The dataset configuration; basePath joined with "config.ini" by default.
  std::string configPath;
  std::string initialRegion;
  std::string registryAppName;
  std::string proxyHostName;
  std::int32_t proxyPort = -1;
  // Started offline: no service of the engine may reach any host.
  bool offline = false;
  std::vector<boost::filesystem::path> coverageStoragePaths;

  SubsystemParameters();

  // configPath with its extension replaced by ".startup" (appended when it
  // has none): the dataset's start-up settings file.
  std::string startupSettingsPath() const;

  const std::vector<boost::filesystem::path>& getCoverageStoragePaths() const {
    return coverageStoragePaths;
  }
};

// Multi-line form for the log; the coverage folders are left out.
std::ostream& operator<<(std::ostream& out, const SubsystemParameters& parameters);
