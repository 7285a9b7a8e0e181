// A route's profile: its steps' lines joined in travel order (which way
// each is drawn, where it starts), each line sampled as the chart's point
// sampler samples a line, the rows bounded however many steps the route
// has, read a batch per pass, and lines that go.

#include "bridge/geo/TrackLine.h"
#include "bridge/tools/HeightProfile.h"
#include "bridge/tools/PointSampler.h"
#include "bridge/tools/RouteProfile.h"
#include "tests/support/bridge/EventLoop.h"

#include <QPointF>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using qmlbridge::ProfileRow;
using qmlbridge::RoutePoint;
using qmlbridge::RouteProfile;
using qmlbridge::RouteProfileJoin;

namespace {

// A track of the test: its line.
class StepTrack : public QObject, public qmlbridge::TrackLine {
public:
  std::vector<std::array<float, 3>> line;
  mutable int reads = 0;
  void appendLineEntries(std::vector<std::array<float, 3>>& entries) const override {
    ++reads;
    entries.insert(entries.end(), line.begin(), line.end());
  }
};

// Along the equator from 10° east, `count` points 0.001° (about 111 m)
// apart, the heights from `from` to `to` in even steps.
std::unique_ptr<StepTrack> stepTrack(int count, float from, float to) {
  auto made = std::make_unique<StepTrack>();
  for (int i = 0; i < count; ++i)
    made->line.push_back({0.0f, 10.0f + 0.001f * float(i), from + (to - from) * float(i) / float(count - 1)});
  return made;
}

std::vector<ProfileRow> lineRows(std::vector<std::pair<float, float>> lengthsAndHeights) {
  std::vector<ProfileRow> made;
  for (const auto& [length, height] : lengthsAndHeights)
    made.push_back({length, 0, height});
  return made;
}

struct JoinLine {
  std::vector<ProfileRow> rows;
  bool lift;
};

struct JoinCase {
  const char* name;
  std::vector<JoinLine> lines;
  std::vector<RoutePoint> expected;
};

std::string describeRows(const std::vector<RoutePoint>& points) {
  std::string text;
  for (const RoutePoint& p : points)
    text += "(" + std::to_string(p.length) + ", " + std::to_string(p.height) + ") ";
  return text;
}

} // namespace

TEST(RouteProfileJoin, DrawsEachLineTheWayItsStepGoes) {
  const std::vector<JoinCase> cases{
      {"a lift drawn as given runs up", {{lineRows({{0, 100}, {400, 300}}), true}}, {{0, 100}, {400, 300}}},
      {"a lift drawn down is turned", {{lineRows({{0, 300}, {100, 250}, {400, 100}}), true}},
       {{0, 100}, {300, 250}, {400, 300}}},
      {"a slope drawn up is turned", {{lineRows({{0, 100}, {400, 300}}), false}}, {{0, 300}, {400, 100}}},
      {"a flat first line runs as given", {{lineRows({{0, 200}, {50, 200}}), false}}, {{0, 200}, {50, 200}}},
      // The lift ends at 300; the slope starts nearer to it as given.
      {"a further line starts where the last ended",
       {{lineRows({{0, 100}, {400, 300}}), true}, {lineRows({{0, 290}, {200, 120}}), false}},
       {{0, 100}, {400, 300}, {400, 290}, {600, 120}}},
      // Its end is nearer: it is drawn from its end, whatever its kind.
      {"a further line whose end is nearer is turned",
       {{lineRows({{0, 100}, {400, 300}}), true}, {lineRows({{0, 120}, {50, 200}, {200, 310}}), true}},
       {{0, 100}, {400, 300}, {400, 310}, {550, 200}, {600, 120}}},
      // A line of one row adds nothing, and the next line is the first
      // drawn: it runs down, being a slope.
      {"a line of one row adds nothing",
       {{lineRows({{0, 500}}), true}, {lineRows({{0, 100}, {100, 200}}), false}},
       {{0, 200}, {100, 100}}},
      // Lengths are measured from each line's first row.
      {"lengths run on from line to line",
       {{lineRows({{10, 100}, {20, 200}}), true}, {lineRows({{5, 200}, {35, 260}}), true}},
       {{0, 100}, {10, 200}, {10, 200}, {40, 260}}},
  };
  for (const JoinCase& c : cases) {
    RouteProfileJoin join(80);
    for (const JoinLine& line : c.lines)
      join.add(line.rows, line.lift);
    const std::vector<RoutePoint> joined = join.finish(RouteProfile::defaultMaxRows);
    ASSERT_EQ(joined.size(), c.expected.size()) << c.name << ": " << describeRows(joined);
    for (std::size_t i = 0; i < joined.size(); ++i) {
      EXPECT_DOUBLE_EQ(joined[i].length, c.expected[i].length) << c.name << " row " << i << ": " << describeRows(joined);
      EXPECT_DOUBLE_EQ(joined[i].height, c.expected[i].height) << c.name << " row " << i << ": " << describeRows(joined);
    }
  }
}

TEST(RouteProfileJoin, ManyRowsBecomeAnEvenSpreadOverTheRoute) {
  RouteProfileJoin join(80);
  // 2,000 slopes of 100 m, each from 200 m down to 100 m, then up again:
  // a saw of 200,000 m whose teeth the spread still follows.
  for (int i = 0; i < 2000; ++i)
    join.add(lineRows({{0, 200}, {50, 150}, {100, 100}}), false);
  EXPECT_EQ(join.size(), 6000u);
  const std::vector<RoutePoint> spread = join.finish(1001);
  ASSERT_EQ(spread.size(), 1001u);
  EXPECT_DOUBLE_EQ(spread.front().length, 0);
  EXPECT_DOUBLE_EQ(spread.back().length, 200000);
  for (std::size_t i = 0; i < spread.size(); ++i) {
    EXPECT_DOUBLE_EQ(spread[i].length, 200.0 * double(i)) << i;
    // Every 200 m the saw is back at the height a line's first row has;
    // odd lines are drawn up, even ones down.
    EXPECT_GE(spread[i].height, 100);
    EXPECT_LE(spread[i].height, 200);
  }
  EXPECT_DOUBLE_EQ(spread[0].height, 200);
  EXPECT_DOUBLE_EQ(spread[1].height, 200);
  EXPECT_DOUBLE_EQ(spread[1000].height, 200);
  // A bound above the rows keeps them.
  RouteProfileJoin few(80);
  few.add(lineRows({{0, 200}, {100, 100}}), false);
  EXPECT_EQ(few.finish(1001).size(), 2u);
}

class RouteProfileTest : public ::testing::Test {
protected:
  static QVariantList listOf(const std::vector<QObject*>& objects) {
    QVariantList list;
    for (QObject* object : objects)
      list.append(QVariant::fromValue(object));
    return list;
  }
  // A few passes at least, so that a change made just before has started.
  bool built() {
    m_settled = 0;
    return bridgetest::processEventsUntil([&] { return !profile.building() && ++m_settled > 3; });
  }

  RouteProfile profile;
  int m_settled = 0;
};

// A line of more rows than a step gets is sampled as the chart's sampler
// samples the line's own profile: the same points.
TEST_F(RouteProfileTest, ALineIsSampledAsTheChartSamplesItsProfile) {
  const auto line = stepTrack(300, 1000, 1600);
  {
    qmlbridge::HeightProfile own;
    own.setInput(QVariant::fromValue<QObject*>(line.get()));
    own.componentComplete();
    qmlbridge::PointSampler sampler;
    sampler.setModel(QVariant::fromValue<QObject*>(&own));
    sampler.setMaxPoints(80);
    sampler.setXProperty("length");
    sampler.setYProperty("height");
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return sampler.points().size() == 80; }));

    profile.setLines(listOf({line.get()}));
    profile.setLifts({true});
    ASSERT_TRUE(built());
    ASSERT_EQ(profile.count(), 80);
    const QVariantList points = sampler.points();
    for (int i = 0; i < 80; ++i) {
      const QPointF p = points[i].toPointF();
      EXPECT_DOUBLE_EQ(profile.data(profile.index(i), RouteProfile::LengthRole).toDouble(), p.x()) << i;
      EXPECT_DOUBLE_EQ(profile.data(profile.index(i), RouteProfile::HeightRole).toDouble(), p.y()) << i;
    }
  }
  EXPECT_EQ(profile.roleNames().value(RouteProfile::LengthRole), "length");
  EXPECT_EQ(profile.roleNames().value(RouteProfile::HeightRole), "height");
  EXPECT_FALSE(profile.data(profile.index(80), RouteProfile::LengthRole).isValid());
}

// A route of 20,000 steps over two lines: its rows stay within the bound,
// each line is read once, the lines are read over several passes (the rows
// change once, at the end), and the profile spans the whole route.
TEST_F(RouteProfileTest, ARouteOfManyStepsKeepsItsRowsBoundedAndIsReadInPasses) {
  const auto up = stepTrack(12, 1000, 1400);
  const auto down = stepTrack(40, 1400, 1000);
  QVariantList lines, lifts;
  for (int i = 0; i < 20000; ++i) {
    lines.append(QVariant::fromValue<QObject*>(i % 2 ? down.get() : up.get()));
    lifts.append(i % 2 == 0);
  }
  QSignalSpy resets(&profile, &QAbstractItemModel::modelReset);
  QSignalSpy counts(&profile, &RouteProfile::countChanged);
  // A pass reads lines for a millisecond: 20,000 take more than two.
  profile.setPassMilliseconds(1);
  profile.setLines(lines);
  profile.setLifts(lifts);
  bridgetest::processEvents();
  bridgetest::processEvents();
  EXPECT_TRUE(profile.building());
  EXPECT_EQ(profile.count(), 0);
  ASSERT_TRUE(built());
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(counts.count(), 1);
  // Each line once, however many steps share it.
  EXPECT_EQ(up->reads, 1);
  EXPECT_EQ(down->reads, 1);
  ASSERT_EQ(profile.count(), RouteProfile::defaultMaxRows);
  const std::vector<RoutePoint>& rows = profile.rows();
  EXPECT_DOUBLE_EQ(rows.front().length, 0);
  // 10,000 lines of 11 pieces and as many of 39, each about 111 m.
  EXPECT_NEAR(rows.back().length, 10000 * 50 * 111.3, 10000 * 50 * 111.3 * 0.01);
  for (std::size_t i = 1; i < rows.size(); ++i)
    ASSERT_GT(rows[i].length, rows[i - 1].length) << i;
  const auto [low, high] = std::minmax_element(rows.begin(), rows.end(), [](const RoutePoint& a, const RoutePoint& b) {
    return a.height < b.height;
  });
  EXPECT_NEAR(low->height, 1000, 1);
  EXPECT_NEAR(high->height, 1400, 1);

  // Fewer steps: the rows shrink with them, in one reset.
  profile.setLines(listOf({up.get(), down.get()}));
  ASSERT_TRUE(built());
  EXPECT_EQ(profile.count(), 12 + 40);
  EXPECT_EQ(resets.count(), 2);
}

// A step's line that goes is left out; a missing or null line adds nothing
// and a missing lift entry is a slope.
TEST_F(RouteProfileTest, ALineThatGoesIsLeftOut) {
  auto up = stepTrack(5, 1000, 1400);
  const auto down = stepTrack(3, 1400, 1000);
  profile.setLines(listOf({up.get(), nullptr, down.get()}));
  profile.setLifts({true});
  ASSERT_TRUE(built());
  EXPECT_EQ(profile.count(), 8);
  EXPECT_EQ(profile.lines().size(), 3);

  QSignalSpy resets(&profile, &QAbstractItemModel::modelReset);
  up.reset();
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return resets.count() == 1; }));
  ASSERT_TRUE(built());
  ASSERT_EQ(profile.count(), 3);
  EXPECT_EQ(profile.lines()[0].value<QObject*>(), nullptr);
  // Now the first drawn, the slope runs down as given.
  EXPECT_NEAR(profile.rows().front().height, 1400, 1e-3);
  EXPECT_NEAR(profile.rows().back().height, 1000, 1e-3);
}
