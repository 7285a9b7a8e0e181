/*
 * Converts coordinates between UTM, projected systems given as PROJ.4 texts, WGS84 degrees and
 * render-space Cartesian metres. UTM goes through UTMLut, other projections through an OGR
 * transformation that is built anew for each call. Projected points first become WGS84 latitude,
 * longitude and height, and are then placed on the render-space sphere. Failures are mostly
 * reported by a false result with a log line, but the general transform throws reprojection_error
 * instead, and transformLineString passes that on.
 */
#include "engine/geodata/geo/GeographyAPI.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/StringUtils.h"
#include "engine/geodata/geo/OgrLock.h"
#include "engine/geodata/geo/ProjectionText.h"
#include "engine/geodata/geo/UTMLut.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <cctype>
#include <sstream>

namespace {

// Compares ASCII names without regard to case. The casts to unsigned char are needed because
// std::tolower is undefined for negative char values.
bool equalNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both texts must end together, so "WGS8" does not match "WGS84".
  return i == a.size() && !b[i];
}

// The engine's texts spell datums and ellipsoids as the PROJ.4 parser of
// earlier GDAL releases accepted them, in any case ("+datum=wgs84"); PROJ 9
// knows only its own spelling. Known names are brought to that spelling;
// everything else passes unchanged.
// A malformed text goes no further than a log line: PROJ can take seconds
// over one.
bool wellFormed(const std::string& text) {
  // An empty answer means that no problem was found; otherwise it holds the reason for the log.
  const std::string problem = projection_text::proj4Problem(text);
  if (problem.empty())
    return true;
  LOG_ERROR("Projection text refused: " << problem);
  return false;
}

// Splits the text at white space, respells the values of +datum and +ellps, and joins the tokens
// with single spaces: "+proj=longlat  +datum=wgs84" becomes "+proj=longlat +datum=WGS84". The keys
// themselves are matched with case.
std::string canonicalProj4(const std::string& text) {
  static const char* const datums[] = {"WGS84",  "GGRS87",        "NAD83",  "NAD27",
                                       "potsdam", "carthage",     "hermannskogel",
                                       "ire65",  "nzgd49",        "OSGB36"};
  std::istringstream in(text);
  std::string out, token;
  while (in >> token) {
    // Tokens without a value, such as "+no_defs", are copied as they are.
    const size_t eq = token.find('=');
    if (eq != std::string::npos) {
      const std::string key = token.substr(0, eq);
      const std::string value = token.substr(eq + 1);
      if (key == "+datum") {
        for (const char* name : datums)
          if (equalNoCase(value, name)) token = key + "=" + name;
      } else if (key == "+ellps") {
        // PROJ's own table supplies the ellipsoid spellings; it ends with an entry whose id is
        // null.
        for (const PJ_ELLPS* e = proj_list_ellps(); e && e->id; ++e)
          if (equalNoCase(value, e->id)) {
            token = key + "=" + e->id;
            break;
          }
      }
    }
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

// Our own error line says what failed; GDAL's messages on standard error
// would say it twice.
class QuietGdal {
public:
  // Tied to a scope so that early returns restore the previous handler too. GDAL keeps these
  // handlers on a stack for each thread, so the object must end on the thread that created it.
  QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
  ~QuietGdal() { CPLPopErrorHandler(); }
};

// Separate x, y and z arrays of equal length, the layout that OGR's Transform reads and
// overwrites.
struct Points {
  std::vector<double> x, y, z;
};

// Widens to double into fresh arrays, so a transformation that fails halfway cannot damage the
// caller's points.
template <typename In> Points copyPoints(const std::vector<Vector3<In>>& in) {
  Points p;
  p.x.reserve(in.size());
  p.y.reserve(in.size());
  p.z.reserve(in.size());
  for (const auto& v : in) {
    p.x.push_back(v.x);
    p.y.push_back(v.y);
    p.z.push_back(v.z);
  }
  return p;
}

// Overwrites the points in place. An empty list counts as success without calling OGR. The count
// is passed as int, which bounds the length of a list.
bool transformPoints(OGRCoordinateTransformation& t, Points& p) {
  if (p.x.empty()) return true;
  QuietGdal quiet;
  return t.Transform(static_cast<int>(p.x.size()), p.x.data(), p.y.data(), p.z.data()) != 0;
}

} // namespace

// The render-space sphere takes its radius from getRadius, which gives 6378137 for WGS84.
// Cartesian results therefore lie on a sphere even though the latitudes and longitudes come from
// the ellipsoid.
GeographyAPI::GeographyAPI()
    : m_geodeticDatum(trDatum::wgs84()),
      m_renderSpaceDatum(trDatum::sphere(trDatum::wgs84().getRadius())) {}

// ---- UTM ----

GeodCoordT<double> GeographyAPI::transformUTMtoGeodetic(const Vector3<double>& utm, unsigned zone,
                                                        bool southern) const {
  // Starts from the marker for an unset result. The success flag is not passed on, so the caller
  // has only the coordinate to go by; utm.z plays no part.
  GeodCoordT<double> g(91.0, 181.0);
  UTMLut::UTMToGeodetic(Vector2<double>(utm.x, utm.y), static_cast<int>(zone), southern, g);
  return g;
}

bool GeographyAPI::transformUTMtoCartesian(const Vector3<double>& utm, unsigned zone,
                                           bool southern, Vector3<double>& out) const {
  GeodCoordT<double> g(91.0, 181.0);
  // On failure out keeps its old value, which the overload returning a vector relies on for its
  // (0, 0, 0).
  if (!UTMLut::UTMToGeodetic(Vector2<double>(utm.x, utm.y), static_cast<int>(zone), southern, g))
    return false;
  // utm.z is taken as the height above the render-space sphere.
  out = m_renderSpaceDatum.toCartesian(g, utm.z);
  return true;
}

Vector3<double> GeographyAPI::transformUTMtoCartesian(const Vector3<double>& utm, unsigned zone,
                                                      bool southern) const {
  // After a failure the caller gets the earth's centre and a log line, so code that must tell
  // failure apart should use the bool overload.
  Vector3<double> out(0, 0, 0);
  if (!transformUTMtoCartesian(utm, zone, southern, out))
    LOG_ERROR("Failed to convert UTM position (" << utm.x << ", " << utm.y << ") of zone "
                                                 << zone << " to cartesian space.");
  return out;
}

bool GeographyAPI::transformGeodeticToUTM(double lat, double lon, double& easting,
                                          double& northing, unsigned& zone, bool& southern) const {
  Vector2<double> utm;
  int z = 0;
  // UTMLut picks the zone and hemisphere from the position. The outputs below are written even
  // when the result is false.
  const bool projected = UTMLut::geodeticToUTM(GeodCoordT<double>(lat, lon), utm, z, southern);
  easting = utm.x;
  northing = utm.y;
  zone = static_cast<unsigned>(z);
  // One unsigned comparison checks for 1 to 60: zone 0 wraps to 4294967295 and fails, as does a
  // negative zone after the cast.
  return projected && zone - 1u < 60u;
}

bool GeographyAPI::transformGeodeticToUTM(double lat, double lon, double& easting,
                                          double& northing, unsigned& zone) const {
  // The hemisphere is computed but dropped; callers that need to convert back should use the
  // longer overload.
  bool southern = false;
  return transformGeodeticToUTM(lat, lon, easting, northing, zone, southern);
}

// Projects into the zone and hemisphere the caller names instead of the ones the position would
// select. Easting and northing are assigned whatever the result, so check it before using them.
bool GeographyAPI::transformGeodeticToSpecificUTMZone(double lat, double lon, unsigned zone,
                                                      bool southern, double& easting,
                                                      double& northing) const {
  Vector2<double> utm;
  const bool ok = UTMLut::geodeticToSpecificUTMZone(GeodCoordT<double>(lat, lon),
                                                    static_cast<int>(zone), southern, utm);
  easting = utm.x;
  northing = utm.y;
  return ok;
}

void GeographyAPI::transformGeodeticToSpecificUTMZone(
    const std::vector<GeodCoordT<double>>& coordinates, unsigned zone, bool southern,
    std::vector<Vector2<double>>& out, std::vector<bool>& ok) const {
  // Must be sized before the call, because UTMLut writes through the raw pointer.
  out.resize(coordinates.size());
  // std::vector<bool> packs its values and offers no bool pointer, so the answers land in a plain
  // array and are copied over afterwards. Entry i of ok then belongs to entry i of out.
  std::unique_ptr<bool[]> answers(new bool[coordinates.size()]);
  UTMLut::geodeticToSpecificUTMZone(coordinates.data(), coordinates.size(), static_cast<int>(zone),
                                    southern, out.data(), answers.get());
  ok.assign(answers.get(), answers.get() + coordinates.size());
}

// ---- OGR ----

std::shared_ptr<OGRCoordinateTransformation>
GeographyAPI::retrieveTransformation(const std::string& source, const std::string& target) const {
  // Declared first and so destroyed last, after both spatial references.
  OgrLock lock;
  QuietGdal quiet;
  OGRSpatialReference from;
  // Makes x the longitude and y the latitude for geographic systems. GDAL 3 otherwise follows the
  // order of the defining authority, often latitude first, and transformProjectedToWGS84 would
  // swap its results. Both references need the setting.
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // The check has to stand on the left: the short circuit keeps a malformed text from ever
  // reaching PROJ.
  if (!wellFormed(source) || from.importFromProj4(canonicalProj4(source).c_str()) != OGRERR_NONE) {
    LOG_ERROR("Failed to create spatial reference from SRS definition " << source);
    return {};
  }
  OGRSpatialReference to;
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // An empty target selects geographic WGS84 in degrees, which is what transformProjectedToWGS84
  // asks for.
  if (target.empty()) {
    if (to.SetWellKnownGeogCS("WGS84") != OGRERR_NONE) {
      LOG_ERROR("Failed to create spatial reference for default WGS84 SRS.");
      return {};
    }
  } else if (!wellFormed(target) || to.importFromProj4(canonicalProj4(target).c_str()) != OGRERR_NONE) {
    LOG_ERROR("Failed to create spatial reference from SRS definition " << target);
    return {};
  }
  // The object has to be released by OGR's own function, hence the custom deleter.
  std::shared_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &to),
                                                 [](OGRCoordinateTransformation* p) {
                                                   // A shared_ptr built from a null pointer with a
                                                   // deleter still calls that deleter, so null must be
                                                   // tested here.
                                                   if (p) OCTDestroyCoordinateTransformation(p);
                                                 });
  if (!t) {
    LOG_ERROR("Failed to create transform from " << source << " to geodetic WGS84.");
    return {};
  }
  return t;
}

// Converts a whole list with one transformation. Both output lists are resized and filled only
// after it succeeds, so on failure they keep their old contents.
template <typename In, typename Out>
bool GeographyAPI::transformProjectedToWGS84(const std::vector<Vector3<In>>& points,
                                             const std::string& source,
                                             std::vector<GeodCoordT<Out>>& out,
                                             std::vector<Out>& heights) const {
  const std::shared_ptr<OGRCoordinateTransformation> t = retrieveTransformation(source, "");
  if (!t) return false;
  Points p = copyPoints(points);
  if (!transformPoints(*t, p)) {
    LOG_ERROR("Failed to transform " << points.size() << " points from " << source
                                     << " to geodetic WGS84.");
    return false;
  }
  const size_t n = points.size();
  out.resize(n);
  heights.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // OGR returns longitude in x and latitude in y, while GeodCoordT takes latitude first: x =
    // 11.5, y = 48.1 becomes (48.1, 11.5).
    out[i] = GeodCoordT<Out>(static_cast<Out>(p.y[i]), static_cast<Out>(p.x[i]));
    heights[i] = static_cast<Out>(p.z[i]);
  }
  return true;
}

// Wraps the point in a list of one. Each call therefore parses the projection text and builds a
// transformation again; for many points the list overload is much cheaper.
template <typename In, typename Out>
bool GeographyAPI::transformProjectedToWGS84(const Vector3<In>& point, const std::string& source,
                                             GeodCoordT<Out>& out, Out& height) const {
  std::vector<GeodCoordT<Out>> coordinates(1, GeodCoordT<Out>(Out(91), Out(181)));
  std::vector<Out> heights(1, Out(0));
  if (!transformProjectedToWGS84(std::vector<Vector3<In>>(1, point), source, coordinates, heights))
    return false;
  out = coordinates[0];
  height = heights[0];
  return true;
}

// Goes through WGS84 degrees held in Out before the step to metres. With float, a longitude near
// 100 degrees has steps of about 0.0000076 degrees, or some 0.85 m at the equator. On failure out
// is left alone.
template <typename In, typename Out>
bool GeographyAPI::transformProjectedToCartesian(const std::vector<Vector3<In>>& points,
                                                 const std::string& source,
                                                 std::vector<Vector3<Out>>& out) const {
  std::vector<GeodCoordT<Out>> coordinates;
  std::vector<Out> heights;
  if (!transformProjectedToWGS84(points, source, coordinates, heights)) return false;
  out.resize(coordinates.size());
  for (size_t i = 0; i < coordinates.size(); ++i)
    out[i] = m_renderSpaceDatum.toCartesian(coordinates[i], heights[i]);
  return true;
}

template <typename In, typename Out>
bool GeographyAPI::transformProjectedToCartesian(const Vector3<In>& point, const std::string& source,
                                                 Vector3<Out>& out) const {
  // The coordinate starts as the invalid marker but is never converted in that state, because a
  // failure returns first.
  GeodCoordT<Out> g;
  Out height = Out(0);
  if (!transformProjectedToWGS84(point, source, g, height)) return false;
  out = m_renderSpaceDatum.toCartesian(g, height);
  return true;
}

// Needs no OGR transformation, since the degrees go straight onto the render-space sphere. Surplus
// heights are ignored: three coordinates with five heights give three points.
template <typename In, typename Out>
bool GeographyAPI::transformWGS84ToCartesian(const std::vector<GeodCoordT<In>>& coordinates,
                                             const std::vector<In>& heights,
                                             std::vector<Vector3<Out>>& out) const {
  // Reading past the height list would be undefined; refuse instead.
  if (heights.size() < coordinates.size()) {
    LOG_ERROR("Failed to transform " << coordinates.size() << " points to cartesian space: only "
                                     << heights.size() << " heights.");
    return false;
  }
  out.resize(coordinates.size());
  for (size_t i = 0; i < coordinates.size(); ++i)
    out[i] = Vector3<Out>(m_renderSpaceDatum.toCartesian(coordinates[i], heights[i]));
  return true;
}

// The position is computed and rounded in In, then converted to Out. Float input with double
// output thus still has float accuracy, about 0.5 m at the earth's surface. The result is true for
// every input, as no range is checked.
template <typename In, typename Out>
bool GeographyAPI::transformWGS84ToCartesian(const GeodCoordT<In>& coordinate, In height,
                                             Vector3<Out>& out) const {
  out = Vector3<Out>(m_renderSpaceDatum.toCartesian(coordinate, height));
  return true;
}

// The general form between two projection texts. It returns true or throws reprojection_error, so
// callers need a handler rather than a test of the result.
template <typename In, typename Out>
bool GeographyAPI::transform(const std::vector<Vector3<In>>& points, const std::string& source,
                             std::vector<Vector3<Out>>& out, const std::string& target) const {
  const std::shared_ptr<OGRCoordinateTransformation> t = retrieveTransformation(source, target);
  if (!t) throw reprojection_error("Could not create transform from " + source + " to " + target);
  Points p = copyPoints(points);
  if (!transformPoints(*t, p)) {
    const unsigned long n = points.size();
    throw reprojection_error("Failed to transform " + StringUtils::valToStr(n) + " points from " +
                             source + " to " + target);
  }
  // Reached only after success, so an exception leaves out as it was.
  out.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    out[i] = Vector3<Out>(static_cast<Out>(p.x[i]), static_cast<Out>(p.y[i]), static_cast<Out>(p.z[i]));
  return true;
}

// Returns a new line string that carries the target text as its reference system; the input line
// is not changed.
template <typename T>
std::shared_ptr<ResidentLineString3<T>>
GeographyAPI::transformLineString(const LineString3<T>& line, const std::string& target) const {
  auto result = std::make_shared<ResidentLineString3<T>>(target);
  const LineStringData3<T> data = line.toLineStringData();
  // The texts are compared character by character. Equal ones copy the vertices without any
  // rounding, while two spellings of the same system still take the full transformation, which may
  // throw.
  if (data.srs == target) result->getVertices() = data.vertices;
  else transform(data.vertices, data.srs, result->getVertices(), target);
  return result;
}

// The template bodies are in this file, so other files can link only against the combinations
// listed here. A new pair of In and Out types needs its own line.
template bool GeographyAPI::transformProjectedToWGS84(const std::vector<Vector3<float>>&, const std::string&,
                                                      std::vector<GeodCoordT<float>>&, std::vector<float>&) const;
template bool GeographyAPI::transformProjectedToWGS84(const std::vector<Vector3<float>>&, const std::string&,
                                                      std::vector<GeodCoordT<double>>&, std::vector<double>&) const;
template bool GeographyAPI::transformProjectedToWGS84(const Vector3<float>&, const std::string&,
                                                      GeodCoordT<float>&, float&) const;
template bool GeographyAPI::transformProjectedToWGS84(const Vector3<float>&, const std::string&,
                                                      GeodCoordT<double>&, double&) const;
template bool GeographyAPI::transformProjectedToCartesian(const std::vector<Vector3<float>>&, const std::string&,
                                                          std::vector<Vector3<float>>&) const;
template bool GeographyAPI::transformProjectedToCartesian(const Vector3<float>&, const std::string&,
                                                          Vector3<float>&) const;
template bool GeographyAPI::transformProjectedToCartesian(const Vector3<float>&, const std::string&,
                                                          Vector3<double>&) const;
template bool GeographyAPI::transformWGS84ToCartesian(const std::vector<GeodCoordT<float>>&,
                                                      const std::vector<float>&,
                                                      std::vector<Vector3<float>>&) const;
template bool GeographyAPI::transformWGS84ToCartesian(const GeodCoordT<double>&, double,
                                                      Vector3<double>&) const;
template bool GeographyAPI::transformWGS84ToCartesian(const GeodCoordT<float>&, float,
                                                      Vector3<double>&) const;
template bool GeographyAPI::transform(const std::vector<Vector3<float>>&, const std::string&,
                                      std::vector<Vector3<float>>&, const std::string&) const;
template std::shared_ptr<ResidentLineString3<float>>
GeographyAPI::transformLineString(const LineString3<float>&, const std::string&) const;
