/*
 * Defines the two invalid markers and converts string download paths into filesystem paths for the
 * overload that implementations supply.
 */
#include "engine/regions/OfflineCoverageAPI.h"

const std::string OfflineCoverageAPI::InvalidOfflineCoverageID;
constexpr unsigned OfflineCoverageAPI::InvalidOfflineCoverageIndex;

void OfflineCoverageAPI::setCoverageDownloadPaths(const std::vector<std::string>& paths) {
  std::vector<boost::filesystem::path> converted(paths.begin(), paths.end());
  setCoverageDownloadPaths(converted);
}
