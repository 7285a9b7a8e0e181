#pragma once
// The engine service through which every other service converts
// coordinates: UTM to geodetic and render-space Cartesian positions,
// geodetic to UTM, positions in any PROJ.4 spatial reference to WGS84 and
// render space, and point lists and line strings between references. The
// empty reference text stands for geographic WGS84 where a target is
// optional.
//
// Immutable after creation; callable from any thread. Making an OGR
// transformation is serialised by OgrLock; the points themselves are
// transformed outside the lock on the caller's own transformation.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/GeodCoord.h"
#include "engine/geodata/geo/LineString.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class OGRCoordinateTransformation;

class reprojection_error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class GeographyAPI {
public:
  GeographyAPI();

  // WGS84.
  const trDatum& getGeodeticDatum() const { return m_geodeticDatum; }
  // The sphere of radius 6378137 m in which all Cartesian positions of the
  // engine are expressed.
  const trDatum& getRenderSpaceDatum() const { return m_renderSpaceDatum; }

  // ---- UTM on WGS84 ----
  // (easting, northing, ignored) of the zone and hemisphere; (91, 181) when
  // the conversion fails.
  GeodCoordT<double> transformUTMtoGeodetic(const Vector3<double>& utm, unsigned zone,
                                            bool southern = false) const;
  // (easting, northing, height) to render space; false and out untouched
  // when the conversion fails.
  bool transformUTMtoCartesian(const Vector3<double>& utm, unsigned zone, bool southern,
                               Vector3<double>& out) const;
  // The same for callers that cannot fail: a failure logs an error and gives
  // (0, 0, 0).
  Vector3<double> transformUTMtoCartesian(const Vector3<double>& utm, unsigned zone,
                                          bool southern = false) const;
  // In the point's own zone; the northing carries 10000000 m south of the
  // equator. True when the projection succeeds and the zone lies in 1 to 60.
  bool transformGeodeticToUTM(double lat, double lon, double& easting, double& northing,
                              unsigned& zone, bool& southern) const;
  bool transformGeodeticToUTM(double lat, double lon, double& easting, double& northing,
                              unsigned& zone) const;
  // In the given zone and hemisphere; outputs written whatever the answer.
  bool transformGeodeticToSpecificUTMZone(double lat, double lon, unsigned zone, bool southern,
                                          double& easting, double& northing) const;
  // The same for many points through one PROJ call: out[i] is (easting,
  // northing) of coordinates[i], ok[i] its answer. Both are resized.
  void transformGeodeticToSpecificUTMZone(const std::vector<GeodCoordT<double>>& coordinates,
                                          unsigned zone, bool southern,
                                          std::vector<Vector2<double>>& out,
                                          std::vector<bool>& ok) const;

  // ---- any spatial reference, through OGR ----
  // A new transformation for every call; empty (with an error line) when a
  // reference cannot be read or OGR cannot connect them.
  std::shared_ptr<OGRCoordinateTransformation>
  retrieveTransformation(const std::string& source, const std::string& target) const;

  // Points of the source reference to WGS84 latitude, longitude and height.
  // False (outputs unchanged) on failure.
  template <typename In, typename Out>
  bool transformProjectedToWGS84(const std::vector<Vector3<In>>& points, const std::string& source,
                                 std::vector<GeodCoordT<Out>>& out,
                                 std::vector<Out>& heights) const;
  template <typename In, typename Out>
  bool transformProjectedToWGS84(const Vector3<In>& point, const std::string& source,
                                 GeodCoordT<Out>& out, Out& height) const;

  // Points of the source reference to render space.
  template <typename In, typename Out>
  bool transformProjectedToCartesian(const std::vector<Vector3<In>>& points,
                                     const std::string& source,
                                     std::vector<Vector3<Out>>& out) const;
  template <typename In, typename Out>
  bool transformProjectedToCartesian(const Vector3<In>& point, const std::string& source,
                                     Vector3<Out>& out) const;

  // WGS84 to render space. The list form needs a height per coordinate.
  template <typename In, typename Out>
  bool transformWGS84ToCartesian(const std::vector<GeodCoordT<In>>& coordinates,
                                 const std::vector<In>& heights,
                                 std::vector<Vector3<Out>>& out) const;
  template <typename In, typename Out>
  bool transformWGS84ToCartesian(const GeodCoordT<In>& coordinate, In height,
                                 Vector3<Out>& out) const;

  // Between two references; throws reprojection_error on failure.
  template <typename In, typename Out>
  bool transform(const std::vector<Vector3<In>>& points, const std::string& source,
                 std::vector<Vector3<Out>>& out, const std::string& target) const;

  // A new line in the target reference (the points copied unchanged when the
  // references are the same text); reprojection_error passes through.
  template <typename T>
  std::shared_ptr<ResidentLineString3<T>> transformLineString(const LineString3<T>& line,
                                                              const std::string& target) const;

private:
  trDatum m_geodeticDatum;
  trDatum m_renderSpaceDatum;
};
