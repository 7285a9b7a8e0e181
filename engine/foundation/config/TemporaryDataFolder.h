#pragma once
// The temporary folder of the process, fixed by the first ask as
// PathConfig::getTemporaryDataPath fixes it, but not created: for those who
// only clean it or name files in it for later.

#include <boost/filesystem/path.hpp>

class PathConfig;

namespace temporary_data {
boost::filesystem::path folder(const PathConfig& paths);
} // namespace temporary_data
