#pragma once
// The partner copy of the sample: the sample's files beside summits rebuilt
// with the partner's attributes (each a routing point of the area
// "tirol/stubai") and the partner's lift from Blanca Peak to Ellingwood
// Point, and a configuration that switches the partner module on against
// the given service and log-in site.

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// The start of a GeoJSON collection of the partner's shapes and the
// summits as routing points, each feature on a line of its own and followed
// by a comma.
inline void writeSummitFeatures(std::ostream& out) {
  out << R"({"type": "FeatureCollection", "features": [)" << "\n";
  for (const PartnerSummit& s : kPartnerSummits)
    out << R"( {"type": "Feature", "properties": {"name": ")" << s.name << R"(", "ele": )" << s.ele
        << R"(, "color": "#8b4513", "icon": "summit.png", "size": 400, "area": "#proxy#", "xmlregion": "tirol", )"
        << R"("xmlarea": "stubai", "xmlid": ")" << s.xmlid << R"("}, "geometry": {"type": "Point", "coordinates": [)"
        << s.lon << ", " << s.lat << ", " << s.ele << "]}},\n";
}

// The coordinates of a straight line from one summit to another, in twenty
// steps, heights and all.
inline void writeLineCoordinates(std::ostream& out, const PartnerSummit& a, const PartnerSummit& b) {
  for (int i = 0; i <= 20; ++i) {
    const double t = i / 20.0;
    out << (i ? ", " : "") << "[" << a.lon + (b.lon - a.lon) * t << ", " << a.lat + (b.lat - a.lat) * t << ", "
        << a.ele + (b.ele - a.ele) * t << "]";
  }
}

// The summits as routing points and the lift "Gipfelbahn" (L1), blue.
inline std::string partnerShapes() {
  std::ostringstream out;
  out.precision(10);
  writeSummitFeatures(out);
  out << R"( {"type": "Feature", "properties": {"name": "Gipfelbahn", "ele": 0, "color": "#0040ff", "icon": "", )"
      << R"("size": 0, "category": "Lifte", "type": "Sessellift", "xmlregion": "tirol", "xmlarea": "stubai", )"
      << R"("xmlid": "L1"}, "geometry": {"type": "LineString", "coordinates": [)";
  writeLineCoordinates(out, kPartnerSummits[0], kPartnerSummits[1]);
  out << "]}}\n]}\n";
  return out.str();
}

// Writes the copy into `folder` (beside links to the sample's other files)
// and returns its configuration. `sample` is the built sample, `builder`
// the shape builder; false in `built` when the builder failed. `shapes`
// are the partner's shapes the summits are built from; the sample's files
// named in `ownFiles` are not linked, for the caller writes its own.
inline boost::filesystem::path writePartnerSample(const testsupport::TempDir& dir, const std::string& folderName,
                                                  const boost::filesystem::path& sample, const std::string& builder,
                                                  const std::string& serviceUrl, const std::string& user,
                                                  const std::string& password, bool& built,
                                                  const std::string& shapes = partnerShapes(),
                                                  const std::vector<std::string>& ownFiles = {}) {
  namespace fs = boost::filesystem;
  const fs::path folder = dir.path() / folderName;
  fs::create_directories(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(sample))
    if (fs::is_regular_file(entry.path()) && entry.path().stem() != "summits" &&
        entry.path().filename() != "korvane-sample.ini" &&
        std::find(ownFiles.begin(), ownFiles.end(), entry.path().filename().string()) == ownFiles.end())
      fs::create_symlink(entry.path(), folder / entry.path().filename());
  dir.write(folderName + "/partner-shapes.geojson", shapes);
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
