#pragma once
// The partner copy of the sample: the sample's files beside summits rebuilt
// with the partner's attributes (each a routing point of the area
// "tirol/stubai") and the partner's lift from Blanca Peak to Ellingwood
// Point, and a configuration that switches the partner module on against
// the given service and log-in site.

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace programrun {

struct PartnerSummit {
  const char* name;
  double lon, lat, ele;
  const char* xmlid;
};
inline const PartnerSummit kPartnerSummits[] = {{"Blanca Peak", -105.4856, 37.5775, 4234.9, "P1"},
                                                {"Ellingwood Point", -105.4925, 37.5826, 4173.9, "P2"},
                                                {"Little Bear Peak", -105.4972, 37.5667, 4148.9, "P3"},
                                                {"Mount Lindsey", -105.4447, 37.5836, 4151.9, "P4"}};

// The summits as routing points and the lift "Gipfelbahn" (L1), blue.
inline std::string partnerShapes() {
  std::ostringstream out;
  out.precision(10);
  out << R"({"type": "FeatureCollection", "features": [)" << "\n";
  for (const PartnerSummit& s : kPartnerSummits)
    out << R"( {"type": "Feature", "properties": {"name": ")" << s.name << R"(", "ele": )" << s.ele
        << R"(, "color": "#8b4513", "icon": "summit.png", "size": 400, "area": "#proxy#", "xmlregion": "tirol", )"
        << R"("xmlarea": "stubai", "xmlid": ")" << s.xmlid << R"("}, "geometry": {"type": "Point", "coordinates": [)"
        << s.lon << ", " << s.lat << ", " << s.ele << "]}},\n";
  out << R"( {"type": "Feature", "properties": {"name": "Gipfelbahn", "ele": 0, "color": "#0040ff", "icon": "", )"
      << R"("size": 0, "category": "Lifte", "type": "Sessellift", "xmlregion": "tirol", "xmlarea": "stubai", )"
      << R"("xmlid": "L1"}, "geometry": {"type": "LineString", "coordinates": [)";
  const PartnerSummit& a = kPartnerSummits[0];
  const PartnerSummit& b = kPartnerSummits[1];
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    out << (i ? ", " : "") << "[" << a.lon + (b.lon - a.lon) * t << ", " << a.lat + (b.lat - a.lat) * t << ", "
        << a.ele + (b.ele - a.ele) * t << "]";
  }
  out << "]}}\n]}\n";
  return out.str();
}

// Writes the copy into `folder` (beside links to the sample's other files)
// and returns its configuration. `sample` is the built sample, `builder`
// the shape builder; false in `built` when the builder failed.
inline boost::filesystem::path writePartnerSample(const testsupport::TempDir& dir, const std::string& folderName,
                                                  const boost::filesystem::path& sample, const std::string& builder,
                                                  const std::string& serviceUrl, const std::string& user,
                                                  const std::string& password, bool& built) {
  namespace fs = boost::filesystem;
  const fs::path folder = dir.path() / folderName;
  fs::create_directories(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(sample))
    if (fs::is_regular_file(entry.path()) && entry.path().stem() != "summits" &&
        entry.path().filename() != "korvane-sample.ini")
      fs::create_symlink(entry.path(), folder / entry.path().filename());
  dir.write(folderName + "/partner-shapes.geojson", partnerShapes());
  const std::string build = "\"" + builder + "\" \"" + (folder / "partner-shapes.geojson").string() + "\" -o \"" +
                            (folder / "summits").string() +
                            "\" --name name --color color --icon icon --field SIZE=size:real --field HEIGHT=ele:real"
                            " --copy-fields --set CATEGORY=Summits --set DE_CATEGORY=Gipfel --set IT_CATEGORY=Vette"
                            " --group Summits --languages DE,EN,IT >/dev/null";
  built = std::system(build.c_str()) == 0;
  std::ifstream in((sample / "korvane-sample.ini").string());
  std::stringstream original;
  original << in.rdbuf();
  // Without its start region, and with the region index 1, the sample
  // starts at its summit place, close to the partner's summits.
  return dir.write(folderName + "/korvane-sample.ini",
                   "DEEPSEARCH = 1\nDEEPSEARCH_SERVICE_URL = " + serviceUrl + "\nDEEPSEARCH_SERVICE_USER = " + user +
                       "\nDEEPSEARCH_SERVICE_PASSWORD = " + password + "\nDEEPSEARCH_LOGIN_URL = " + serviceUrl +
                       "\n" + std::regex_replace(original.str(), std::regex("DEFAULT_REGION *=[^\n]*\n"), ""));
}

} // namespace programrun
