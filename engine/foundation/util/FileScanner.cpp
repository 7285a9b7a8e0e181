/*
 * Walks one folder and collects the paths of regular files whose names fit a pattern, logging a
 * filesystem error instead of passing it on.
 */
#include "engine/foundation/util/FileScanner.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/StringUtils.h"

#include <boost/filesystem.hpp>

#include <fnmatch.h>
#include <stdexcept>

void BoostFileScanner::scan(const std::string& directory, const std::string& patterns,
                            std::vector<std::string>& files, bool append) {
  std::vector<std::string> wanted;
  StringUtils::tokenize(patterns, ";,", wanted);
  // Emptied before the folder is opened, so without append an unreadable folder leaves an empty
  // list.
  if (!append)
    files.clear();
  try {
    namespace fs = boost::filesystem;
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
      if (!fs::is_regular_file(it->status()))
        continue;
      const std::string name = it->path().filename().string();
      for (const auto& pattern : wanted) {
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != FNM_NOMATCH) {
          files.push_back(it->path().string());
          // One match is enough: a file that fits several patterns is listed once.
          break;
        }
      }
    }
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
  }
}
