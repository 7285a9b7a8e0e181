#include "bridge/core/GaussKrueger.h"

#include "engine/geodata/geo/OgrLock.h"

#include <proj.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace qmlbridge {
namespace {

// Kept until process exit: the zones in use are few, and PROJ needs the
// context for as long as the transformations live.
struct ZoneTransformations {
  PJ_CONTEXT* context = nullptr;
  std::map<int, PJ*> byZone;

  ZoneTransformations() {
    context = proj_context_create();
    proj_log_level(context, PJ_LOG_NONE);
  }
  ~ZoneTransformations() {
    for (auto& entry : byZone)
      proj_destroy(entry.second);
    proj_context_destroy(context);
  }

  // Null when PROJ cannot make the zone's transformation (kept as null).
  PJ* forZone(int zone) {
    auto it = byZone.find(zone);
    if (it != byZone.end())
      return it->second;
    const std::string target = "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(3 * zone) +
                               " +k=1 +x_0=" + std::to_string(zone * 1000000 + 500000) +
                               " +y_0=0 +ellps=bessel +towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7"
                               " +units=m +no_defs +type=crs";
    PJ* transformation = proj_create_crs_to_crs(context, "+proj=longlat +datum=WGS84 +no_defs +type=crs",
                                                target.c_str(), nullptr);
    byZone.emplace(zone, transformation);
    return transformation;
  }
};

} // namespace

bool latLonToGaussKrueger(double lat, double lon, double& gkX, double& gkY) {
  gkX = gkY = std::numeric_limits<double>::quiet_NaN();
  if (!(lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0))
    return false;
  // Zone n is centred on 3n degrees east; the grid has no zone 0 or west of it.
  const int zone = static_cast<int>(std::floor((lon + 1.5) / 3.0));
  if (zone < 1)
    return false;
  OgrLock lock;
  static ZoneTransformations transformations;
  PJ* transformation = transformations.forZone(zone);
  if (!transformation)
    return false;
  PJ_COORD c = proj_trans(transformation, PJ_FWD, proj_coord(lon, lat, 0.0, 0.0));
  if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y))
    return false;
  gkX = c.xy.x;
  gkY = c.xy.y;
  return true;
}

} // namespace qmlbridge
