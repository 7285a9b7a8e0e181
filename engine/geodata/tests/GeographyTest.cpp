/*
 * Exercises the conversions between projected, geodetic WGS84 and cartesian render-space
 * coordinates, along with the way failures reach the caller. Projected points go through a
 * transformation built from reference texts to latitude and longitude, and from there onto the
 * render-space sphere. Depending on the call, a failure shows as a false or null result, an
 * exception, or a fixed value returned in place of a position. Log captures count the error lines,
 * and the API is also obtained as a leased subsystem.
 */
#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <thread>

namespace {

const std::string kUtm32 = "+proj=utm +zone=32 +datum=WGS84";
const std::string kLatLong = "+proj=latlong +datum=wgs84 +ellps=wgs84";

// Counts lines, not occurrences. The level tag in the search text ties the message to its start,
// whatever the logger puts in front.
size_t errorLinesWith(const testsupport::LogCapture& capture, const std::string& text) {
  size_t n = 0;
  for (const auto& line : capture.errLines())
    if (line.find(" [e] " + text) != std::string::npos) ++n;
  return n;
}

} // namespace

TEST(Geography, HoldsTheTwoDatumsOfTheEngine) {
  GeographyAPI geo;
  EXPECT_EQ(geo.getGeodeticDatum().kind, trDatum::WGS84);
  EXPECT_EQ(geo.getRenderSpaceDatum().kind, trDatum::SPHERE);
  EXPECT_EQ(geo.getRenderSpaceDatum().radius, 6378137.0);

  Vector3<double> c;
  EXPECT_TRUE(geo.transformWGS84ToCartesian(GeodCoordT<double>(0, 0), 0.0, c));
  EXPECT_EQ(c, Vector3<double>(6378137, 0, 0));
  // At longitude 90 the point falls on the y axis, and the height adds to the radius. The cosine
  // of 90 degrees is not exactly zero in floating point, and times the radius it may leave a
  // fraction of a metre in x.
  EXPECT_TRUE(geo.transformWGS84ToCartesian(GeodCoordT<float>(0, 90), 10.0f, c));
  EXPECT_NEAR(c.x, 0.0, 1.0);
  EXPECT_EQ(c.y, 6378147.0);
}

TEST(Geography, ProjectedPointToWgs84) {
  GeographyAPI geo;
  GeodCoordT<double> g;
  double h = -1;
  // Easting 500000 is UTM's central meridian, 9 degrees east in zone 32. The third component
  // passes through unchanged as the height.
  ASSERT_TRUE(geo.transformProjectedToWGS84(Vector3<float>(500000, 5200000, 700), kUtm32, g, h));
  EXPECT_NEAR(g.lat, 46.9535, 5e-5);
  EXPECT_NEAR(g.lon, 9.0, 1e-9);
  EXPECT_EQ(h, 700.0);

  GeodCoordT<float> gf;
  float hf = 0;
  ASSERT_TRUE(geo.transformProjectedToWGS84(Vector3<float>(500000, 5200000, 700), kUtm32, gf, hf));
  EXPECT_NEAR(gf.lat, 46.9535f, 5e-5f);
  EXPECT_EQ(hf, 700.0f);
}

TEST(Geography, ListsAndTheEmptyList) {
  GeographyAPI geo;
  // Filled beforehand, so that the empty input is seen to clear old results instead of leaving
  // them.
  std::vector<GeodCoordT<float>> out(3);
  std::vector<float> heights(3, 1.0f);
  EXPECT_TRUE(geo.transformProjectedToWGS84(std::vector<Vector3<float>>(), kUtm32, out, heights));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(heights.empty());

  const std::vector<Vector3<float>> points = {{500000, 5200000, 10}, {600000, 5300000, 20}};
  std::vector<GeodCoordT<double>> g;
  std::vector<double> h;
  ASSERT_TRUE(geo.transformProjectedToWGS84(points, kUtm32, g, h));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_NEAR(g[1].lon, 10.3, 0.1);
  EXPECT_EQ(h, (std::vector<double>{10, 20}));

  // To render space: the same geodetic points on the render-space sphere.
  std::vector<Vector3<float>> cartesian;
  ASSERT_TRUE(geo.transformProjectedToCartesian(points, kUtm32, cartesian));
  ASSERT_EQ(cartesian.size(), 2u);
  // The expected point is built from the geodetic result above, which ties the two paths together.
  // A float near the Earth's radius moves in steps of half a metre, hence the tolerance of one
  // metre.
  const Vector3<float> expected = geo.getRenderSpaceDatum().toCartesian(GeodCoordT<float>(g[1]), 20.0f);
  EXPECT_NEAR(cartesian[1].x, expected.x, 1.0f);
  EXPECT_NEAR(cartesian[1].y, expected.y, 1.0f);
  EXPECT_NEAR(cartesian[1].z, expected.z, 1.0f);

  Vector3<double> single;
  ASSERT_TRUE(geo.transformProjectedToCartesian(points[1], kUtm32, single));
  EXPECT_NEAR(single.x, expected.x, 1.0);

  std::vector<Vector3<float>> fromWgs84;
  ASSERT_TRUE(geo.transformWGS84ToCartesian(std::vector<GeodCoordT<float>>{{0, 0}, {0, 90}},
                                            std::vector<float>{0, 5}, fromWgs84));
  ASSERT_EQ(fromWgs84.size(), 2u);
  EXPECT_EQ(fromWgs84[0], Vector3<float>(6378137, 0, 0));
  EXPECT_NEAR(fromWgs84[1].y, 6378142.0f, 1.0f);
}

TEST(Geography, TooFewHeightsAreRefused) {
  GeographyAPI geo;
  std::vector<Vector3<float>> out(1);
  testsupport::LogCapture capture;
  EXPECT_FALSE(geo.transformWGS84ToCartesian(std::vector<GeodCoordT<float>>{{0, 0}, {1, 1}},
                                             std::vector<float>{0}, out));
  // A refusal leaves the output with its one old entry and logs a single error line.
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(capture.errLines().size(), 1u);
}

TEST(Geography, RetrieveTransformation) {
  GeographyAPI geo;
  // An empty target text selects geographic coordinates, so no definition for WGS84 has to be
  // spelt out here.
  std::shared_ptr<OGRCoordinateTransformation> t = geo.retrieveTransformation(kUtm32, "");
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->GetTargetCS()->IsGeographic());
  double x = 500000, y = 5200000;
  ASSERT_TRUE(t->Transform(1, &x, &y));
  EXPECT_NEAR(x, 9.0, 1e-9); // longitude first
  EXPECT_NEAR(y, 46.9535, 5e-5);
  // The engine's own geographic text, spelt as older GDAL accepted it.
  EXPECT_TRUE(geo.retrieveTransformation(kLatLong, kUtm32));
  // A new transformation every time.
  EXPECT_NE(geo.retrieveTransformation(kUtm32, "").get(), t.get());

  testsupport::LogCapture capture;
  EXPECT_FALSE(geo.retrieveTransformation("+proj=bogus", ""));
  EXPECT_FALSE(geo.retrieveTransformation(kUtm32, "+proj=bogus +datum=none"));
  const auto lines = capture.errLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" [e] Failed to create spatial reference from SRS definition +proj=bogus"),
            std::string::npos);
  EXPECT_NE(lines[1].find(" [e] Failed to create spatial reference from SRS definition +proj=bogus +datum=none"),
            std::string::npos);
}

TEST(Geography, FailuresOfTheOgrForms) {
  GeographyAPI geo;
  GeodCoordT<double> g(1, 2);
  double h = 3;
  {
    testsupport::LogCapture capture;
    EXPECT_FALSE(geo.transformProjectedToWGS84(Vector3<float>(1, 2, 3), "+proj=bogus", g, h));
    EXPECT_EQ(errorLinesWith(capture, "Failed to create spatial reference from SRS definition +proj=bogus"), 1u);
  }
  {
    // An easting far outside the zone cannot be inverted.
    testsupport::LogCapture capture;
    // The old entry serves as a marker: on failure the output vector keeps both its size and its
    // contents.
    std::vector<Vector3<float>> out(1, Vector3<float>(1, 1, 1));
    EXPECT_FALSE(geo.transformProjectedToCartesian(std::vector<Vector3<float>>{{1e12f, 0, 0}}, kUtm32, out));
    EXPECT_EQ(out, std::vector<Vector3<float>>(1, Vector3<float>(1, 1, 1)));
    EXPECT_EQ(errorLinesWith(capture, "Failed to transform 1 points from " + kUtm32 + " to geodetic WGS84."), 1u);
    // One line in total: a complaint from the library itself about the point must not reach the
    // error output as well.
    EXPECT_EQ(capture.errLines().size(), 1u);
  }
  EXPECT_EQ(g, GeodCoordT<double>(1, 2));
  EXPECT_EQ(h, 3.0);
}

TEST(Geography, TransformBetweenReferencesAndItsErrors) {
  GeographyAPI geo;
  std::vector<Vector3<float>> out;
  // This form takes longitude before latitude and signals these failures by an exception, not by
  // its result. Longitude 9 is the zone's central meridian, so x becomes 500000, and z is carried
  // over.
  ASSERT_TRUE(geo.transform(std::vector<Vector3<float>>{{9, 47, 5}}, kLatLong, out, kUtm32));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].x, 500000, 0.1);
  EXPECT_NEAR(out[0].y, 5205164.1, 0.5);
  EXPECT_EQ(out[0].z, 5.0f);

  try {
    geo.transform(std::vector<Vector3<float>>{{9, 47, 5}}, kLatLong, out, "+proj=nonsense");
    FAIL() << "no exception";
  } catch (const reprojection_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Could not create transform from ", 0), 0u);
    EXPECT_EQ(std::string(e.what()), "Could not create transform from " + kLatLong + " to +proj=nonsense");
  }

  try {
    // Latitude 100 cannot be projected. One bad point fails the whole list, and the message gives
    // the size of the list, not the number of bad points.
    geo.transform(std::vector<Vector3<float>>{{9, 47, 5}, {9, 100, 0}}, kLatLong, out, kUtm32);
    FAIL() << "no exception";
  } catch (const reprojection_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to transform 2 points from " + kLatLong + " to " + kUtm32);
  }
  EXPECT_EQ(out.size(), 1u); // unchanged by the failure
}

TEST(Geography, LineStrings) {
  GeographyAPI geo;
  const ResidentLineString3<float> line({{9, 47, 5}, {10, 47.5, 6}}, kLatLong);

  // With equal source and target texts the vertices come back exactly equal, without the rounding
  // of a conversion there and back.
  auto same = geo.transformLineString(line, kLatLong);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->getSRS(), kLatLong);
  EXPECT_EQ(same->getVertices(), line.getVertices());

  auto projected = geo.transformLineString(line, kUtm32);
  EXPECT_EQ(projected->getSRS(), kUtm32);
  ASSERT_EQ(projected->getVertexCount(), 2u);
  EXPECT_NEAR(projected->getVertex(0).x, 500000, 0.1);
  EXPECT_EQ(projected->getVertex(1).z, 6.0f);

  EXPECT_THROW(geo.transformLineString(line, "+proj=nonsense"), reprojection_error);

  // The interface copy asks the count before each vertex.
  const LineStringData3<float> data = static_cast<const LineString3<float>&>(line).toLineStringData();
  EXPECT_EQ(data.vertices.size(), 2u);
  EXPECT_EQ(data.srs, kLatLong);
  const ResidentLineString3<float> empty(kUtm32);
  EXPECT_TRUE(empty.toLineStringData().vertices.empty());
}

TEST(Geography, UtmRoundTripKeepsTheHemisphere) {
  GeographyAPI geo;
  double e, n;
  unsigned zone;
  bool southern = false;
  // The zone follows from the longitude: (18.4 + 180) / 6 = 33.07, whole part 33, plus 1 is 34.
  // Southern northings count down from a false 10000000 at the equator, so without the flag the
  // position would read as northern.
  ASSERT_TRUE(geo.transformGeodeticToUTM(-33.9, 18.4, e, n, zone, southern));
  EXPECT_EQ(zone, 34u);
  EXPECT_TRUE(southern);
  EXPECT_GT(n, 6000000.0);
  unsigned zoneOnly;
  double e2, n2;
  ASSERT_TRUE(geo.transformGeodeticToUTM(-33.9, 18.4, e2, n2, zoneOnly));
  EXPECT_EQ(zoneOnly, 34u);
  EXPECT_EQ(n2, n);

  const GeodCoordT<double> back = geo.transformUTMtoGeodetic(Vector3<double>(e, n, 0), zone, southern);
  EXPECT_NEAR(back.lat, -33.9, 1e-9);
  EXPECT_NEAR(back.lon, 18.4, 1e-9);

  Vector3<double> c;
  ASSERT_TRUE(geo.transformUTMtoCartesian(Vector3<double>(e, n, 120), zone, southern, c));
  const Vector3<double> expected = geo.getRenderSpaceDatum().toCartesian(GeodCoordT<double>(-33.9, 18.4), 120.0);
  EXPECT_NEAR((c - expected).length(), 0.0, 1e-6);
  EXPECT_EQ(geo.transformUTMtoCartesian(Vector3<double>(e, n, 120), zone, true), c);

  // Without the flag a UTM position is northern, as before.
  EXPECT_GT(geo.transformUTMtoGeodetic(Vector3<double>(500000, 5200000, 0), 32).lat, 46.9);
}

TEST(Geography, UtmFailuresAreReportedNotReturnedAsCoordinates) {
  GeographyAPI geo;
  EXPECT_EQ(geo.transformUTMtoGeodetic(Vector3<double>(1e12, 0, 0), 32), GeodCoordT<double>::invalid());

  // Set beforehand to show that a failed conversion writes nothing to the output.
  Vector3<double> c(7, 7, 7);
  EXPECT_FALSE(geo.transformUTMtoCartesian(Vector3<double>(1e12, 0, 0), 32, false, c));
  EXPECT_EQ(c, Vector3<double>(7, 7, 7));
  {
    testsupport::LogCapture capture;
    // The by-value form has no way to return false, so it gives the zero vector and logs one
    // error.
    EXPECT_EQ(geo.transformUTMtoCartesian(Vector3<double>(1e12, 0, 0), 32), Vector3<double>(0, 0, 0));
    EXPECT_EQ(capture.errLines().size(), 1u);
  }

  double e, n;
  unsigned zone;
  // (180 + 180) / 6 + 1 = 61, a zone that does not exist. The computed zone is written even though
  // the call fails.
  EXPECT_FALSE(geo.transformGeodeticToUTM(10, 180, e, n, zone)); // zone 61
  EXPECT_EQ(zone, 61u);
  EXPECT_FALSE(geo.transformGeodeticToUTM(100, 9, e, n, zone)); // zone 32, off the globe
  EXPECT_EQ(zone, 32u);

  ASSERT_TRUE(geo.transformGeodeticToSpecificUTMZone(47, 11, 32, false, e, n));
  // Longitude 11 lies 2 degrees east of the central meridian, which is about 152 kilometres at
  // latitude 47.
  EXPECT_NEAR(e, 652000, 1000);
  EXPECT_FALSE(geo.transformGeodeticToSpecificUTMZone(100, 11, 32, false, e, n));
  // Unlike the cartesian output above, the easting is overwritten on failure, here with a value
  // that is not finite.
  EXPECT_FALSE(std::isfinite(e));
}

TEST(Geography, ConcurrentCallers) {
  GeographyAPI geo;
  // One slot per thread, so the counts need no lock; they are read after the joins.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        GeodCoordT<double> g;
        double h;
        if (!geo.transformProjectedToWGS84(Vector3<float>(500000, 5200000, 700), kUtm32, g, h) ||
            std::abs(g.lon - 9.0) > 1e-9)
          ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Geography, ProviderRegistersOnceAndServes) {
  registerGeographyAPIProviders();
  // The second call must add nothing, as the count of one below requires.
  registerGeographyAPIProviders();
  std::vector<SubsystemProvider*> found;
  for (SubsystemProvider* p : SubsystemProvider::globalRegistry().listProviders())
    if (p->getSubsystemName() == "GeographyAPI") found.push_back(p);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->getSubsystemFlavor(), "vanilla");
  EXPECT_TRUE(found[0]->getDependencies().empty());

  auto manager = SubsystemProvider::createSubsystemManager();
  // Started by name before the API is leased by type; with no dependencies declared, nothing else
  // is started first.
  ASSERT_TRUE(manager->startupSubsystem("GeographyAPI"));
  std::shared_ptr<GeographyAPI> geo = manager->leaseAPI<GeographyAPI>();
  ASSERT_TRUE(geo);
  EXPECT_EQ(double(geo->getRenderSpaceDatum().radius), 6378137.0);
}
