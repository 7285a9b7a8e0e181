/*
 * Finds a dataset's start camera by matching its file name against the LOCAL_DATASET values of
 * region sections, then parsing the matching section's camera keys. The regions file named in the
 * dataset's configuration is tried first; if it yields no camera, the configuration itself is
 * searched the same way. The view is written only once a position has parsed, so a failed call
 * leaves it unchanged.
 */
#include "StartCamera.h"

#include "engine/foundation/ini/INIFile.h"

#include <boost/filesystem.hpp>

#include <cstdio>

namespace snapshottool {

namespace {

// The section of the region over the dataset, or "" when none.
std::string regionOf(const INIFile& ini, const std::string& name) {
  const std::string suffix = "/LOCAL_DATASET";
  // A key "A/LOCAL_DATASET" holding the dataset's name gives "A"; the first match in getKeys()
  // order wins.
  for (const std::string& key : ini.getKeys())
    if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        INIFile::stripWhitespace(ini.getString(key)) == name)
      return key.substr(0, key.size() - suffix.size());
  return std::string();
}

bool cameraOf(const INIFile& ini, const std::string& section, TerrainSnapshot::View& view) {
  double lat = 0, lon = 0, height = 0;
  char end = 0;
  const std::string pos = INIFile::stripWhitespace(ini.getString(section + "/CAMERA_POS"));
  // The fourth conversion must read the closing bracket: "(47.5, 11.2, 3000)" converts 4 items,
  // while the same text without ")" converts 3 and is refused.
  if (std::sscanf(pos.c_str(), "(%lf ,%lf ,%lf %c", &lat, &lon, &height, &end) != 4 || end != ')')
    return false;
  view.latitude = lat;
  view.longitude = lon;
  view.height = height;
  view.heading = ini.getDouble(section + "/CAMERA_HEADING");
  // CAMERA_PITCH counts from straight down, the view from the horizon.
  view.pitch = 90 - ini.getDouble(section + "/CAMERA_PITCH");
  return true;
}

} // namespace

bool readStartCamera(const std::string& dataset, TerrainSnapshot::View& view, std::string& error) {
  const boost::filesystem::path base(dataset);
  const std::string name = base.filename().string();
  const std::string configuration = dataset + ".ini";
  INIFile ini;
  if (!boost::filesystem::exists(configuration) || !ini.loadINI(configuration, false, "")) {
    error = "the dataset has no configuration " + configuration + " with a start camera";
    return false;
  }
  const std::string regionsFile = INIFile::stripWhitespace(ini.getString("DYNAMIC_REGIONS_CONFIG_FILE"));
  if (!regionsFile.empty()) {
    INIFile regions;
    // The build's own regions file is named by where it lies.
    const boost::filesystem::path named(regionsFile);
    // A relative name is resolved against the dataset's folder, not the working directory.
    const std::string path = (named.is_absolute() ? named : base.parent_path() / named).string();
    if (boost::filesystem::exists(path) && regions.loadINI(path, false, "")) {
      const std::string section = regionOf(regions, name);
      if (!section.empty() && cameraOf(regions, section, view))
        return true;
    }
  }
  const std::string section = regionOf(ini, name);
  if (section.empty() || !cameraOf(ini, section, view)) {
    error = "no region of " + configuration + " over the dataset " + name + " has a CAMERA_POS";
    return false;
  }
  return true;
}

} // namespace snapshottool
