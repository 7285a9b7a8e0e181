// The height profile as QML uses it: nothing before the component is
// complete, rows and roles, filtered statistics and their strings, the rows'
// range for a chart's axis, one rebuild per pass, coordinates at a length.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/TrackLine.h"
#include "bridge/tools/HeightProfile.h"
#include "bridge/tools/PointSampler.h"
#include "bridge/tools/tests/ToolsTestSupport.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using qmlbridge::GeoCoordinate;
using qmlbridge::HeightProfile;

namespace {

QVariant listOf(const std::vector<GeoCoordinate*>& coordinates) {
  QVariantList list;
  for (GeoCoordinate* c : coordinates)
    list.append(QVariant::fromValue<QObject*>(c));
  return list;
}

// A track of the test: its line.
class LineTrack : public QObject, public qmlbridge::TrackLine {
public:
  std::vector<std::array<float, 3>> line;
  void appendLineEntries(std::vector<std::array<float, 3>>& entries) const override {
    entries.insert(entries.end(), line.begin(), line.end());
  }
};

class Profile : public ::testing::Test {
protected:
  Profile() {
    a.setLatLonHeight(0, 10.00, 100);
    b.setLatLonHeight(0, 10.01, 400);
    c.setLatLonHeight(0, 10.02, 250);
  }
  void settle() {
    for (int i = 0; i < 3; ++i)
      bridgetest::processEvents();
  }
  float role(int row, int role) const {
    return profile.data(profile.index(row), role).value<float>();
  }

  GeoCoordinate a, b, c;
  HeightProfile profile;
};

} // namespace

TEST_F(Profile, BuildsNothingBeforeTheComponentIsComplete) {
  profile.setInput(listOf({&a, &b, &c}));
  settle();
  EXPECT_EQ(profile.rowCount(), 0);
  QSignalSpy statistics(&profile, &HeightProfile::statisticsChanged);
  QSignalSpy inserted(&profile, &QAbstractItemModel::rowsInserted);
  profile.componentComplete();
  settle();
  ASSERT_EQ(profile.rowCount(), 3);
  EXPECT_EQ(statistics.count(), 2); // emptied, then built
  EXPECT_EQ(inserted.count(), 1);

  EXPECT_EQ(role(0, HeightProfile::LengthRole), 0);
  EXPECT_NEAR(role(2, HeightProfile::LengthRole), 2226.4, 1.0);
  EXPECT_EQ(role(1, HeightProfile::HeightRole), 400);
  // The wall clock while the rows were built: 0 unless a second passed.
  EXPECT_LE(role(1, HeightProfile::TimeRole), 1.0f);
  EXPECT_EQ(profile.roleNames().value(257), "length");
  EXPECT_EQ(profile.roleNames().value(259), "height");
  EXPECT_FALSE(profile.data(profile.index(3), HeightProfile::LengthRole).isValid());
  EXPECT_FALSE(profile.data(profile.index(0), Qt::DisplayRole).isValid());
  EXPECT_FALSE(profile.data(QModelIndex(), HeightProfile::LengthRole).isValid());
  EXPECT_EQ(profile.data(profile.index(0), HeightProfile::LengthRole).userType(), QMetaType::Float);

  EXPECT_NEAR(profile.length(), 2226.4, 1.0);
  EXPECT_EQ(profile.elevationMin(), 100);
  EXPECT_LE(profile.duration(), 1.0f);
  ASSERT_EQ(profile.strings().size(), 12);
  EXPECT_EQ(profile.strings()[0], "Length:");
  EXPECT_EQ(profile.strings()[1], QString("%1").arg(double(profile.length()), 0, 'g', -1));
  EXPECT_EQ(profile.strings()[8], "Elevation (minimal):");
  EXPECT_EQ(profile.strings()[9], "100");
}

TEST_F(Profile, ChangesInOnePassRebuildOnceAndSwitchingOffEmptiesIt) {
  profile.componentComplete();
  profile.setInput(listOf({&a, &b, &c}));
  settle();
  QSignalSpy resets(&profile, &QAbstractItemModel::modelReset);
  a.setLatLonHeight(0, 10.0, 150);
  b.setLatLonHeight(0, 10.01, 450);
  profile.setFilterWindow(100);
  settle();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(role(0, HeightProfile::HeightRole), 150);

  QSignalSpy windows(&profile, &HeightProfile::filterWindowChanged);
  profile.setFilterWindow(std::nan(""));
  profile.setFilterWindow(std::nan(""));
  EXPECT_EQ(windows.count(), 2);

  profile.setEnabled(false);
  settle();
  EXPECT_EQ(profile.rowCount(), 0);
  EXPECT_EQ(profile.length(), 0);
  EXPECT_TRUE(profile.strings().isEmpty());
  profile.setEnabled(true);
  profile.setInput(QVariant());
  settle();
  EXPECT_EQ(profile.rowCount(), 0);

  // The viewer alone builds nothing anew.
  profile.setInput(listOf({&a, &b}));
  settle();
  resets.clear();
  QObject somebody;
  profile.setViewer(&somebody);
  settle();
  EXPECT_EQ(resets.count(), 0);
}

TEST_F(Profile, SmoothsOverTheWindow) {
  // A spike between two rows 1.1 km away: within a window of 4 km the spike
  // takes the mean of its neighbours (its own weight is 0); each end sees
  // only the spike (the other end lies 2.2 km away) and takes its height.
  profile.componentComplete();
  profile.setInput(listOf({&a, &b, &c}));
  profile.setFilterWindow(4000);
  settle();
  ASSERT_EQ(profile.rowCount(), 3);
  EXPECT_NEAR(role(1, HeightProfile::HeightRole), 175, 0.1);
  EXPECT_EQ(role(0, HeightProfile::HeightRole), 400);
  EXPECT_EQ(role(2, HeightProfile::HeightRole), 400);
}

TEST_F(Profile, GivesTheCoordinateAtALength) {
  EXPECT_EQ(profile.coordinateAtLength(10), nullptr);
  profile.componentComplete();
  profile.setInput(listOf({&a, &b, &c}));
  settle();
  const float half = role(1, HeightProfile::LengthRole) / 2;
  std::unique_ptr<GeoCoordinate> at(profile.coordinateAtLength(half));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->parent(), nullptr);
  EXPECT_EQ(QQmlEngine::objectOwnership(at.get()), QQmlEngine::JavaScriptOwnership);
  EXPECT_NEAR(at->lon(), 10.005, 1e-5);
  EXPECT_NEAR(at->height(), 250, 0.1);
  // At or beyond the end: the last coordinate.
  at.reset(profile.coordinateAtLength(1e6));
  EXPECT_NEAR(at->lon(), 10.02, 1e-5);
  // Before the first row the first piece is extended.
  at.reset(profile.coordinateAtLength(-half));
  EXPECT_NEAR(at->lon(), 9.995, 1e-5);
}

// Seven heights of 100 m, then 200 m: the statistics' filter keeps the
// elevation and its maximum at 100 m, while the rows keep 200 m.
TEST_F(Profile, FiguresAreFilteredAndTheRowsKeepTheirHeights) {
  LineTrack track;
  for (int i = 0; i < 8; ++i)
    track.line.push_back({0, 10.0f + 0.001f * i, i < 7 ? 100.0f : 200.0f});
  profile.componentComplete();
  profile.setInput(QVariant::fromValue<QObject*>(&track));
  settle();
  ASSERT_EQ(profile.rowCount(), 8);
  EXPECT_FLOAT_EQ(profile.elevation(), 100);
  EXPECT_FLOAT_EQ(profile.elevationMax(), 100);
  EXPECT_FLOAT_EQ(profile.elevationUp(), 0);
  ASSERT_EQ(profile.strings().size(), 12);
  EXPECT_EQ(profile.strings()[11], "100");
  EXPECT_EQ(role(7, HeightProfile::HeightRole), 200);
}

TEST_F(Profile, LetsGoOfAnInputThatIsDestroyed) {
  profile.componentComplete();
  struct Case {
    const char* name;
    bool list;
  } cases[] = {{"a track", false}, {"one coordinate of a list", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto track = std::make_unique<LineTrack>();
    track->line = {{0, 10.00f, 500}, {0, 10.01f, 520}};
    auto first = std::make_unique<GeoCoordinate>();
    first->setLatLonHeight(0, 10.00, 500);
    profile.setInput(c.list ? listOf({first.get(), &b}) : QVariant::fromValue<QObject*>(track.get()));
    settle();
    ASSERT_EQ(profile.rowCount(), 2);
    QSignalSpy inputs(&profile, &HeightProfile::inputChanged);
    if (c.list)
      first.reset();
    else
      track.reset();
    EXPECT_EQ(inputs.count(), 1);
    EXPECT_FALSE(profile.input().isValid());
    // Whatever asks next reads nothing of the dead object.
    profile.triggerUpdate();
    settle();
    EXPECT_EQ(profile.rowCount(), 0);
    EXPECT_EQ(profile.duration(), 0);
    EXPECT_EQ(profile.coordinateAtLength(10), nullptr);
  }
  // A later input is watched afresh; the old one's end means nothing to it.
  profile.setInput(listOf({&a, &b, &c}));
  settle();
  EXPECT_EQ(profile.rowCount(), 3);
}

TEST(HeightProfileType, BuildsFromQmlCoordinates) {
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(
      engine, "HeightProfile { input: [c1, c2]\n"
              "  property GeoCoordinate c1: GeoCoordinate { Component.onCompleted: setLatLonHeight(47, 11, 900) }\n"
              "  property GeoCoordinate c2: GeoCoordinate { Component.onCompleted: setLatLonHeight(47, 11.01, 1000) }\n"
              "}");
  ASSERT_NE(made.object, nullptr) << made.errors.toStdString();
  auto* profile = qobject_cast<HeightProfile*>(made.object.get());
  ASSERT_TRUE(bridgetest::processEventsUntil([&] { return profile->rowCount() == 2; }));
  EXPECT_EQ(profile->data(profile->index(1), HeightProfile::HeightRole).toFloat(), 1000);
}

// A walk whose file gives its heights: the profile's statistics are
// filtered and lag its top; a point sampler over the rows, as the chart
// draws them, spans the walk's own lowest and highest points and, with
// fewer points than rows, stays inside them.
TEST_F(Profile, AWalksSampledChartSpansItsOwnHeights) {
  const std::vector<float> walk = {3500, 3620, 3580, 3750, 3900, 3880, 4050, 4230, 4200, 4100};
  LineTrack track;
  for (std::size_t i = 0; i < walk.size(); ++i)
    track.line.push_back({37.56f + 0.001f * i, -105.51f + 0.001f * i, walk[i]});
  profile.componentComplete();
  profile.setInput(QVariant::fromValue<QObject*>(&track));
  settle();
  ASSERT_EQ(profile.rowCount(), 10);
  // The last eight heights without the highest.
  const float last = (3580.0f + 3750 + 3900 + 3880 + 4050 + 4200 + 4100) / 7;
  EXPECT_FLOAT_EQ(profile.elevationMin(), 3500);
  EXPECT_NEAR(profile.elevationMax(), last, 0.01);
  EXPECT_NEAR(profile.elevationUp() - profile.elevationDown(), last - 3500, 0.05);
  for (int count : {0, 4, 10, 400}) {
    SCOPED_TRACE(count);
    qmlbridge::PointSampler sampler;
    sampler.setMaxPoints(count);
    sampler.setXProperty("length");
    sampler.setYProperty("height");
    sampler.setModel(QVariant::fromValue<QObject*>(&profile));
    ASSERT_TRUE(bridgetest::processEventsUntil([&] { return !sampler.points().isEmpty(); }));
    EXPECT_EQ(sampler.points().size(), count > 1 && count < 10 ? count : 10);
    EXPECT_FLOAT_EQ(sampler.yMin(), 3500);
    EXPECT_FLOAT_EQ(sampler.yMax(), 4230);
    for (const QVariant& point : sampler.points()) {
      EXPECT_GE(point.toPointF().y(), sampler.yMin());
      EXPECT_LE(point.toPointF().y(), sampler.yMax());
    }
  }
}
