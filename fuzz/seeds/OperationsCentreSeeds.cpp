// KML position files as the operations centre publishes them: a placemark
// with "lon,lat,height" and a "Last report:" time, in text and CDATA.

#include "Seeds.h"

#include <string>

namespace seeds {

void operationsCentreSeeds(SeedSet& seeds) {
  const auto kml = [](const std::string& coordinates, const std::string& description) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
           "<Placemark><name>unit</name><description>" +
           description + "</description><Point><coordinates>" + coordinates +
           "</coordinates></Point></Placemark></Document></kml>\n";
  };
  seeds.add("operations_centre_kml", "report", kml("11.262,47.490,2000", "Last report: 2016-03-14T09:26:53"));
  seeds.add("operations_centre_kml", "cdata",
            kml(" 11.262 , 47.490 , 2000 ", "Unit 4<![CDATA[\nLast report: 2016-03-14T09:26:53+01:00]]>"));
  seeds.add("operations_centre_kml", "no_height", kml("11.262,47.490", ""));
  seeds.add("operations_centre_kml", "no_report", kml("-0.5,-45,0", "position only"));
}

} // namespace seeds
