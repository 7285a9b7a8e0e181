// Navigation paths: the builder (shape geometry, resampled line, smoothed
// targets, eyes behind and above), evaluation along the path and playback
// through the service.

#include "engine/navigation/NavigationModePath.h"
#include "engine/navigation/ShapeGeometrySource.h"
#include "engine/navigation/collision/CollisionInfo.h"
#include "engine/navigation/tests/NavigationFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace navtest;

namespace {

// Answers shape requests from a map that the test fills, and remembers the reference system last
// asked for. That member is mutable because the interface method is const.
class FakeShapes : public ShapeGeometrySource {
public:
  void getShapeGeometryInSrs(const unsigned long long& id, std::vector<Vector3<float>>& points,
                             const std::string& srs) const override {
    requestedSrs = srs;
    const auto found = shapes.find(id);
    // An unknown id empties the output, so the caller never mistakes points left from an earlier
    // call for this shape.
    points = found == shapes.end() ? std::vector<Vector3<float>>() : found->second;
  }
  std::map<unsigned long long, std::vector<Vector3<float>>> shapes;
  mutable std::string requestedSrs;
};

// The camera is placed in the constructor body, after the member f has been built, so each test
// starts from the same view.
struct NavigationPaths : ::testing::Test {
  NavigationPaths() { f.placeCamera(); }
  // The service hands out the builder by its general interface; the cast gives the tests the
  // concrete one, with its parameters and points. It answers null if the service makes another
  // kind.
  std::shared_ptr<NavigationModePathBuilder> builder() {
    return std::dynamic_pointer_cast<NavigationModePathBuilder>(f.navigation->createPathBuilder());
  }
  const trDatum& datum() { return f.geography->getRenderSpaceDatum(); }
  // Points on the ground every 50 m northward from 47.15 N, 11.3 E.
  std::vector<Vector3<float>> meridian(int count) {
    // The step is 50 m divided by the metres in one degree of latitude, about 0.00045 degrees. The
    // earth-centred results are stored as floats, whose spacing at over four million metres is
    // half a metre, hence the tolerances of about 1 m in the tests that use them.
    std::vector<Vector3<float>> points;
    for (int i = 0; i < count; ++i)
      points.push_back(Vector3<float>(datum().toCartesian(
          GeodCoordT<double>(47.15 + i * 50.0 / 111194.9, 11.3), double(kGround))));
    return points;
  }

  NavigationFixture f;
};

} // namespace

TEST_F(NavigationPaths, BuildersStartWithTheDefaultParameters) {
  const NavigationPathBuilderParameters p = builder()->getParameters();
  EXPECT_EQ(p.tangentSmoothing, 0.8);
  EXPECT_EQ(p.groundSmoothing, 300.0);
  EXPECT_EQ(p.cameraSmoothing, 100.0);
  EXPECT_EQ(p.viewHeight, 150.0);
  EXPECT_EQ(p.viewDistance, 150.0);
  EXPECT_EQ(p.sampleDistance, 50.0);
  EXPECT_EQ(p.minimumPathHeight, 130.0);
  EXPECT_EQ(p.minimumFlightHeight, 100.0);
}

TEST(PathSmoothing, SolvesTheSmoothingSystemWithFixedEnds) {
  struct Case {
    std::vector<float> in;
    float lambda;
    std::vector<float> out;
  };
  // The two ends stay fixed and lambda weighs the pull towards the neighbours. For {0, 3, 0} with
  // lambda 1 the expected middle fits (3 + 1 * 0) / (1 + 1) = 1.5, where 0 is the mean of the
  // neighbours. Lambda 0 changes nothing, and arrays of one or two values consist only of ends, so
  // they come back as they were.
  const Case cases[] = {
      {{1, 5, -2, 7}, 0.0f, {1, 5, -2, 7}},
      {{0, 3, 0}, 1.0f, {0, 1.5f, 0}},
      {{0, 1, 2, 3, 4}, 300.0f, {0, 1, 2, 3, 4}}, // a line stays a line
      {{4, 9}, 50.0f, {4, 9}},
      {{2}, 10.0f, {2}},
  };
  for (const Case& c : cases) {
    std::vector<float> values = c.in;
    NavigationModePathBuilder::smoothArray(values, c.lambda);
    ASSERT_EQ(values.size(), c.out.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_NEAR(values[i], c.out[i], 1e-5) << i;
  }
  // Strong smoothing must flatten the zigzag almost to the line between its two zero ends. The
  // ends are compared exactly, as they may not move at all.
  std::vector<float> bumpy = {0, 10, -10, 10, -10, 0};
  NavigationModePathBuilder::smoothArray(bumpy, 100.0f);
  EXPECT_EQ(bumpy.front(), 0.0f);
  EXPECT_EQ(bumpy.back(), 0.0f);
  for (float v : bumpy)
    EXPECT_LT(std::fabs(v), 1.0f);
}

TEST(PathEvaluation, InterpolatesByLengthAndTurnsTheUpVector) {
  // The arguments are the origin, then targets, eyes and up vectors relative to it. The segments
  // are 10 and 20 long, so interpolating by point index instead of by length would give different
  // numbers.
  const NavigationModePath path(Vector3<double>(100, 0, 0),
                                {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}},
                                {{0, 5, 0}, {10, 5, 0}, {30, 5, 0}},
                                {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}});
  EXPECT_EQ(path.getLengths(), (std::vector<float>{0, 10, 30}));
  struct Case {
    double t, targetX;
  };
  // The parameter is a share of the whole length, 30: 0.5 means 15 along the path, so x = 100 + 15
  // = 115. The two sides differ outside the range: -1 is held at the start, while 1.5 runs on
  // along the last segment to 45, giving 145.
  for (const Case& c : {Case{0.0, 100}, Case{0.5, 115}, Case{1.0, 130}, Case{-1.0, 100},
                        Case{1.5, 145}}) {
    Vector3<double> eye, target, up;
    path.eval(c.t, eye, target, up);
    EXPECT_NEAR(target.x, c.targetX, 1e-9) << c.t;
    EXPECT_NEAR(eye.y, 5.0, 1e-9);
  }
  Vector3<double> eye, target, up;
  // One sixth of 30 is 5, half of the first segment. The up vector lies midway between x and y
  // there and must still have length 1, so both parts are the root of one half.
  path.eval(1.0 / 6.0, eye, target, up); // halfway through the first segment
  EXPECT_NEAR(up.x, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(up.y, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(up.length(), 1.0, 1e-9);

  const NavigationModePath empty(Vector3<double>(1, 2, 3), {}, {}, {});
  Vector3<double> untouched(7, 7, 7), t2(8, 8, 8), u2(9, 9, 9);
  // A path without points returns without writing its outputs, so the caller keeps the values it
  // came with.
  empty.eval(0.5, untouched, t2, u2);
  EXPECT_EQ(untouched, Vector3<double>(7, 7, 7));
}

TEST_F(NavigationPaths, AStraightLineIsWatchedFromBehindAndAbove) {
  auto b = builder();
  ASSERT_TRUE(b->appendCartesianPoints(meridian(41)));
  auto path = std::dynamic_pointer_cast<NavigationModePath>(b->create());
  ASSERT_TRUE(path);
  // The line is 40 * 50 = 2000 m long and the default sample distance is 50 m, so resampling gives
  // 41 targets again. They are stored relative to the path's origin, which is the first target.
  ASSERT_EQ(path->getTargets().size(), 41u);
  EXPECT_EQ(path->getTargets()[0], Vector3<float>(0, 0, 0));
  const GeodCoordT<double> middle(47.15 + 20 * 50.0 / 111194.9, 11.3);
  const Vector3<double> n = datum().getNormalVector(middle);
  const Vector3<double> north = datum().getNorthVector(middle);
  // Both lists share one origin, so their difference is the true offset from target to eye. Its
  // part along the normal is the view height; its part along north is negative because the path
  // runs north and the eye hangs back.
  const Vector3<double> offset = Vector3<double>(path->getEyes()[20] - path->getTargets()[20]);
  EXPECT_NEAR(offset.dot(n), 150.0, 1.0);
  EXPECT_NEAR(offset.dot(north), -150.0, 1.0);
  EXPECT_NEAR((Vector3<double>(path->getUps()[20]) - n).length(), 0.0, 1e-5);
  // The points are kept for further paths.
  EXPECT_EQ(b->getPoints().size(), 41u);
  // A second create must work without appending again; only after clear does the builder have
  // nothing to build from and answer null.
  EXPECT_TRUE(b->create());
  b->clear();
  EXPECT_FALSE(b->create());
}

TEST_F(NavigationPaths, EyesBelowTheCollisionHeightAreLifted) {
  auto b = builder();
  NavigationPathBuilderParameters p = b->getParameters();
  p.viewHeight = -400.0; // would put the eyes under the ground
  b->setParameters(p);
  b->appendCartesianPoints(meridian(11));
  auto path = std::dynamic_pointer_cast<NavigationModePath>(b->create());
  ASSERT_TRUE(path);
  const CollisionInfo* info = f.collision->getCollisionInfo();
  // The first and last eyes are left out. Writing i + 1 < size avoids subtracting from an unsigned
  // size, which would wrap round for an empty list.
  for (std::size_t i = 1; i + 1 < path->getEyes().size(); ++i) {
    // Eyes are stored relative to the origin, so it is added back before asking for a height or
    // for the collision surface.
    const Vector3<double> eye = path->getOrigin() + Vector3<double>(path->getEyes()[i]);
    double h = 0;
    datum().toGeodetic(eye, h);
    EXPECT_GE(h, info->getCollisionHeight(eye, false) - 1.0) << i;
  }
}

TEST_F(NavigationPaths, ShapesComeFromTheShapeDatabaseInGeographicCoordinates) {
  auto shapes = std::make_shared<FakeShapes>();
  // The points are ordered longitude, latitude, height, as the requested reference system gives
  // them; the builder has to convert them to cartesian ones.
  shapes->shapes[7] = {{11.3f, 47.15f, 600.0f}, {11.3f, 47.16f, 610.0f}};
  auto b = builder();
  EXPECT_FALSE(b->appendShape(7)); // no shape database yet
  f.navigation->setShapeGeometrySource(shapes);
  EXPECT_TRUE(b->appendShape(7));
  EXPECT_EQ(shapes->requestedSrs, "+proj=longlat +datum=wgs84 +ellps=wgs84");
  ASSERT_EQ(b->getPoints().size(), 2u);
  double h = 0;
  const GeodCoordT<double> g = datum().toGeodetic(Vector3<double>(b->getPoints()[1]), h);
  EXPECT_NEAR(g.lat, 47.16, 1e-4);
  EXPECT_NEAR(g.lon, 11.3, 1e-4);
  EXPECT_NEAR(h, 610.0, 1.0);
  EXPECT_TRUE(b->appendShape(99)); // unknown: nothing appended
  EXPECT_EQ(b->getPoints().size(), 2u);
}

TEST_F(NavigationPaths, ABuilderOutlivingTheServiceFails) {
  auto shapes = std::make_shared<FakeShapes>();
  f.navigation->setShapeGeometrySource(shapes);
  auto b = builder();
  // The points are already in the builder and the shape source is still held by the test, so the
  // two failures below can only come from the lost service. An unknown shape id alone would not
  // make appendShape fail.
  b->appendCartesianPoints(meridian(3));
  f.navigation.reset();
  EXPECT_FALSE(b->appendShape(7));
  EXPECT_FALSE(b->create());
}

TEST_F(NavigationPaths, PlaybackPlacesTheCameraOnThePath) {
  auto b = builder();
  b->appendCartesianPoints(meridian(21));
  std::shared_ptr<NavigationPath> path = b->create();
  // The cast gives access to eval, which serves as the reference for where the camera ought to be.
  auto own = std::dynamic_pointer_cast<NavigationModePath>(path);
  ASSERT_TRUE(own);
  for (double t : {0.0, 0.3, 1.0}) {
    f.navigation->applyPath(path, t);
    Vector3<double> eye, target, up;
    own->eval(t, eye, target, up);
    const Camera& camera = f.navigation->getCamera();
    EXPECT_NEAR((camera.getPosition() - eye).length(), 0.0, 1e-6) << t;
    EXPECT_GT(camera.getForwardVector().dot((target - eye).normalized()), 0.999999);
    // The resetting question clears the flag, so each round proves that its own applyPath asked
    // for a redraw.
    EXPECT_TRUE(f.navigation->hasCameraChanged(true));
  }
}
