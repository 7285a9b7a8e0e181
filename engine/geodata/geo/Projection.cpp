/*
 * Fills projection records from factory arguments, OGR references or WKT, and turns a record back
 * into OGR coordinate transformations. WKT text passes a form check, is parsed by OGR and then
 * goes through the same classification as a ready-made reference. In the other direction, the
 * record's kind and its union member are used to build a projected reference, which is paired with
 * WGS84 geographic coordinates. The kind decides which union member holds meaning, so it must be
 * set together with the parameters.
 */
#include "engine/geodata/geo/Projection.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/ProjectionText.h"

#include <ogr_spatialref.h>

#include <cstring>
#include <memory>

namespace {

// GDAL 3 would otherwise put latitude first for geographic references; the
// engine passes longitude as x everywhere.
void traditionalOrder(OGRSpatialReference& srs) {
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
}

} // namespace

// The union has no initialiser of its own. Clearing the raw view zeroes all 4096 bytes, so those a
// kind does not use are the same in each new record; the other members take their defaults from
// the declaration.
trProjection::trProjection() { std::memset(parameters.raw, 0, sizeof(parameters.raw)); }

trProjection trProjection::utm(int zone, bool southern, const trDatum& d) {
  trProjection p;
  p.kind = PROJECTION_UTM;
  p.parameters.utm.zone = zone;
  p.parameters.utm.southern = southern ? 1 : 0;
  p.datum = d;
  return p;
}

trProjection trProjection::latLon(const trDatum& d) {
  trProjection p;
  p.kind = PROJECTION_GEOGRAPHIC;
  p.geographic = 1;
  p.datum = d;
  return p;
}

trProjection trProjection::transverseMercator(double lat0, double centralMeridian, double scale,
                                              double falseEasting, double falseNorthing,
                                              const trDatum& d) {
  trProjection p;
  p.kind = PROJECTION_TRANSVERSE_MERCATOR;
  p.parameters.tm.latitudeOfOrigin = lat0;
  p.parameters.tm.centralMeridian = centralMeridian;
  p.parameters.tm.scaleFactor = scale;
  p.parameters.tm.falseEasting = falseEasting;
  p.parameters.tm.falseNorthing = falseNorthing;
  p.datum = d;
  return p;
}

// Sorts the reference by trying geographic, then UTM, then general Transverse Mercator. UTM must
// come before the last, because a UTM reference also names Transverse_Mercator as its projection
// and would lose its zone and hemisphere. A geographic reference is recorded as a sphere of its
// semi-major radius, a projected one as WGS84. A refusal changes the kind alone; the other members
// keep what they held.
bool trProjection::from_ogr_srs(const OGRSpatialReference& srs) {
  if (srs.IsGeographic()) {
    kind = PROJECTION_GEOGRAPHIC;
    geographic = 1;
    datum = trDatum::sphere(srs.GetSemiMajor());
    return true;
  }
  int north = 0;
  // GetUTMZone answers 0 for a reference that is not UTM, and otherwise sets the flag to non-zero
  // for the northern hemisphere, the inverse of what the record stores.
  const int zone = srs.GetUTMZone(&north);
  if (zone != 0) {
    kind = PROJECTION_UTM;
    parameters.utm.zone = zone;
    parameters.utm.southern = north == 0 ? 1 : 0;
  } else {
    const char* projection = srs.GetAttrValue("PROJECTION", 0);
    if (projection && std::strcmp(projection, "Transverse_Mercator") == 0) {
      kind = PROJECTION_TRANSVERSE_MERCATOR;
      parameters.tm.falseEasting = srs.GetProjParm("false_easting", 0.0);
      parameters.tm.falseNorthing = srs.GetProjParm("false_northing", 0.0);
      parameters.tm.scaleFactor = srs.GetProjParm("scale_factor", 0.0);
      parameters.tm.latitudeOfOrigin = srs.GetProjParm("latitude_of_origin", 0.0);
      parameters.tm.centralMeridian = srs.GetProjParm("central_meridian", 0.0);
    } else {
      PRINT_OUT("WARNING: Unhandled projection!\n");
      kind = PROJECTION_NONE;
      return false;
    }
  }
  geographic = 0;
  datum = trDatum::make(trDatum::WGS84, 0.0, 0.0);
  return true;
}

bool trProjection::fromWKT(const char* wkt) {
  // The check runs before OGR sees the text and also reports a null pointer as a problem, so null
  // ends here.
  const std::string problem = projection_text::wktProblem(wkt);
  if (!problem.empty()) {
    LOG_ERROR("Projection text refused: " << problem);
    kind = PROJECTION_NONE;
    return false;
  }
  OGRSpatialReference srs;
  traditionalOrder(srs);
  // importFromWkt moves the pointer it is given past the text it has read; that pointer is this
  // function's own copy, so the caller's stays put.
  if (!wkt || srs.importFromWkt(&wkt) != OGRERR_NONE) {
    kind = PROJECTION_NONE;
    return false;
  }
  return from_ogr_srs(srs);
}

namespace {

// The projected side of this record's transformations, or false when its
// kind has none.
bool projectedReference(const trProjection& p, OGRSpatialReference& srs) {
  traditionalOrder(srs);
  // The geographic base has to be in place before SetUTM or SetTM makes a projected reference on
  // top of it. The geographic kind returns that base unchanged, so its transformation runs from
  // WGS84 to WGS84. The record's datum is not consulted here.
  if (srs.SetWellKnownGeogCS("WGS84") != OGRERR_NONE) return false;
  switch (p.kind) {
  case PROJECTION_GEOGRAPHIC: return true;
  case PROJECTION_UTM:
    // SetUTM wants a northern flag: a stored southern 1 becomes 0, and 0 becomes 1.
    return srs.SetUTM(p.parameters.utm.zone, 1 - p.parameters.utm.southern) == OGRERR_NONE;
  case PROJECTION_TRANSVERSE_MERCATOR: {
    const trProjection::TmParameters tm = p.parameters.tm;
    return srs.SetTM(tm.latitudeOfOrigin, tm.centralMeridian, tm.scaleFactor, tm.falseEasting,
                     tm.falseNorthing) == OGRERR_NONE;
  }
  default: return false;
  }
}

OGRCoordinateTransformation* makeTransform(const trProjection& p, bool toProjected) {
  OGRSpatialReference geodetic;
  traditionalOrder(geodetic);
  OGRSpatialReference projected;
  if (geodetic.SetWellKnownGeogCS("WGS84") != OGRERR_NONE || !projectedReference(p, projected))
    return nullptr;
  // OGR keeps its own copies of both references, so the two locals may end with this call.
  return toProjected ? OGRCreateCoordinateTransformation(&geodetic, &projected)
                     : OGRCreateCoordinateTransformation(&projected, &geodetic);
}

} // namespace

OGRCoordinateTransformation* trProjection::createGeodeticToProjectedTransform() const {
  return makeTransform(*this, true);
}

OGRCoordinateTransformation* trProjection::createProjectedToGeodeticTransform() const {
  return makeTransform(*this, false);
}

std::ostream& operator<<(std::ostream& os, const trProjection& p) {
  // With 15 digits a scale of 0.9996 prints as 0.9996, without binary rounding noise at the end.
  // The stream belongs to the caller, so its former precision is put back before returning.
  const std::streamsize previous = os.precision(15);
  switch (p.kind) {
  case PROJECTION_NONE: os << "No projection information" << std::endl; break;
  case PROJECTION_GEOGRAPHIC: os << "Geographic coordinates" << std::endl; break;
  case PROJECTION_UTM:
    os << "UTM projection, zone " << static_cast<unsigned>(p.parameters.utm.zone) << std::endl;
    break;
  case PROJECTION_TRANSVERSE_MERCATOR: {
    const trProjection::TmParameters tm = p.parameters.tm;
    os << "Transverse Mercator, false easting " << tm.falseEasting << ", false northing "
       << tm.falseNorthing << ", scale " << tm.scaleFactor << std::endl;
    break;
  }
  case PROJECTION_COMPOSED_TRANSVERSE_MERCATOR:
    os << "Composed Transverse Mercator" << std::endl;
    break;
  default: break;
  }
  const int32_t datumKind = p.datum.kind;
  switch (datumKind) {
  case trDatum::SPHERE:
    os << "Spherical datum with radius : " << static_cast<double>(p.datum.radius) << std::endl;
    break;
  case trDatum::WGS84: os << "WGS84 datum" << std::endl; break;
  case trDatum::ELLIPSOID: os << "Ellipsoid datum" << std::endl; break;
  default: os << "No datum information" << std::endl; break;
  }
  os.precision(previous);
  return os;
}
