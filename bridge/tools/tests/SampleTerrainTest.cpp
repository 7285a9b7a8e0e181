// The tools on the sample region with the real geoprocessing service: the
// line-of-sight check against a brute-force march over the region's height
// field for 200 random pairs, and the height profile of a path across the
// massif against the elevation model the region was built from.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/HeightProfile.h"
#include "bridge/tools/LineOfSightCheck.h"
#include "bridge/tools/tests/SampleTerrain.h"
#include "bridge/tools/tests/ToolsTestSupport.h"
#include "engine/geodata/geo/Datum.h"
#include "tests/support/SampleSummit.h"
#include "tests/support/bridge/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

using qmlbridge::GeoCoordinate;
using qmlbridge::HeightProfile;
using qmlbridge::LineOfSightCheck;

namespace {

using testsupport::kSummitLat;
using testsupport::kSummitLon;
using testsupport::kSummitHeight;

struct March {
  // Smallest height of the sight line above the terrain over the interior.
  double clearance = 1e9;
  // Steepest terrain grade met, metres per metre.
  double steepest = 0;
  // Fraction of the way and the line's height above the terrain there.
  std::vector<std::pair<double, double>> steps;

  // Where the line first runs more than `depth` below the terrain; 1 when
  // it never does.
  double firstBelow(double depth) const {
    for (const auto& [f, clear] : steps)
      if (clear < -depth)
        return f;
    return 1;
  }
};

// Fine steps along the straight line in latitude and longitude, heights
// from the height field itself.
March march(const IsoFieldAPI& field, double lat0, double lon0, double eye0, double lat1, double lon1, double eye1,
            double length) {
  March result;
  const int steps = std::max(2000, int(length / 2.0));
  double previous = std::nan("");
  for (int i = 1; i < steps; ++i) {
    const double f = double(i) / steps;
    const GeodCoordT<float> at(float(lat0 + (lat1 - lat0) * f), float(lon0 + (lon1 - lon0) * f));
    if (!field.isInMap(at)) {
      previous = std::nan("");
      continue;
    }
    const double terrain = field.getHeightAt(at, 0, ISO_BILINEAR, false);
    if (!std::isfinite(terrain)) {
      previous = std::nan("");
      continue;
    }
    if (std::isfinite(previous))
      result.steepest = std::max(result.steepest, std::abs(terrain - previous) / (length / steps));
    previous = terrain;
    const double line = eye0 + (eye1 - eye0) * f;
    result.steps.emplace_back(f, line - terrain);
    result.clearance = std::min(result.clearance, line - terrain);
  }
  return result;
}

double groundDistance(double lat0, double lon0, double lat1, double lon1) {
  const trDatum& datum = trDatum::defaultDatum();
  return (datum.toCartesian<double>(GeodCoordT<double>(lat0, lon0), 0.0) -
          datum.toCartesian<double>(GeodCoordT<double>(lat1, lon1), 0.0))
      .length();
}

class SampleRegion : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(terrain.ready) << "build the sample_dataset target";
    ASSERT_TRUE(world.attach());
  }
  void settle() {
    for (int i = 0; i < 3; ++i)
      bridgetest::processEvents();
  }

  toolstest::SampleTerrain terrain;
  toolstest::ToolsWorld world{"", terrain.service};
};

} // namespace

TEST_F(SampleRegion, LineOfSightAgreesWithABruteForceMarchOverTheHeightField) {
  GeoCoordinate observer, target, occluder;
  LineOfSightCheck check;
  check.setViewer(world.viewer.get());
  check.setObserverPoint(&observer);
  check.setTargetPoint(&target);
  check.setOccluderPoint(&occluder);

  std::mt19937 random(75);
  std::uniform_real_distribution<double> lat(kSummitLat - 0.07, kSummitLat + 0.07);
  std::uniform_real_distribution<double> lon(kSummitLon - 0.09, kSummitLon + 0.09);
  std::uniform_real_distribution<double> eye(1.8, 40.0);
  int pairs = 0, decisive = 0, visible = 0, occluded = 0;
  std::vector<std::string> disagreements;
  while (pairs < 200) {
    // Every other pair lies within a kilometre or two, where more sight
    // lines are clear.
    const double lat0 = lat(random), lon0 = lon(random);
    const double lat1 = pairs % 2 ? lat0 + (lat(random) - kSummitLat) / 6 : lat(random);
    const double lon1 = pairs % 2 ? lon0 + (lon(random) - kSummitLon) / 6 : lon(random);
    float g0 = 0, g1 = 0;
    if (!terrain.service->getHeightFieldSample(GeodCoordT<float>(float(lat0), float(lon0)), g0) ||
        !terrain.service->getHeightFieldSample(GeodCoordT<float>(float(lat1), float(lon1)), g1))
      continue;
    ++pairs;
    const double h0 = eye(random), h1 = eye(random);
    observer.setLatLonHeight(lat0, lon0, g0);
    target.setLatLonHeight(lat1, lon1, g1);
    check.setObserverHeight(h0);
    check.setTargetHeight(h1);
    settle();
    ASSERT_NE(check.state(), LineOfSightCheck::Inactive);
    ASSERT_NE(check.state(), LineOfSightCheck::Undecided);

    const double length = groundDistance(lat0, lon0, lat1, lon1);
    const March truth = march(*terrain.field, lat0, lon0, g0 + h0, lat1, lon1, g1 + h1, length);
    const bool seen = truth.clearance >= 0;
    // What the terrain can do between two of the check's samples (1 m
    // spacing, 1024 pieces at most), plus the float rounding of positions.
    const double spacing = std::max(1.0, length / 1024);
    const double error = truth.steepest * spacing + 1.0;
    const bool agrees = seen == (check.state() == LineOfSightCheck::Visible);
    if (std::abs(truth.clearance) > error) {
      ++decisive;
      (seen ? visible : occluded) += 1;
      if (!agrees)
        disagreements.push_back("pair " + std::to_string(pairs) + ": clearance " +
                                std::to_string(truth.clearance) + " m, error " + std::to_string(error) + " m");
    } else if (!agrees) {
      std::cout << "within the height error, pair " << pairs << ": clearance " << truth.clearance << " m, error "
                << error << " m, check says " << (seen ? "occluded" : "visible") << "\n";
    }
    // The first obstacle: between the first place the line dips below the
    // terrain at all and the first place it dips by more than the error.
    if (!seen && check.state() == LineOfSightCheck::Occluded && truth.clearance < -error) {
      EXPECT_GE(check.relativeOccluderDistance(), truth.firstBelow(0) - 0.01) << "pair " << pairs;
      EXPECT_LE(check.relativeOccluderDistance(), truth.firstBelow(error) + 0.01) << "pair " << pairs;
    }
  }
  std::cout << decisive << " of 200 pairs decisive: " << visible << " visible, " << occluded << " occluded\n";
  for (const std::string& line : disagreements)
    std::cout << "disagreement: " << line << "\n";
  EXPECT_TRUE(disagreements.empty());
  EXPECT_GE(decisive, 180);
  EXPECT_GE(visible, 20);
  EXPECT_GE(occluded, 20);
}

TEST_F(SampleRegion, HeightProfileAcrossTheMassifFollowsTheElevationModel) {
  toolstest::ElevationModel dem;
  ASSERT_TRUE(dem.ready);
  // West to east over the summit, a point every 0.001 degrees (about 90 m),
  // heights 0: the source takes the terrain's.
  std::vector<std::unique_ptr<GeoCoordinate>> points;
  QVariantList input;
  for (double lon = -105.56; lon <= -105.41 + 1e-9; lon += 0.001) {
    points.push_back(std::make_unique<GeoCoordinate>());
    points.back()->setLatLonHeight(kSummitLat, lon, 0);
    input.append(QVariant::fromValue<QObject*>(points.back().get()));
  }
  HeightProfile profile;
  profile.setViewer(world.viewer.get());
  profile.setInput(input);
  profile.componentComplete();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return profile.rowCount() == int(points.size()); }));

  // The region's ground is the model warped onto a UTM grid of about the
  // model's spacing: one model sample (90 m) times the local grade, plus a
  // few metres, is the height error of a sample.
  double worst = 0, sum = 0, highest = 0, highestReference = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float height = profile.rows()[i].height;
    const double lon = points[i]->lon();
    const double reference = dem.height(kSummitLat, lon);
    ASSERT_TRUE(std::isfinite(reference));
    double grade = 0;
    for (const auto& [dlat, dlon] : {std::pair{0.0005, 0.0}, std::pair{0.0, 0.0006}})
      grade = std::max(grade, std::abs(dem.height(kSummitLat + dlat, lon + dlon) -
                                       dem.height(kSummitLat - dlat, lon - dlon)) / 110.0);
    EXPECT_NEAR(height, reference, 5.0 + 90.0 * grade) << "point " << i << " at " << lon;
    worst = std::max(worst, std::abs(height - reference));
    sum += std::abs(height - reference);
    highest = std::max(highest, double(height));
    highestReference = std::max(highestReference, reference);
    EXPECT_NEAR(profile.rows()[i].length, groundDistance(kSummitLat, -105.56, kSummitLat, points[i]->lon()),
                1.0 + 1e-4 * profile.rows()[i].length)
        << i;
  }
  const double mean = sum / points.size();
  std::cout << "profile against the elevation model: mean " << mean << " m, worst " << worst << " m\n";
  EXPECT_LT(mean, 10.0);
  // The summit, lowered a little by the warp.
  EXPECT_NEAR(highestReference, kSummitHeight, 60);
  EXPECT_NEAR(highest, highestReference, 60);
  EXPECT_GT(profile.elevationUp(), 1000);
  // The clock while the rows were built: 0 unless a second passed.
  EXPECT_LE(profile.duration(), 1.0f);
}
