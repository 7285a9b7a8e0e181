// Cartesian paths (shape, curvature, offsetting, re-sampling, the text
// reader) and the camera paths built on them: combined paths and re-timed
// paths with their time stamps.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/math/Pi.h"
#include "engine/foundation/math/VectorIO.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/camerapath/CartesianPath.h"
#include "engine/navigation/camerapath/CartesianPathCameraPath.h"
#include "engine/navigation/camerapath/CombinedCameraPath.h"
#include "engine/navigation/camerapath/ReparameterizedCameraPath.h"
#include "engine/navigation/modes/NavigationModeSettingNames.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using korvanemath::kPi;

// A local east, north and up frame 1000 m above a sphere. Points from at() lie on a flat plane, so
// their distances are plain straight-line metres and expected lengths can be worked out by hand.
// The members initialise each other in order: datum and here have to stay declared before origin
// and the direction vectors.
struct Frame {
  trDatum datum = trDatum::sphere(6378137.0);
  GeodCoordT<double> here{47.18, 11.32};
  Vector3<double> origin = datum.toCartesian(here, 1000.0);
  Vector3<double> east = datum.getEastVector(here);
  Vector3<double> north = datum.getNorthVector(here);
  Vector3<double> up = datum.getNormalVector(here);

  // A point of the tangent plane at the origin.
  Vector3<double> at(double e, double n, double u = 0.0) const {
    return origin + east * e + north * n + up * u;
  }
};

// The path has count - 1 segments, so 11 points at 100 m make 1000 m.
CartesianPath line(const Frame& f, int count, double spacing) {
  CartesianPath path(nullptr, f.datum);
  for (int i = 0; i < count; ++i)
    path.addPoint(f.at(spacing * i, 0.0));
  return path;
}

// Positions along east at 1 m spacing, each looking north.
CartesianPathCameraPath* cameraLine(const Frame& f, const std::vector<double>& eastings,
                                    const std::vector<double>& northTargets = {}) {
  // The caller sets the spacing through eastings, for example {0, 10, 20} for 10 m steps. Both
  // paths are created on the heap and handed to the camera path by pointer, and the result is
  // handed on in the same way.
  auto* positions = new CartesianPath(nullptr, f.datum);
  auto* targets = new CartesianPath(nullptr, f.datum);
  for (std::size_t i = 0; i < eastings.size(); ++i) {
    positions->addPoint(f.at(eastings[i], 0.0));
    // Without northTargets each view looks 100 m north. If the list is given it needs an entry for
    // each easting, because it is indexed without a check.
    const double n = northTargets.empty() ? 100.0 : northTargets[i];
    targets->addPoint(f.at(eastings[i], n));
  }
  return new CartesianPathCameraPath(positions, targets);
}

} // namespace

TEST(CartesianPath, AlignedEndsAThousandMetresApartGiveAStraightSixtyOnePointFlight) {
  Frame f;
  CartesianPath path(nullptr, f.datum);
  // With 1000 m tangents the control points lie at 0, 1000, 0 and 1000 m east, which gives the
  // 3000 m polygon. At 50 m a step that is 60 segments and 61 points.
  path.createPath(f.at(0, 0), f.east, f.at(1000, 0), f.east, false, false);
  // Tangents at their 1000 m lower bound: 3000 m of control polygon in 50 m steps.
  ASSERT_EQ(path.getPointCount(), 61u);
  EXPECT_NEAR((path.getPoints().front() - f.at(0, 0)).length(), 0.0, 1e-6);
  EXPECT_NEAR((path.getPoints().back() - f.at(1000, 0)).length(), 0.0, 1e-6);
  // The control points double back but the curve does not: its eastward rate is 3000 * (1 - 2t)^2,
  // which is zero at the middle and positive elsewhere. The length is therefore the plain 1000 m
  // between the ends.
  EXPECT_NEAR(path.getLength(), 1000.0, 1e-3);
  EXPECT_NEAR(path.getMaxCurvature(), 0.0, 1e-6);
}

TEST(CartesianPath, TheSettingsGivenShapeTheFlight) {
  Frame f;
  INIFile settings;
  ASSERT_TRUE(settings.set(SETTING_FOLLOW_PATH_SAMPLE_DISTANCE, 100.0));
  CartesianPath path(nullptr, f.datum, FlightPathSettings(settings));
  // 3000 / 100 gives 30 segments, so 31 points.
  path.createPath(f.at(0, 0), f.east, f.at(1000, 0), f.east, false, false);
  // The same 3000 m of control polygon, now in 100 m steps.
  EXPECT_EQ(path.getPointCount(), 31u);
  EXPECT_EQ(FlightPathSettings(settings).sampleDistance, 100.0);
  // Settings built without a file and settings read from an empty one have to agree, otherwise a
  // path's shape would depend on which constructor was used.
  EXPECT_EQ(FlightPathSettings().sampleDistance, FlightPathSettings(INIFile()).sampleDistance);
}

TEST(CartesianPath, AStartPointingAwayTurnsRoundFirst) {
  Frame f;
  CartesianPath path(nullptr, f.datum);
  path.createPath(f.at(0, 0), -f.east, f.at(5000, 0), f.east, false, false);
  // Stops the test here if the path is too short, since points 100 and 101 are read below.
  ASSERT_GT(path.getPointCount(), 100u);
  // The U-turn's 100 points end 2R = 2500 m to the side, heading back east.
  const Vector3<double> E = path.getPoints()[100];
  EXPECT_NEAR((E - f.at(0, 0)).length(), 2500.0, 1.0);
  // No eastward part in a 2500 m offset means that the turn ends exactly sideways of the start,
  // one diameter away for a radius of 1250 m.
  EXPECT_NEAR((E - f.at(0, 0)).dot(f.east), 0.0, 1.0);
  EXPECT_GT((path.getPoints()[101] - E).dot(f.east), 0.0);
  // Invert flags ask for a turn even where none is needed.
  CartesianPath inverted(nullptr, f.datum);
  // The start already points at the goal, yet the first flag adds the same turn at the beginning
  // of the path.
  inverted.createPath(f.at(0, 0), f.east, f.at(5000, 0), f.east, true, false);
  EXPECT_NEAR((inverted.getPoints()[100] - f.at(0, 0)).length(), 2500.0, 1.0);
}

// The measure is a ratio without a unit. In the right angle case the middle point lies 70.7 m from
// the chord between its neighbours, the chord is 141.4 m long, and the quotient is 0.5. Two points
// have no middle point, so the result is 0. Raising the middle point by 50 m changes nothing,
// because height is left out.
TEST(CartesianPath, CurvatureIsTheOffsetFromTheNeighboursChord) {
  Frame f;
  struct Case {
    const char* name;
    std::vector<Vector3<double>> points;
    double curvature;
  };
  const Case cases[] = {
      {"straight", {f.at(0, 0), f.at(10, 0), f.at(20, 0), f.at(30, 0)}, 0.0},
      {"right angle", {f.at(0, 0), f.at(100, 0), f.at(100, 100)}, 0.5},
      {"two points", {f.at(0, 0), f.at(0, 100)}, 0.0},
      {"vertical moves ignored", {f.at(0, 0), f.at(10, 0, 50), f.at(20, 0)}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CartesianPath path(nullptr, f.datum);
    for (const auto& p : c.points)
      path.addPoint(p);
    EXPECT_NEAR(path.getMaxCurvature(), c.curvature, 1e-6);
  }
}

TEST(CartesianPath, BezierSamplesAndDelays) {
  Frame f;
  CartesianPath path(nullptr, f.datum);
  // With 0 segments only the end point is added, so the path is a single point without length.
  path.addBezierCurve(f.at(0, 0), f.at(1, 0), f.at(2, 0), f.at(3, 0), 0);
  ASSERT_EQ(path.getPointCount(), 1u);
  EXPECT_EQ(path.getPoints()[0], f.at(3, 0));
  EXPECT_EQ(path.getLength(), 0.0);
  // Three segments add four points, including the start at 3 m that the path already ends with.
  // That makes 5 points, and the repeated one adds no length.
  path.addBezierCurve(f.at(3, 0), f.at(4, 0), f.at(5, 0), f.at(6, 0), 3);
  EXPECT_EQ(path.getPointCount(), 5u);
  EXPECT_NEAR(path.getLength(), 3.0, 1e-6);
  // A delay is made of copies of the first point: two more entries at the front, so points 0 to 2
  // coincide and the length stays 3.
  path.addDelayAtStart(2);
  ASSERT_EQ(path.getPointCount(), 7u);
  EXPECT_EQ(path.getPoints()[0], path.getPoints()[2]);
  EXPECT_NEAR(path.getLength(), 3.0, 1e-6);
}

TEST(CartesianPath, InterpolationByArcLength) {
  Frame f;
  const CartesianPath path = line(f, 4, 100.0);
  struct Case {
    double distance;
    int from;
    unsigned index;
    double fraction;
  };
  // The distance counts from the point given by from: 50 m starting at point 1 ends halfway
  // between points 1 and 2. Distances at or beyond the end give the last index with fraction 0,
  // and so does a negative distance.
  for (const Case& c : {Case{0.0, 0, 0, 0.0}, Case{150.0, 0, 1, 0.5}, Case{50.0, 1, 1, 0.5},
                        Case{299.0, 0, 2, 0.99}, Case{300.0, 0, 3, 0.0}, Case{1e9, 0, 3, 0.0},
                        Case{-1.0, 0, 3, 0.0}}) {
    SCOPED_TRACE(c.distance);
    // Start values that no case expects, so an output that is left unwritten fails the check.
    unsigned index = 99;
    double fraction = -1.0;
    path.getInterpolatedIndex(c.distance, index, fraction, c.from);
    EXPECT_EQ(index, c.index);
    EXPECT_NEAR(fraction, c.fraction, 1e-9);
  }
  EXPECT_NEAR((path.getInterpolatedPoint(150.0, 0) - f.at(150, 0)).length(), 0.0, 1e-6);
  EXPECT_EQ(path.getInterpolatedPoint(5000.0, 0), f.at(300, 0));
  // The unsigned first argument selects the form that takes an index and a fraction. Nothing
  // follows point 3, so the fraction 0.7 has no effect.
  EXPECT_EQ(path.getInterpolatedPoint(3u, 0.7), f.at(300, 0));
  const CartesianPath empty(nullptr, f.datum);
  // An empty path has no point to fall back on and gives the null vector.
  EXPECT_EQ(empty.getInterpolatedPoint(10.0, 0), Vector3<double>::null);
}

TEST(CartesianPath, OffsettingMovesPointsAheadAndCutsWhereTheyMeet) {
  Frame f;
  CartesianPath path = line(f, 10, 100.0);
  path.offsetPath(1000.0, 50.0, 1.0);
  // Each point moves ahead by 50 plus 1.0 times its distance from the start: the one at 300 m
  // moves 350 m to 650. The one at 500 m would land at 1050, past the end at 900, so the list
  // closes with the end point itself.
  const double expected[] = {50.0, 250.0, 450.0, 650.0, 850.0, 900.0};
  ASSERT_EQ(path.getPointCount(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_NEAR((path.getPoints()[i] - f.origin).dot(f.east), expected[i], 1e-6) << i;
}

TEST(CartesianPath, ResamplingTheEndKeepsTheOldLastPoint) {
  Frame f;
  CartesianPath path = line(f, 11, 100.0); // 1000 m
  // Eleven samples over 500 m leave ten gaps of 50 m. The samples include both ends of the
  // stretch, so 500 m and 1000 m each occur twice.
  path.retesselate(500.0, 1000.0, 11);
  // Points 0..5 stay, eleven new ones every 50 m from 500, the old end last.
  ASSERT_EQ(path.getPointCount(), 6u + 11u + 1u);
  EXPECT_NEAR((path.getPoints()[6] - f.origin).dot(f.east), 500.0, 1e-6);
  EXPECT_NEAR((path.getPoints()[7] - f.origin).dot(f.east), 550.0, 1e-6);
  // The repeated points add no length, so the total has to stay as it was.
  EXPECT_NEAR(path.getLength(), 1000.0, 1e-6);
  // A stretch inside the path: the points after it follow in order.
  CartesianPath inner = line(f, 11, 100.0);
  inner.retesselate(200.0, 400.0, 5);
  double previous = -1.0;
  for (const auto& p : inner.getPoints()) {
    const double e = (p - f.origin).dot(f.east);
    // Equal eastings are allowed because the ends of the new stretch may repeat existing points; a
    // smaller one would mean that the path runs backwards.
    EXPECT_GE(e, previous);
    previous = e;
  }
  EXPECT_NEAR(inner.getLength(), 1000.0, 1e-6);
}

TEST(CartesianPath, ReadsCountsAndPointsAndRefusesShortText) {
  Frame f;
  struct Case {
    const char* text;
    bool ok;
    unsigned count;
  };
  // The count comes first and the points after it. When the text ends early the load fails, but
  // the points read so far stay in the path: a count of 3 with two points leaves 2. The same holds
  // for the count of four thousand million, where the one point present is kept.
  const Case cases[] = {
      {"2 (1.5, 2, 3) (4, 5, 6e2)", true, 2},
      {"  0  ", true, 0},
      {"1\n(1, 2, 3)\n", true, 1},
      {"3 (1, 2, 3) (4, 5, 6)", false, 2},
      {"", false, 0},
      {"abc", false, 0},
      {"-3 (1, 2, 3)", false, 0},
      {"4000000000 (1, 2, 3)", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CartesianPath path(nullptr, f.datum);
    std::istringstream in(c.text);
    EXPECT_EQ(path.load(in), c.ok);
    EXPECT_EQ(path.getPointCount(), c.count);
  }
  CartesianPath path(nullptr, f.datum);
  std::istringstream in("2 (1.5, 2, 3) (4, 5, 6e2)");
  ASSERT_TRUE(path.load(in));
  EXPECT_EQ(path.getPoints()[1], Vector3<double>(4, 5, 600));
}

// The file holds two lists, first the positions and then the targets, and loading needs both with
// equal counts. A refused file gives a null pointer, while two empty lists are a valid path with
// no states.
TEST(CameraPathFile, LoadsMatchingListsAndRefusesTheRest) {
  Frame f;
  testsupport::TestEnvironment env;
  struct Case {
    const char* name;
    const char* text; // null: no file at all
    bool loads;
    unsigned count;
  };
  const Case cases[] = {
      {"two states", "2 (1, 2, 3) (4, 5, 6)\n2 (7, 8, 9) (10, 11, 12)\n", true, 2},
      {"empty lists", "0\n0\n", true, 0},
      {"one state", "1 (1, 2, 3)\n1 (4, 5, 6)\n", true, 1},
      {"more positions than targets", "2 (1, 2, 3) (4, 5, 6)\n1 (7, 8, 9)\n", false, 0},
      {"targets missing", "2 (1, 2, 3) (4, 5, 6)\n", false, 0},
      {"not numbers", "x y z\n", false, 0},
      {"missing file", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (env.dir() / "flight.path").string();
    // The cases share one file name, so the previous file has to go or the missing file case would
    // read it.
    std::remove(file.c_str());
    if (c.text)
      std::ofstream(file) << c.text;
    std::unique_ptr<CartesianPathCameraPath> path(
        CartesianPathCameraPath::load(file, nullptr, f.datum));
    ASSERT_EQ(path != nullptr, c.loads);
    if (path) {
      EXPECT_EQ(path->getPointCount(), c.count);
    }
  }
  // What our own vector writer produces reads back.
  const std::string file = (env.dir() / "written.path").string();
  {
    // The inner scope closes the stream, so the text is completely written before load() opens the
    // file.
    std::ofstream out(file);
    // These coordinates run to millions of metres, so reading them back to within 1e-6 needs about
    // 13 significant digits in the text.
    out << "2 " << f.at(0, 0) << " " << f.at(10, 0) << "\n2 " << f.at(0, 5) << " " << f.at(10, 5);
  }
  std::unique_ptr<CartesianPathCameraPath> path(
      CartesianPathCameraPath::load(file, nullptr, f.datum));
  ASSERT_NE(path, nullptr);
  EXPECT_NEAR((path->state(1).position - f.at(10, 0)).length(), 0.0, 1e-6);
  EXPECT_NEAR((path->state(0).target - f.at(0, 5)).length(), 0.0, 1e-6);
  EXPECT_NEAR(path->getPathLength(), 10.0, 1e-6);
  // The argument is a distance in metres along the positions; the target is interpolated by the
  // same fraction, here one half.
  const CameraState middle = path->interpolatedState(5.0);
  EXPECT_NEAR((middle.position - f.at(5, 0)).length(), 0.0, 1e-6);
  EXPECT_NEAR((middle.target - f.at(5, 5)).length(), 0.0, 1e-6);
  // A distance beyond the 10 m path gives the last state.
  EXPECT_NEAR((path->interpolatedState(50.0).position - f.at(10, 0)).length(), 0.0, 1e-6);
}

TEST(CombinedCameraPath, WalksItsPartsByCountAndByLength) {
  Frame f;
  CombinedCameraPath combined;
  EXPECT_EQ(combined.getPointCount(), 0u);
  // Without parts there is no state to return, so the position is the null vector.
  EXPECT_EQ(combined.state(0).position, Vector3<double>::null);
  combined.addCameraPath(cameraLine(f, {0, 10, 20}));
  EXPECT_EQ(combined.getPointCount(), 3u);
  combined.addCameraPath(cameraLine(f, {100, 130}));
  // Adding drops the cached totals.
  EXPECT_EQ(combined.getPointCount(), 5u);
  // The parts count 20 m and 30 m. The 80 m gap between them is not part of the length, so the
  // camera jumps across it.
  EXPECT_NEAR(combined.getPathLength(), 50.0, 1e-6);
  EXPECT_NEAR((combined.state(3).position - f.at(100, 0)).length(), 0.0, 1e-6);
  EXPECT_NEAR((combined.interpolatedState(5.0).position - f.at(5, 0)).length(), 0.0, 1e-6);
  // 35 m is 15 m into the second part, which starts at 100 m east.
  EXPECT_NEAR((combined.interpolatedState(35.0).position - f.at(115, 0)).length(), 0.0, 1e-6);
  // Three ways to reach the end: exactly the full length, an index one past the last state, and a
  // distance far beyond.
  for (const CameraState& last :
       {combined.interpolatedState(50.0), combined.state(combined.getPointCount()),
        combined.interpolatedState(1e9)}) {
    EXPECT_NEAR((last.position - f.at(130, 0)).length(), 0.0, 1e-6);
  }
}

// The wanted durations follow from s = a * t * t / 2, so t = sqrt(2s / a). The faster section
// covers 2 m at 2 m/s^2 in sqrt(2) s and ends at about 2.8 m/s, still under its limit of 10. In
// the last case the camera does not move at all, so only the turning rate sets the time. The zeros
// in the first two rows are not used, since no section is added for them.
TEST(ReparameterizedCameraPath, TimeStampsFollowSpeedAccelerationAndTurning) {
  Frame f;
  struct Case {
    const char* name;
    Vector3<double> from, to;             // positions
    Vector3<double> fromTarget, toTarget; // looked-at points
    bool section;
    double speed, acceleration, turning;
    double duration;
  };
  const Case cases[] = {
      // From rest at 1 m/s^2: half a metre takes 1 s, 0.2 m sqrt(0.4) s.
      {"half a metre, no sections", f.at(0, 0), f.at(0.5, 0), f.at(0, 100), f.at(0.5, 100), false,
       0, 0, 0, 1.0},
      {"a fifth of a metre", f.at(0, 0), f.at(0.2, 0), f.at(0, 100), f.at(0.2, 100), false, 0, 0,
       0, std::sqrt(0.4)},
      {"faster section", f.at(0, 0), f.at(2, 0), f.at(0, 100), f.at(2, 100), true, 10.0, 2.0, 1.0,
       std::sqrt(2.0)},
      // The view turns 90 degrees in place at pi/2 rad/s.
      {"turn in place", f.at(0, 0), f.at(0, 0), f.at(0, 100), f.at(100, 0), true, 1.0, 1.0,
       kPi / 2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* positions = new CartesianPath(nullptr, f.datum);
    auto* targets = new CartesianPath(nullptr, f.datum);
    positions->addPoint(c.from);
    positions->addPoint(c.to);
    targets->addPoint(c.fromTarget);
    targets->addPoint(c.toTarget);
    ReparameterizedCameraPath timed(new CartesianPathCameraPath(positions, targets), f.datum);
    if (c.section)
      timed.addSpeedSection(0.0, c.speed, c.acceleration, c.turning, false);
    // For a re-timed path the length is a duration in seconds, and interpolatedState() takes a
    // time instead of a distance.
    EXPECT_NEAR(timed.getPathLength(), c.duration, 1e-6);
    const std::vector<double> ts = timed.getTimeStamps();
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0], 0.0);
    // Two points: plain linear interpolation, the end exact.
    const CameraState half = timed.interpolatedState(c.duration / 2.0);
    const CameraState s0 = timed.state(0);
    const CameraState s1 = timed.state(1);
    EXPECT_NEAR((half.position - (s0.position + s1.position) * 0.5).length(), 0.0, 1e-6);
    // Compared exactly, so the end must be the stored state and not a rounded interpolation of it.
    EXPECT_EQ(timed.interpolatedState(timed.getPathLength()).position, s1.position);
    EXPECT_EQ(timed.interpolatedState(timed.getPathLength()).target, s1.target);
  }
}

TEST(ReparameterizedCameraPath, CruisesAtOneMetrePerSecondWithoutSections) {
  Frame f;
  // 101 points one metre apart, so a time difference between neighbouring stamps is the inverse of
  // the average speed there.
  std::vector<double> eastings;
  for (int i = 0; i <= 100; ++i)
    eastings.push_back(i);
  ReparameterizedCameraPath timed(cameraLine(f, eastings), f.datum);
  const double duration = timed.getPathLength();
  const std::vector<double> ts = timed.getTimeStamps();
  // Half a second to speed up, most of it at 1 m/s, braking to 0.01 m/s at the end.
  EXPECT_NEAR(ts[50] - ts[49], 1.0, 1e-6);
  EXPECT_GT(duration, 100.0);
  EXPECT_LT(duration, 103.0);
  for (std::size_t i = 1; i < ts.size(); ++i)
    EXPECT_GT(ts[i], ts[i - 1]);
  // Positions run forward with time and end on the last state.
  double previous = -1.0;
  // A step of 0.37 s does not match the one-second spacing of the stamps, so samples fall at
  // varying places between the points.
  for (double t = 0.0; t <= duration; t += 0.37) {
    const double e = (timed.interpolatedState(t).position - f.origin).dot(f.east);
    EXPECT_GE(e, previous - 1e-9) << t;
    previous = e;
  }
  EXPECT_EQ(timed.interpolatedState(duration).position, timed.state(100).position);
  // Times outside the path are held at its ends: late ones at the last state, negative ones at the
  // first.
  EXPECT_EQ(timed.interpolatedState(duration + 5.0).position, timed.state(100).position);
  EXPECT_EQ(timed.interpolatedState(-1.0).position, timed.state(0).position);
  // A later section changes the stamps once they are recomputed.
  timed.addSpeedSection(0.0, 5.0, 5.0, 1.0, false);
  // At 5 m/s and 5 m/s^2 the 100 m take a little over 20 s, well under a third of the earlier
  // duration of more than 100 s.
  EXPECT_LT(timed.getPathLength(), duration / 3.0);
}

// A duration needs two points. An empty path gives the null vector at any time asked here, while a
// single point gives exactly that point.
TEST(ReparameterizedCameraPath, EmptyAndSinglePointPathsHaveNoDuration) {
  Frame f;
  ReparameterizedCameraPath empty(cameraLine(f, {}), f.datum);
  EXPECT_EQ(empty.getPathLength(), 0.0);
  EXPECT_EQ(empty.interpolatedState(1.0).position, Vector3<double>::null);
  ReparameterizedCameraPath single(cameraLine(f, {3.0}), f.datum);
  EXPECT_EQ(single.getPathLength(), 0.0);
  EXPECT_EQ(single.interpolatedState(0.0).position, f.at(3, 0));
}
