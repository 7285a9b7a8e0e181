#pragma once
// trProjection: the projection record of every dataset header, 4124 bytes
// without gaps, little-endian. The parameter bytes are read according to the
// kind; bytes a kind does not read carry no meaning.

#include "engine/geodata/geo/Datum.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class OGRSpatialReference;
class OGRCoordinateTransformation;

enum trProjectionType : int32_t {
  PROJECTION_NONE = 0,
  PROJECTION_GEOGRAPHIC = 1,
  PROJECTION_UTM = 2,
  PROJECTION_TRANSVERSE_MERCATOR = 3,
  // A geographic outer grid whose zones carry projections of their own.
  PROJECTION_COMPOSED = 4,
  // Named by the text form only; nothing else handles it.
  PROJECTION_COMPOSED_TRANSVERSE_MERCATOR = 5
};

#pragma pack(push, 4)
struct trProjection {
  struct UtmParameters {
    int32_t zone;     // 1 to 60
    uint8_t southern; // 1 southern hemisphere, 0 northern
  };
  struct TmParameters {
    double latitudeOfOrigin; // degrees
    double centralMeridian;  // degrees
    double scaleFactor;
    double falseEasting;  // metres
    double falseNorthing; // metres
  };
  struct ComposedParameters {
    char referenceFile[256]; // zero-terminated
    uint32_t firstZoneColumn;
    uint32_t firstZoneRow;
  };
  union Parameters {
    UtmParameters utm;
    TmParameters tm;
    ComposedParameters composed;
    unsigned char raw[4096];
  };

  int32_t kind = PROJECTION_NONE;
  Parameters parameters;
  // 1 when made from a geographic spatial reference; nothing reads it.
  int32_t geographic = 0;
  trDatum datum;

  trProjection();

  static trProjection utm(int zone, bool southern, const trDatum& datum = trDatum::wgs84());
  static trProjection latLon(const trDatum& datum = trDatum::defaultDatum());
  static trProjection transverseMercator(double latitudeOfOrigin, double centralMeridian,
                                         double scaleFactor, double falseEasting,
                                         double falseNorthing,
                                         const trDatum& datum = trDatum::wgs84());

  // Kind 2 accessors, for readers that need no union.
  int utmZone() const { return parameters.utm.zone; }
  bool utmSouthern() const { return parameters.utm.southern != 0; }

  // Fills the record from a geographic, UTM or Transverse Mercator spatial
  // reference; anything else prints "WARNING: Unhandled projection!" to
  // standard output and leaves kind 0.
  bool from_ogr_srs(const OGRSpatialReference& srs);
  bool fromWKT(const char* wkt);

  // Owned by the caller; null for kinds without a transformation.
  OGRCoordinateTransformation* createGeodeticToProjectedTransform() const;
  OGRCoordinateTransformation* createProjectedToGeodeticTransform() const;
};
#pragma pack(pop)

static_assert(sizeof(trProjection) == 4124, "trProjection is stored as 4124 bytes");
static_assert(offsetof(trProjection, parameters) == 4, "parameters follow the kind");
static_assert(offsetof(trProjection, geographic) == 4100, "geographic flag at 4100");
static_assert(offsetof(trProjection, datum) == 4104, "datum at 4104");

// Two lines: the projection and the datum, with 15 significant digits.
std::ostream& operator<<(std::ostream& os, const trProjection& projection);
