// Line thinning, smoothing and tessellation.

#include "engine/geodata/geo/Datum.h"
#include "engine/shapes/shp/SHPSimplify.h"
#include "engine/shapes/shp/SHPUtils.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <random>

using shp::SHPSimplify;
using Points = SHPSimplify::Points;
using V = Vector3<float>;

namespace {

// The plain recursive farthest-point split, with the same distances.
void textbook(const Points& p, std::vector<bool>& keep, int first, int last, float tolerance, bool x,
              bool y, bool z) {
  // Ends are marked only here, where no inner point is left. A longer range that is dropped
  // returns below without marking its ends, so a straight line of three points leaves every mark
  // false. The line needs at least one point, as first and last are used as indices.
  if (last - first < 2) {
    keep[first] = keep[last] = true;
    return;
  }
  const float length2 = SHPSimplify::distance2(p[last], p[first], x, y, z);
  // A chord of zero length stops the split only when no axis is selected. A closed ring also has
  // equal ends, but must go on and split at its farthest point.
  if (double(length2) < 1e-10 && !(x || y || z))
    return;
  float farthest = 0;
  int split = first;
  for (int i = first + 1; i < last; ++i) {
    const float d = SHPSimplify::segmentDistance2(p[i], p[first], p[last], length2, x, y, z);
    // Strictly greater, so the first of several equally distant points becomes the split.
    if (d > farthest) {
      farthest = d;
      split = i;
    }
  }
  // Both sides are squared distances. At tolerance 0 a straight range gives 0 < 0 and ends here;
  // going on would leave split at first and repeat the same range for ever.
  if (!(tolerance * tolerance < farthest))
    return;
  keep[split] = true;
  // The halves share the split point, so each measures its inner points against a chord that ends
  // there.
  textbook(p, keep, first, split, tolerance, x, y, z);
  textbook(p, keep, split, last, tolerance, x, y, z);
}

// Amplitude growing along the line: every split peels off the point next to
// the end, so a recursion goes as deep as the line is long.
Points zigZag(int n) {
  Points p;
  // The y values run 0, -1, 2, -3, 4 and so on.
  for (int i = 0; i < n; ++i)
    p.emplace_back(float(i), float(i % 2 ? -i : i), 0.0f);
  return p;
}

// x grows by at least 1 per step, so the line never turns back on itself. The order in which the
// three draws are made is left open by C++, so tests should compare results on the same points and
// not expect fixed coordinates for a seed.
Points randomWalk(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> step(0.0f, 1.0f);
  // One element is needed up front, because the loop builds on back().
  Points p(1);
  for (int i = 1; i < n; ++i)
    p.push_back(p.back() + V(1.0f + std::fabs(step(rng)), step(rng) * 3, step(rng)));
  return p;
}

} // namespace

TEST(Simplify, KeepsWhatTheTableSays) {
  // The ring case at tolerance 4.5: the inner points lie 3 and 5 from the shared end, so (3,4)
  // splits; (3,0) is then 3 * 4 / 5 = 2.4 from the new chord and goes. With equal distances, (1,1)
  // splits first and (2,1) is left about 0.45 from the chord to (3,0), under 0.5; splitting at
  // (2,1) would keep the other point.
  struct Case {
    const char* name;
    Points points;
    float tolerance;
    bool x, y, z;
    Points expected;
  } cases[] = {
      {"three collinear points", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, 0.1f, true, true, true, {{0, 0, 0}, {2, 2, 0}}},
      {"tolerance 0 drops straight runs, keeps bends",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 2, 0}, {5, 2, 0}},
       0.0f, true, true, true, {{0, 0, 0}, {2, 0, 0}, {4, 2, 0}, {5, 2, 0}}},
      {"a zig-zag in height alone goes without z",
       {{0, 0, 0}, {1, 0, 50}, {2, 0, -50}, {3, 0, 50}, {4, 0, 0}}, 1.0f, true, true, false, {{0, 0, 0}, {4, 0, 0}}},
      {"and stays with z", {{0, 0, 0}, {1, 0, 50}, {2, 0, -50}, {3, 0, 50}, {4, 0, 0}}, 1.0f, true, true, true,
       {{0, 0, 0}, {1, 0, 50}, {2, 0, -50}, {3, 0, 50}, {4, 0, 0}}},
      {"a closed ring measures from its first point",
       {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 0, 0}}, 4.5f, true, true, true, {{0, 0, 0}, {3, 4, 0}, {0, 0, 0}}},
      {"two points", {{0, 0, 0}, {5, 5, 5}}, 1.0f, true, true, true, {{0, 0, 0}, {5, 5, 5}}},
      {"no axis keeps the ends", {{0, 0, 0}, {1, 9, 0}, {2, 0, 0}}, 0.1f, false, false, false, {{0, 0, 0}, {2, 0, 0}}},
      {"the first of equal distances splits",
       {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, 0.5f, true, true, true, {{0, 0, 0}, {1, 1, 0}, {3, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Points out;
    SHPSimplify::Simplify(c.points, out, c.tolerance, c.x, c.y, c.z);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Simplify, TheMarkingFormMarksOnlyWhatItKeeps) {
  // The middle point is 0.01 off the chord, below the tolerance of 1. The marking form then leaves
  // even the ends unmarked, while the form that returns points gives both ends.
  const Points straight = {{0, 0, 0}, {1, 0.01f, 0}, {2, 0, 0}};
  std::vector<bool> keep(3, false);
  SHPSimplify::Simplify(straight, keep, 1.0f, true, true, true);
  EXPECT_EQ(keep, std::vector<bool>(3, false));
  // With no inner point to judge, both ends are marked whatever the tolerance.
  const Points two = {{0, 0, 0}, {1, 1, 1}};
  keep.assign(2, false);
  SHPSimplify::Simplify(two, keep, 1.0f, true, true, true);
  EXPECT_EQ(keep, std::vector<bool>(2, true));
  std::vector<bool> none;
  SHPSimplify::Simplify(Points(), none, 1.0f, true, true, true);
  EXPECT_TRUE(none.empty());
  // Marks are never cleared, and a mismatched mark list is refused.
  keep = {true, true, true};
  SHPSimplify::Simplify(straight, keep, 1.0f, true, true, true);
  EXPECT_EQ(keep, std::vector<bool>(3, true));
  // At tolerance 0 the bend of 0.01 would earn a mark, so an untouched list shows that the call
  // did nothing with a list of the wrong size.
  std::vector<bool> shortMarks(2, false);
  SHPSimplify::Simplify(straight, shortMarks, 0.0f, true, true, true);
  EXPECT_EQ(shortMarks, std::vector<bool>(2, false));
}

TEST(Simplify, MatchesThePlainRecursionOnEveryLine) {
  // The zig-zag stays at 1500 points because the reference recurses about one level per point on
  // it, here on the normal stack.
  struct Case {
    const char* name;
    Points points;
    float tolerance;
    bool x, y, z;
  } cases[] = {
      {"random walk", randomWalk(3000, 1), 2.0f, true, true, true},
      {"random walk in plan", randomWalk(3000, 2), 1.0f, true, true, false},
      {"random walk, height only", randomWalk(500, 3), 0.5f, false, false, true},
      {"zig-zag", zigZag(1500), 0.5f, true, true, true},
      {"tolerance 0", randomWalk(800, 4), 0.0f, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists start all false, since marks are only ever set and an earlier one would hide a
    // difference.
    std::vector<bool> ours(c.points.size(), false), theirs(c.points.size(), false);
    SHPSimplify::Simplify(c.points, ours, c.tolerance, c.x, c.y, c.z);
    textbook(c.points, theirs, 0, int(c.points.size()) - 1, c.tolerance, c.x, c.y, c.z);
    EXPECT_EQ(ours, theirs);
  }
}

TEST(Simplify, AZigZagOfAnyLengthNeedsNoStack) {
  // 64 KiB of stack: the plain recursion would need a frame per point.
  struct Job {
    Points points = zigZag(6000);
    // Sized from points, so it must be declared after it: members are initialised in declaration
    // order.
    std::vector<bool> keep = std::vector<bool>(points.size(), false);
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The call fails if the size is below the platform's minimum, and the test must not go on with a
  // larger default stack, which would prove nothing.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthreads takes, so the
  // job travels through the void pointer.
  ASSERT_EQ(pthread_create(&thread, &attributes,
                           [](void* arg) -> void* {
                             auto* j = static_cast<Job*>(arg);
                             SHPSimplify::Simplify(j->points, j->keep, 0.5f, true, true, true);
                             return nullptr;
                           },
                           &job),
            0);
  // The thread works on a local of this function, so it must have ended before the marks are read
  // or job goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // Every point bends the line.
  EXPECT_EQ(std::count(job.keep.begin(), job.keep.end(), true), 6000);
}

TEST(Simplify, CartesianThinsInTheLocalHorizontalPlane) {
  // A line running east at 47 N on the default sphere, with height wiggles
  // of 30 m and a horizontal bend of 50 m in its middle.
  const trDatum& datum = trDatum::defaultDatum();
  Points line;
  for (int i = 0; i <= 20; ++i) {
    // A step of 0.001 degrees is about 76 m along the parallel at 47 N, so the line is some 1.5 km
    // long. The 50 m bend is turned into degrees of latitude by the division below.
    const double lon = 11.0 + i * 0.001;
    const float north = i == 10 ? 50.0f : 0.0f;
    const GeodCoordT<double> g(47.0 + north / 111195.0, lon);
    // Coordinates of millions of metres are rounded to float here, in steps of up to half a metre.
    // The tolerances of 10 m and more stay well above that.
    line.push_back(V(datum.toCartesian(g, double(i % 2 ? 1030 : 1000))));
  }
  // Over all axes the 30 m height changes exceed the tolerance of 10 and every point stays. With
  // no axis selected every point stays too, unlike Simplify, which then keeps just the ends.
  struct Case {
    const char* name;
    bool x, y, z;
    float tolerance;
    std::size_t kept;
  } cases[] = {
      // The bend and its two neighbours, which lie 45 m off the chords to it.
      {"plan only, bend kept", true, true, false, 10.0f, 5},
      {"plan only, bend within tolerance", true, true, false, 60.0f, 2},
      {"all axes", true, true, true, 10.0f, 21},
      {"no axis", false, false, false, 10.0f, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Points out;
    SHPSimplify::SimplifyCartesian(line, out, datum, c.tolerance, c.x, c.y, c.z);
    EXPECT_EQ(out.size(), c.kept);
    // Exact equality is meant: kept points are the input points themselves, not recomputed ones.
    EXPECT_EQ(out.front(), line.front());
    EXPECT_EQ(out.back(), line.back());
    if (c.kept == 5) {
      EXPECT_EQ(out[1], line[9]);
      EXPECT_EQ(out[2], line[10]);
      EXPECT_EQ(out[3], line[11]);
    }
  }
  // Two points come back unchanged even at tolerance 0.
  Points two(line.begin(), line.begin() + 2), out;
  SHPSimplify::SimplifyCartesian(two, out, datum, 0.0f, true, true, false);
  EXPECT_EQ(out, two);
}

TEST(Smooth, AveragesInnerPointsWithinTheRadius) {
  const Points straight = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
  Points out;
  SHPSimplify::smooth(straight, out, 0.0f, 2.0f, true, true, true);
  EXPECT_EQ(out, straight);
  SHPSimplify::smooth(straight, out, 2.5f, 2.0f, true, true, true);
  ASSERT_EQ(out.size(), straight.size());
  EXPECT_EQ(out.front(), straight.front());
  EXPECT_EQ(out.back(), straight.back());
  // Only y and z are checked, as x may shift: a point next to an end has neighbours on one side
  // only, so its average is pulled inwards.
  for (const V& p : out) {
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
  }

  // A spike of 1 in y: at radius 1.5 the spike sees both neighbours at
  // sqrt(2), weighted cos(pi/2 * sqrt(2)/1.5); point 1 sees the spike but
  // not point 0, as the ends never contribute.
  const Points spike = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}};
  // w is about 0.09. The spike drops to 1 / 1.179 = 0.848, and point 1 moves to x = 1.082, y =
  // 0.082. Point 3 mirrors point 1, and x of the spike stays 2 because its neighbours pull
  // equally.
  const double w = std::cos(std::sqrt(2.0) / 1.5 * 3.141592653589793 / 2);
  SHPSimplify::smooth(spike, out, 1.5f, 0.0f, true, true, true);
  EXPECT_NEAR(out[2].y, 1.0 / (1 + 2 * w), 1e-6);
  EXPECT_NEAR(out[2].x, 2.0, 1e-6);
  EXPECT_NEAR(out[1].x, (1 + 2 * w) / (1 + w), 1e-6);
  EXPECT_NEAR(out[1].y, w / (1 + w), 1e-6);
  EXPECT_NEAR(out[3].x, (3 + 2 * w) / (1 + w), 1e-6);
  // An axis that is not selected keeps the point's own value.
  SHPSimplify::smooth(spike, out, 1.5f, 0.0f, true, false, true);
  EXPECT_EQ(out[2].y, 1.0f);
  EXPECT_EQ(out[1].y, 0.0f);
  EXPECT_NEAR(out[1].x, (1 + 2 * w) / (1 + w), 1e-6);
}

namespace {

// Onto the plane z = h, as a flat height map would.
class FlatGround : public Function1<Vector3<double>, const Vector3<double>&>::BaseFunctor {
public:
  explicit FlatGround(double h) : m_h(h) {}
  int sizeOfClosure() const override { return 0; }
  const void* closure() const override { return nullptr; }
  int bindingType() const override { return 99; }
  // The incoming z is dropped, so given points are moved onto the plane as well as inserted ones:
  // (1, 2, 3) becomes (1, 2, 0) at height 0.
  Vector3<double> operator()(const Vector3<double>& p) const override { return {p.x, p.y, m_h}; }

private:
  double m_h;
};

} // namespace

TEST(Tessellation, InsertsMappedPointsAtTheStep) {
  // A gap of 25 at step 10 gets points at 10 and 20 and keeps a rest of 5. At 10.04 the rest of
  // 0.04 is too short to earn a point at 10. Step 0 inserts nothing but still maps the ends.
  struct Case {
    const char* name;
    std::vector<V> points;
    float step;
    double height;
    std::vector<V> expected;
  } cases[] = {
      {"25 apart at step 10", {{0, 0, 0}, {25, 0, 0}}, 10.0f, 0.0, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {25, 0, 0}}},
      {"10.04 apart", {{0, 0, 0}, {10.04f, 0, 0}}, 10.0f, 0.0, {{0, 0, 0}, {10.04f, 0, 0}}},
      {"mapped up", {{0, 0, 0}, {0, 15, 0}}, 10.0f, 2.0, {{0, 0, 2}, {0, 10, 2}, {0, 15, 2}}},
      {"step 0", {{0, 0, 0}, {5, 0, 0}}, 0.0f, 0.0, {{0, 0, 0}, {5, 0, 0}}},
      {"one point", {{1, 2, 3}}, 10.0f, 0.0, {{1, 2, 0}}},
      {"none", {}, 10.0f, 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatGround mapping(c.height);
    // The entry already in the list must survive, as results are appended and not written over it.
    std::vector<V> out = {{9, 9, 9}};
    shp::SHPUtils::tesselateAlongHeightMap(out, c.points, mapping, c.step);
    std::vector<V> expected = {{9, 9, 9}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // Stops at a wrong size, since the loop below indexes both lists.
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i].x, expected[i].x, 1e-4);
      EXPECT_NEAR(out[i].y, expected[i].y, 1e-4);
      EXPECT_NEAR(out[i].z, expected[i].z, 1e-4);
    }
  }
}

TEST(Tessellation, AMappingThatPushesCandidatesAwayStillEnds) {
  // Every call lifts the point further: the distance to the target never
  // falls below the step, but the segment ends at its budget.
  class Away : public Function1<Vector3<double>, const Vector3<double>&>::BaseFunctor {
  public:
    int sizeOfClosure() const override { return 0; }
    const void* closure() const override { return nullptr; }
    int bindingType() const override { return 99; }
    Vector3<double> operator()(const Vector3<double>& p) const override {
      // Only the target (100, 0, 0) maps to itself. Everything else, the start included, lands on
      // (0, 0, 1000), about 1005 from the target, so no call gets any nearer.
      return p.z == 0 && p.x == 100 ? p : Vector3<double>(0, 0, 1000);
    }
  } away;
  std::vector<V> out;
  shp::SHPUtils::tesselateAlongHeightMap(out, std::vector<V>{{0, 0, 0}, {100, 0, 0}}, away, 1.0f);
  ASSERT_GE(out.size(), 2u);
  // The limit is built from the budget constants of SHPUtils and follows them when they change.
  // The target must still be the last point.
  EXPECT_LE(out.size(), 2 + shp::SHPUtils::kStepBudgetFactor * 1000 + shp::SHPUtils::kMinStepBudget);
  EXPECT_EQ(out.back(), V(100, 0, 0));
}

// The smoothing as written out with the library's cosine for every weight:
// the same points to the last bit, or within a unit of the float's last
// place, on noisy lines with windows of one to a few hundred neighbours.
TEST(Smooth, WeighsAsTheCosineOfTheWindowDistance) {
  const auto reference = [](const Points& points, float radius, bool useX, bool useY, bool useZ) {
    const std::size_t n = points.size();
    // Starting from a copy carries the two end points over, as the loop visits inner points only.
    Points out(points);
    const double r = radius;
    for (std::size_t c = 1; c + 1 < n; ++c) {
      const V& centre = points[c];
      double sum[3] = {0, 0, 0}, total = 0, s = 0;
      const auto add = [&](const V& p, double w) {
        sum[0] += p.x * w, sum[1] += p.y * w, sum[2] += p.z * w, total += w;
      };
      // The backward walk starts at the centre itself with s = 0 and weight 1, so total is never
      // zero. s adds up each neighbour's distance from the centre, not the gaps between
      // neighbours: at distances 1 and 2 it is 1, then 3. The break at index 1 keeps the first
      // point out.
      for (std::size_t k = c; s <= r;) {
        add(points[k], std::cos(s / r * 3.141592653589793 / 2.0));
        if (k == 1)
          break;
        --k;
        s += (points[k] - centre).length();
      }
      // The forward side has its own running sum and begins one past the centre, which would
      // otherwise count twice. It stops before the last point.
      s = 0;
      for (std::size_t k = c + 1; k + 1 < n; ++k) {
        s += (points[k] - centre).length();
        if (s > r)
          break;
        add(points[k], std::cos(s / r * 3.141592653589793 / 2.0));
      }
      out[c] = V(useX ? float(sum[0] / total) : centre.x, useY ? float(sum[1] / total) : centre.y,
                 useZ ? float(sum[2] / total) : centre.z);
    }
    return out;
  };
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  Points line;
  // Points are 0.05 apart in x with noise of 0.3, so neighbours often lie out of order and window
  // sizes vary along the line.
  for (int i = 0; i < 3000; ++i)
    line.emplace_back(0.05f * i + noise(random), 2.0f * std::sin(0.01f * i) + noise(random),
                      40.0f + noise(random));
  const struct {
    float radius;
    bool x, y, z;
  } cases[] = {{0.5f, false, false, true}, {1.0f, false, false, true}, {5.0f, true, true, true},
               {20.0f, true, false, true}};
  for (const auto& c : cases) {
    Points out;
    SHPSimplify::smooth(line, out, c.radius, 2.0f, c.x, c.y, c.z);
    const Points expected = reference(line, c.radius, c.x, c.y, c.z);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      for (int axis = 0; axis < 3; ++axis) {
        const float a = out[i][axis], b = expected[i][axis];
        // The allowed gap is one float step from b. Near 40, the height of this line, that is
        // about 0.000004.
        ASSERT_LE(std::fabs(a - b), std::fabs(std::nextafter(b, 2.0f * b + 1.0f) - b))
            << c.radius << " " << i << " " << axis;
      }
  }
}
