/*
 * Checks resampling of lines, draping of lines over terrain and single height lookups, then how
 * the service starts through its provider. The first four tests each build their own fixture,
 * whose fake collision field supplies the terrain: a test sets the field's height function and
 * failing latitude, then calls the geo service, which reads them. The last two tests skip the
 * fixture and go through a subsystem manager, once with the collision dependency registered and
 * once without it.
 */
#include "engine/tracks/GeoProcessing.h"
#include "engine/tracks/GeoProcessingProvider.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/framework/SubsystemManager.h"
#include "engine/geodata/geo/GeographyAPIProvider.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Providers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using V = Vector3<float>;

// The piece count is the length divided by the distance, rounded up, so spacing never exceeds what
// was asked: 10 / 4 = 2.5 gives 3 pieces of 10/3 and 4 points. Original vertices are not kept,
// which is why x = 3 is missing from that result.
TEST(GeoProcessingTest, ResamplingTable) {
  tracktest::GeoFixture fixture;
  // Segment lengths 3 and 7 on the x axis.
  const std::vector<V> line = {V(0, 0, 0), V(3, 0, 0), V(10, 0, 0)};
  struct Case {
    const char* name;
    std::vector<V> points;
    float distance;
    // Zero sets no cap. With distance 1 the line of length 10 would get 10 pieces; a count of 2
    // leaves 2 pieces of 5.
    int count;
    std::vector<float> expectedX;
  };
  const Case cases[] = {
      {"distance 4", line, 4.0f, 0, {0.0f, 10.0f / 3.0f, 20.0f / 3.0f, 10.0f}},
      {"count caps the pieces", line, 1.0f, 2, {0.0f, 5.0f, 10.0f}},
      {"nothing asked: the input", line, 0.0f, 0, {0.0f, 3.0f, 10.0f}},
      {"one point", {V(2, 0, 0)}, 1.0f, 0, {2.0f}},
      {"coincident points", {V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)}, 1.0f, 0, {1.0f, 1.0f}},
      {"zero-length segment inside", {V(0, 0, 0), V(2, 0, 0), V(2, 0, 0), V(4, 0, 0)}, 1.0f, 0,
       {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<V> out = fixture.geo->sampleCartesianLineString(c.points, c.distance, c.count);
    // Must stop the test on a mismatch, because the loop below indexes expectedX by the output's
    // size.
    ASSERT_EQ(c.expectedX.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Coincident points have zero length, so a division by it would show up here as NaN or
      // infinity.
      EXPECT_TRUE(std::isfinite(out[i].x) && std::isfinite(out[i].y) && std::isfinite(out[i].z));
      EXPECT_NEAR(c.expectedX[i], out[i].x, 1e-5);
    }
  }
}

TEST(GeoProcessingTest, SampleLineStringKeepsReferenceAndEnds) {
  tracktest::GeoFixture fixture;
  ResidentLineString3<float> line({V(8.0f, 46.0f, 0.0f), V(8.01f, 46.0f, 0.0f)},
                                  "+proj=latlong +datum=wgs84 +ellps=wgs84");
  auto out = fixture.geo->sampleLineString(line, 100.0f, 0);
  EXPECT_EQ(line.getSRS(), out->getSRS());
  // About 773 m: eight pieces.
  ASSERT_EQ(9u, out->getVertexCount());
  EXPECT_NEAR(8.0f, out->getVertex(0).x, 1e-4);
  EXPECT_NEAR(8.01f, out->getVertex(8).x, 1e-4);
  EXPECT_NEAR(46.0f, out->getVertex(4).y, 1e-3);
}

TEST(GeoProcessingTest, ProjectOntoHeightfield) {
  tracktest::GeoFixture fixture;
  fixture.collision->field->height = [](float lat, float) { return lat * 10.0f; };
  // The third point lies at this latitude and so plays the hole in the terrain.
  fixture.collision->field->failLat = 47.5f;
  // Points hold longitude in x and latitude in y; longitude 20 puts the second one outside the
  // map.
  ResidentLineString3<float> line(
      {V(8.0f, 46.0f, 5.0f), V(20.0f, 46.0f, 7.0f), V(8.0f, 47.5f, 9.0f)},
      "+proj=latlong +datum=wgs84 +ellps=wgs84");
  auto out = fixture.geo->projectOntoHeightfield(line, 2.0f);
  ASSERT_EQ(3u, out->getVertexCount());
  EXPECT_FLOAT_EQ(2.0f * 460.0f, out->getVertex(0).z); // inside: twice the terrain
  EXPECT_FLOAT_EQ(14.0f, out->getVertex(1).z);         // outside: twice its own
  EXPECT_FLOAT_EQ(18.0f, out->getVertex(2).z);         // a hole keeps its own, never -inf
  EXPECT_EQ(20.0f, out->getVertex(1).x);
}

TEST(GeoProcessingTest, HeightFieldSampleTable) {
  tracktest::GeoFixture fixture;
  fixture.collision->field->failLat = 47.0f;
  fixture.collision->field->height = [](float lat, float) {
    // Exact comparison works because 46.5 and 45.5 have exact float representations.
    return lat == 46.5f ? 1000.0f : lat == 45.5f ? std::nanf("") : 321.0f;
  };
  struct Case {
    const char* name;
    float lat, lon;
    bool ok;
    // A failed lookup still writes a height: 1000 outside the map. Terrain may also be exactly
    // 1000 m high, so only the returned bool tells the two apart.
    float height; // NaN: not checked
  };
  const Case cases[] = {
      {"terrain", 46.0f, 8.0f, true, 321.0f},
      {"outside the map", 10.0f, 8.0f, false, 1000.0f},
      {"no data", 47.0f, 8.0f, false, IsoFieldAPI::NoData},
      {"terrain at exactly 1000 m", 46.5f, 8.0f, true, 1000.0f},
      {"not a number", 45.5f, 8.0f, false, std::nanf("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A start value no case expects, so an output left unwritten is noticed.
    float h = -5.0f;
    EXPECT_EQ(c.ok, fixture.geo->getHeightFieldSample(GeodCoordT<float>(c.lat, c.lon), h));
    // NaN never equals itself, so comparing it would always fail.
    if (!std::isnan(c.height)) {
      EXPECT_EQ(c.height, h);
    }
  }
}

// Registers under the name that the failure test below expects in the log.
class FakeCollisionProvider : public SubsystemAPIProvider<LegacyCollisionAPI> {
public:
  FakeCollisionProvider() : SubsystemAPIProvider("LegacyCollisionAPI", "vanilla") {}

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem>,
                         std::shared_ptr<LegacyCollisionAPI>& out) override {
    out = std::make_shared<tracktest::FakeCollision>();
    return true;
  }
};

// The providers are the case's own: a provider keeps the service it made,
// so the process-wide ones would answer a second case with the first one's.
TEST(GeoProcessingProviderTest, StartsOverItsDependencies) {
  testsupport::Providers providers;
  providers.add<GeographyAPIProvider>();
  providers.add<FakeCollisionProvider>();
  providers.add<GeoProcessingProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  // Only the top service is named; starting it has to bring up the geography and collision
  // services it depends on.
  ASSERT_TRUE(manager->startupSubsystem("GeoProcessingAPI"));
  std::shared_ptr<GeoProcessingAPI> geo = manager->leaseAPI<GeoProcessingAPI>();
  float h = 0;
  EXPECT_TRUE(geo->getHeightFieldSample(GeodCoordT<float>(46.0f, 8.0f), h));
  // No height function is set here, so 500 is what the fake collision answers by default.
  EXPECT_EQ(500.0f, h);
}

TEST(GeoProcessingProviderTest, FailsWithoutCollisionService) {
  testsupport::Providers providers;
  // Geography is registered so that collision is the only dependency left out.
  providers.add<GeographyAPIProvider>();
  providers.add<GeoProcessingProvider>();
  std::unique_ptr<SubsystemManager> manager = providers.createSubsystemManager();
  testsupport::LogCapture log;
  EXPECT_FALSE(manager->startupSubsystem("GeoProcessingAPI"));
  // The missing collision service is what failed, not a service made before.
  EXPECT_EQ(log.count("No subsystem with the name LegacyCollisionAPI is registered"), 1u);
  EXPECT_EQ(log.count("already created"), 0u);
}

} // namespace
