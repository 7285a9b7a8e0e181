// Challenge statistics: descending runs along slopes of the shape database.

#include "engine/tracks/ChallengeStatistics.h"
#include "engine/tracks/tests/TrackManagerTestSupport.h"

#include "tests/support/FakeShapeDatabase.h"
#include "tests/support/LogCapture.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace pt = boost::posix_time;

namespace {

// A run straight south from 47.0 N, 9.0 E; the terrain falls 300 m over its
// 1 km (0.009 degrees of latitude) and stays level beyond.
constexpr float kTopLat = 47.0f, kLon = 9.0f, kRunDegrees = 0.009f;
float terrain(float lat, float) {
  const float along = std::min(std::max((kTopLat - lat) / kRunDegrees, 0.0f), 1.0f);
  return 2000.0f - 300.0f * along;
}

class Challenge : public ::testing::Test {
protected:
  Challenge() { geo.collision->field->height = terrain; }

  // Slope vertices along the run, `east` metres beside it, top first unless reversed.
  std::vector<Vector3<float>> slopeBeside(double eastMetres, double fromLat, double toLat, int count) {
    std::vector<Vector3<float>> vertices;
    for (int i = 0; i < count; ++i) {
      const double lat = fromLat + (toLat - fromLat) * i / (count - 1);
      double e = 0, n = 0;
      geography->transformGeodeticToSpecificUTMZone(lat, kLon, 32, false, e, n);
      vertices.push_back({static_cast<float>(e + eastMetres), static_cast<float>(n),
                          terrain(static_cast<float>(lat), kLon)});
    }
    return vertices;
  }

  // Samples every 2 s from fromLat to toLat, weaving a few metres about the
  // run's longitude (a piece needs some width to meet a slope's box).
  int trackAlong(float fromLat, float toLat, int count) {
    const int id = manager.createTrack("", false);
    const pt::ptime t0 = pt::time_from_string("2024-02-01 10:00:00");
    for (int i = 0; i < count; ++i) {
      const float lat = fromLat + (toLat - fromLat) * i / (count - 1);
      const float lon = kLon + (i % 2 ? 0.00005f : -0.00005f);
      manager.addSample(id, lat, lon, 0.0f, 3.0f, t0 + pt::seconds(2 * i), i == 0, false, false, false);
    }
    return id;
  }

  ChallengeStats run(int id) {
    testsupport::LogCapture quiet;
    return getChallengeStats(&manager, geo.geo, shapes, geography, id);
  }

  tracktest::GeoFixture geo;
  tracktest::TempConfiguration config;
  std::shared_ptr<GeographyAPI> geography = std::make_shared<GeographyAPI>();
  std::shared_ptr<fakeshapes::FakeShapeDatabase> shapes = std::make_shared<fakeshapes::FakeShapeDatabase>();
  TrackManagerAPI manager{config.service, nullptr, geo.geo, shapes, geography, nullptr,
                          std::make_unique<tracktest::MemoryStorage>()};
};

} // namespace

TEST_F(Challenge, ARunDownASlopeFindsItOnceWithItsDescent) {
  shapes->addShape(7, "slope", {}, slopeBeside(35.0, kTopLat, kTopLat - kRunDegrees, 21));
  // Uphill vertex order is turned round; 30 km away is never near.
  auto reversed = slopeBeside(-20.0, kTopLat - kRunDegrees, kTopLat, 21);
  shapes->addShape(8, "slope", {}, reversed);
  shapes->addShape(9, "slope", {}, slopeBeside(30000.0, kTopLat, kTopLat - kRunDegrees, 21));
  const int id = trackAlong(kTopLat, kTopLat - kRunDegrees, 51);
  const ChallengeStats stats = run(id);
  EXPECT_EQ(stats.slopeIds, (std::vector<uint64_t>{7, 8}));
  // Every point but the last is matched: one step fewer than matched points.
  EXPECT_EQ(stats.samples, 49);
  EXPECT_NEAR(stats.descent, 300.0f * 49 / 50, 1.0f);
  // The weave adds some 6 % to the straight run's 3D length.
  const float straight = std::sqrt(1000.0f * 1000.0f + 300.0f * 300.0f) * 49 / 50;
  EXPECT_GT(stats.distance, straight);
  EXPECT_LT(stats.distance, straight * 1.08f);
  EXPECT_EQ(stats.seconds, 98);
  EXPECT_EQ(shapes->filteredClass, "slope");
  ASSERT_FALSE(shapes->orderPoints.empty());
  EXPECT_DOUBLE_EQ(shapes->orderPoints[0].lat, 47.0);
  EXPECT_DOUBLE_EQ(shapes->orderPoints[0].lon, 9.0);
}

TEST_F(Challenge, PiecesThatAreNotExaminedGiveNothing) {
  shapes->addShape(7, "slope", {}, slopeBeside(10.0, kTopLat, kTopLat - kRunDegrees, 21));
  const struct {
    const char* what;
    float from, to;
    int count;
  } cases[] = {
      {"climbing", kTopLat - kRunDegrees, kTopLat, 51},
      {"three points", kTopLat, kTopLat - kRunDegrees, 3},
      {"less than 10 m down", kTopLat, kTopLat - kRunDegrees * 0.03f, 20},
      {"outside the height field", 40.0f, 39.9f, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChallengeStats stats = run(trackAlong(c.from, c.to, c.count));
    EXPECT_EQ(stats.samples, 0);
    EXPECT_EQ(stats.descent, 0.0f);
    EXPECT_EQ(stats.distance, 0.0f);
    EXPECT_EQ(stats.seconds, 0);
    EXPECT_TRUE(stats.slopeIds.empty());
  }
}

TEST_F(Challenge, ExportWritesTheChallengeFiguresAfterTheOrigin) {
  shapes->addShape(7, "slope", {}, slopeBeside(35.0, kTopLat, kTopLat - kRunDegrees, 21));
  const int id = trackAlong(kTopLat, kTopLat - kRunDegrees, 51);
  std::string text;
  {
    testsupport::LogCapture quiet;
    text = manager.exportGPXTrack(id, true);
  }
  const std::size_t origin = text.find("<origin>UserTracking</origin>\n");
  ASSERT_NE(origin, std::string::npos);
  const std::string after = text.substr(origin);
  EXPECT_EQ(after.find("<challenge_version>1</challenge_version>"), after.find("<challenge_version>"));
  const char* order[] = {"<challenge_version>1<", "<challenge_distance>", "<challenge_descent>",
                         "<challenge_samples>49<", "<challenge_seconds>98<", "</extensions>"};
  std::size_t at = 0;
  for (const char* element : order) {
    SCOPED_TRACE(element);
    const std::size_t next = after.find(element, at);
    ASSERT_NE(next, std::string::npos);
    at = next;
  }
  EXPECT_EQ(manager.exportGPXTrack(id, false).find("challenge"), std::string::npos);
}

namespace {
// The distance as first written: early returns at the ends.
float plainSquaredToStep(const Vector3<float>& v, const Vector3<float>& a, const Vector3<float>& b) {
  auto squared = [](float x, float y, float z) { return x * x + y * y + z * z; };
  const float bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
  const float t = ((v.x - a.x) * bx + (v.y - a.y) * by + (v.z - a.z) * bz) / (bx * bx + by * by + bz * bz);
  if (t < 0.0f) return squared(v.x - a.x, v.y - a.y, v.z - a.z);
  if (t > 1.0f) return squared(v.x - b.x, v.y - b.y, v.z - b.z);
  return squared(v.x - (a.x + t * bx), v.y - (a.y + t * by), v.z - (a.z + t * bz));
}
} // namespace

TEST(ChallengeGeometry, DistanceToAStepMatchesThePlainFormEverywhere) {
  using challengeGeometry::squaredToStep;
  using V = Vector3<float>;
  // UTM-sized coordinates, where a + 1 * (b - a) does not round back to b.
  const V a{512345.67f, 5206543.21f, 1987.3f}, b{512001.13f, 5205999.87f, 0.3f};
  ASSERT_NE(a.z + 1.0f * (b.z - a.z), b.z);
  const struct {
    const char* what;
    V v, a, b;
    float expected;
  } cases[] = {
      {"behind the start", {-3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 25.0f},
      {"past the end", {13, 0, 4}, {0, 0, 0}, {10, 0, 0}, 25.0f},
      {"beside the middle", {5, 2, 0}, {0, 0, 0}, {10, 0, 0}, 4.0f},
      {"on the start", {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0.0f},
      {"level with the end", {10, 0, 3}, {0, 0, 0}, {10, 0, 0}, 9.0f},
      {"far past a UTM end", {b.x - 3, b.y - 4, b.z}, a, b, 25.0f},
      {"far behind a UTM start", {a.x + 4, a.y + 3, a.z}, a, b, 25.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(squaredToStep(c.v, c.a, c.b), plainSquaredToStep(c.v, c.a, c.b));
    EXPECT_NEAR(squaredToStep(c.v, c.a, c.b), c.expected, 1e-3f);
  }
  // A sweep round a UTM step: every point, wherever its foot falls, gives
  // the plain form's figure to the bit.
  for (int i = -20; i <= 20; ++i)
    for (int j = -5; j <= 5; ++j) {
      const V v{a.x + (b.x - a.x) * i / 10.0f + 7.0f * j, a.y + (b.y - a.y) * i / 10.0f - 3.0f * j,
                a.z + (b.z - a.z) * i / 10.0f + j};
      ASSERT_EQ(squaredToStep(v, a, b), plainSquaredToStep(v, a, b)) << i << " " << j;
    }
}
