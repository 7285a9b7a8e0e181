// Coordinate sources: the input kinds, coalesced recomputation, chains and
// their switch, terrain heights for flat lines (never the height field's
// marker values), and resampling.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/GeoCoordinateSource.h"
#include "bridge/geo/SamplingGeoCoordinateSource.h"
#include "bridge/geo/TrackLine.h"
#include "bridge/geo/tests/GeoTestSupport.h"
#include "engine/geodata/geo/Datum.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/FakeGeoProcessing.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>

using bridgetest::FakeGeoProcessing;
using bridgetest::processEvents;
using qmlbridge::GeoCoordinate;
using qmlbridge::GeoCoordinateSource;
using qmlbridge::SamplingGeoCoordinateSource;

namespace {

using geotest::object;

// A track reduced to its line. It is a QObject so that it can be handed over as an input, and a
// TrackLine so that the source can read its points, given as latitude, longitude and height.
class FakeTrack : public QObject, public qmlbridge::TrackLine {
public:
  std::vector<std::array<float, 3>> line;
  // Adds behind what is already in entries and leaves that untouched.
  void appendLineEntries(std::vector<std::array<float, 3>>& entries) const override {
    entries.insert(entries.end(), line.begin(), line.end());
  }
};

// The straight distance in metres on the default datum. Entries hold float degrees, which near
// latitude 47 are about 0.4 m apart, so callers allow 1 m of difference.
double cartesianDistance(const GeoCoordinateSource::Entry& a, const GeoCoordinateSource::Entry& b) {
  const trDatum& d = trDatum::defaultDatum();
  const Vector3<double> p = d.toCartesian(GeodCoordT<double>(a.lat, a.lon), double(a.height));
  const Vector3<double> q = d.toCartesian(GeodCoordT<double>(b.lat, b.lon), double(b.height));
  const Vector3<double> v = p - q;
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

TEST(GeoCoordinateSource, ListsOnlyTheCoordinatesOfAMixedList) {
  GeoCoordinate a, b;
  a.setLatLonHeight(47.25, 11.5, 1800.0);
  b.setLatLonHeight(47.5, 11.75, 900.0);
  QObject other;
  // The plain QObject and the number 3 are passed over without ending the list, and the order of
  // the rest is kept. Built with its input, a source is filled at once, unlike after setInput().
  GeoCoordinateSource source(QVariantList{object(&a), object(&other), QVariant(3), object(&b)}, nullptr);
  ASSERT_EQ(source.count(), 2);
  EXPECT_EQ(source.getEntries()[0].lat, 47.25f);
  EXPECT_EQ(source.getEntries()[0].lon, 11.5f);
  EXPECT_EQ(source.getEntries()[0].height, 1800.0f);
  EXPECT_EQ(source.getEntries()[1].lat, 47.5f);

  GeoCoordinateSource single(object(&b), nullptr);
  EXPECT_EQ(single.count(), 1);
  GeoCoordinateSource nothing(object(&other), nullptr);
  EXPECT_EQ(nothing.count(), 0);
}

TEST(GeoCoordinateSource, RecomputesOncePerPassAfterWatchedChanges) {
  GeoCoordinate a, b;
  GeoCoordinateSource source;
  QSignalSpy changed(&source, &GeoCoordinateSource::changed);
  QSignalSpy input(&source, &GeoCoordinateSource::inputChanged);
  source.setInput(QVariantList{object(&a), object(&b)});
  EXPECT_EQ(input.count(), 1);
  EXPECT_EQ(source.count(), 0) << "nothing before the event loop runs";
  processEvents();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(source.count(), 2);

  a.setLatLon(46.0, 10.0);
  a.setLatLon(46.5, 10.5);
  processEvents();
  // The second pass would bring out a recomputation that had been queued twice.
  processEvents();
  EXPECT_EQ(changed.count(), 2) << "two changes in one pass: one recomputation";
  EXPECT_EQ(source.getEntries()[0].lat, 46.5f);

  source.setInput(QVariantList{object(&a), object(&b)});
  EXPECT_EQ(input.count(), 1) << "an equal input changes nothing";

  // Replacing the list must also drop the connections to its members: a is no longer part of the
  // input, so moving it may not cause an update.
  source.setInput(object(&b));
  processEvents();
  changed.clear();
  a.setLatLon(45.0, 9.0);
  processEvents();
  EXPECT_EQ(changed.count(), 0) << "the old input is no longer watched";
}

TEST(GeoCoordinateSource, AnInputThatBecomesEmptyClearsTheListOnce) {
  GeoCoordinate a;
  GeoCoordinateSource source(object(&a), nullptr);
  ASSERT_EQ(source.count(), 1);
  QSignalSpy changed(&source, &GeoCoordinateSource::changed);
  source.setInput(QVariantList{});
  processEvents();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(source.count(), 0);
  // An update that goes from empty to empty sends nothing, so a chain of sources without data does
  // not keep waking itself.
  source.updateNow();
  EXPECT_EQ(changed.count(), 1) << "an empty list stays quiet";
}

TEST(GeoCoordinateSource, AChainFollowsItsFirstSourceAndItsSwitch) {
  GeoCoordinate a, b;
  GeoCoordinateSource first(QVariantList{object(&a), object(&b)}, nullptr);
  GeoCoordinateSource second(object(&first), nullptr);
  EXPECT_EQ(second.count(), 2);

  QSignalSpy changed(&second, &GeoCoordinateSource::changed);
  b.setLatLon(45.5, 8.5);
  // The change travels in steps: the first source recomputes in a queued call, and its changed
  // signal then queues the second. The two passes leave room for both.
  processEvents();
  processEvents();
  EXPECT_EQ(changed.count(), 1) << "the first source's change reaches the second";
  EXPECT_EQ(second.getEntries()[1].lat, 45.5f);

  QSignalSpy enabled(&first, &GeoCoordinateSource::enabledChanged);
  first.setEnabled(false);
  first.setEnabled(false);
  EXPECT_EQ(enabled.count(), 1);
  // The second source was not switched off itself; it reads the switch of the source it takes its
  // input from.
  EXPECT_FALSE(second.enabled()) << "effective value down the chain";
  changed.clear();
  // Switched off, the source empties its list and reports it once. The next update finds nothing
  // to change.
  second.updateNow();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(second.count(), 0);
  second.updateNow();
  EXPECT_EQ(changed.count(), 1);

  first.setEnabled(true);
  // The order matters: the second source copies the first one's list, so the first has to be
  // filled again before it.
  first.updateNow();
  second.updateNow();
  EXPECT_EQ(second.count(), 2);
}

TEST(GeoCoordinateSource, ASourceLoopingBackToItselfEnds) {
  GeoCoordinateSource a, b;
  a.setInput(object(&b));
  b.setInput(object(&a));
  // Each source asks its input for the switch, which here leads round in a circle. The query has
  // to stop by itself, and it then answers true.
  EXPECT_TRUE(a.enabled());
  // The shortest loop, a source that is its own input. Updating it must end as well and finds no
  // coordinates.
  a.setInput(object(&a));
  a.updateNow();
  processEvents();
  EXPECT_EQ(a.count(), 0);
}

TEST(GeoCoordinateSource, ReadsATracksLine) {
  FakeTrack track;
  track.line = {{{47.1f, 11.1f, 1000.0f}}, {{47.2f, 11.2f, 1100.0f}}, {{47.3f, 11.3f, 1200.0f}}};
  GeoCoordinateSource source(object(&track), nullptr);
  ASSERT_EQ(source.count(), 3);
  EXPECT_EQ(source.getEntries()[2].lat, 47.3f);
  EXPECT_EQ(source.getEntries()[2].lon, 11.3f);
  EXPECT_EQ(source.getEntries()[2].height, 1200.0f);
}

TEST(GeoCoordinateSource, FlatLinesTakeTerrainHeightsButNeverMarkerValues) {
  geotest::EngineViewer world;
  // Terrain only north of 47.0; west of 11.0 it has no data.
  auto field = std::make_shared<FakeGeoProcessing>([](float lat, float lon) {
    // Latitude is tested first, so the three points below meet one case each: 47.5, 11.5 has
    // terrain, 46.5 is out of bounds, and 47.5, 10.5 has no data.
    if (lat < 47.0f)
      return FakeGeoProcessing::OutOfBounds;
    if (lon < 11.0f)
      return FakeGeoProcessing::NoData;
    return 2000.0f + (lat - 47.0f) * 1000.0f;
  });
  world.provide<GeoProcessingAPI>("GeoProcessingAPI", field);
  ASSERT_TRUE(world.attach());

  GeoCoordinate onField, offField, noData;
  onField.setLatLon(47.5, 11.5);
  offField.setLatLon(46.5, 11.5);
  noData.setLatLon(47.5, 10.5);
  GeoCoordinateSource source;
  source.setViewer(&world.viewer);
  source.setInput(QVariantList{object(&onField), object(&offField), object(&noData)});
  source.updateNow();
  ASSERT_EQ(source.count(), 3);
  // 2000 + (47.5 - 47.0) x 1000 = 2500. The terrain is asked only because all three heights are 0.
  EXPECT_FLOAT_EQ(source.getEntries()[0].height, 2500.0f);
  EXPECT_EQ(source.getEntries()[1].height, 0.0f) << "not the out-of-bounds marker";
  EXPECT_EQ(source.getEntries()[2].height, 0.0f) << "not the no-data marker";

  offField.setHeight(12.0);
  source.updateNow();
  // The first entry falls back from 2500 to 0, which shows that the terrain height went into the
  // entry and not into the coordinate.
  EXPECT_EQ(source.getEntries()[0].height, 0.0f) << "one height given: all stay as given";
  EXPECT_EQ(source.getEntries()[1].height, 12.0f);

  world.viewer.resetDataset();
  // The line has to be flat again, or the missing heights would be due to the 12 m and not to the
  // engine being gone.
  offField.setHeight(0.0);
  source.updateNow();
  EXPECT_EQ(source.getEntries()[0].height, 0.0f) << "no engine, no terrain";
}

TEST(SamplingGeoCoordinateSource, ResamplesByStepAndByCount) {
  geotest::EngineViewer world;
  world.provide<GeoProcessingAPI>("GeoProcessingAPI", std::make_shared<FakeGeoProcessing>());
  ASSERT_TRUE(world.attach());

  GeoCoordinate a, b;
  a.setLatLon(47.0, 11.0);
  b.setLatLon(47.0 + 12.0 / 111319.49, 11.0); // 12 m north on the default sphere
  SamplingGeoCoordinateSource source;
  source.setInput(QVariantList{object(&a), object(&b)});
  source.setSampleStep(5.0f);
  source.setSampleMaxCount(1000);
  source.setApplyHeightField(false);
  source.updateNow();
  EXPECT_EQ(source.count(), 2) << "without a viewer the line passes unchanged";

  QSignalSpy viewerChanged(&source, &GeoCoordinateSource::viewerChanged);
  // Resampling has a viewer of its own, apart from the one the base class uses for flat lines,
  // though both report through viewerChanged.
  source.setSamplingViewer(&world.viewer);
  EXPECT_EQ(viewerChanged.count(), 1);
  EXPECT_EQ(source.viewer(), nullptr) << "the base's viewer is a different one";
  processEvents();
  // 12 / 5 is rounded up to 3 pieces of 4 m, and 3 pieces have 4 ends.
  ASSERT_EQ(source.count(), 4) << "12 m in pieces of at most 5 m: 3 pieces";
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(cartesianDistance(source.getEntries()[i], source.getEntries()[i + 1]), 4.0, 1.0);

  // 20000 m in steps of 5 m would need 4000 pieces. The limit of 1000 makes them 20 m long
  // instead, and the range below leaves room for one more entry.
  b.setLatLon(47.0 + 20000.0 / 111319.49, 11.0);
  processEvents();
  const int count = source.count();
  EXPECT_GE(count, 1001);
  EXPECT_LE(count, 1002) << "the count limit wins";
  EXPECT_NEAR(cartesianDistance(source.getEntries()[500], source.getEntries()[501]), 20.0, 1.0);
}

TEST(SamplingGeoCoordinateSource, LaysSamplesOnTheTerrainWhereThereIsTerrain) {
  geotest::EngineViewer world;
  // The line runs about 111 m north, and the terrain ends halfway at 47.0005, so the samples fall
  // on both sides of the edge.
  world.provide<GeoProcessingAPI>("GeoProcessingAPI", std::make_shared<FakeGeoProcessing>([](float lat, float) {
                                    return lat < 47.0005f ? 1500.0f : FakeGeoProcessing::OutOfBounds;
                                  }));
  ASSERT_TRUE(world.attach());
  GeoCoordinate a, b;
  a.setLatLonHeight(47.0, 11.0, 300.0);
  b.setLatLonHeight(47.001, 11.0, 300.0);
  SamplingGeoCoordinateSource source;
  source.setSamplingViewer(&world.viewer);
  source.setSampleStep(10.0f);
  // Created after the first call, so it shows that setting an equal step sends nothing.
  QSignalSpy step(&source, &SamplingGeoCoordinateSource::sampleStepChanged);
  source.setSampleStep(10.0f);
  EXPECT_EQ(step.count(), 0);
  source.setInput(QVariantList{object(&a), object(&b)});
  processEvents();
  ASSERT_GT(source.count(), 10);
  EXPECT_EQ(source.getEntries().front().height, 1500.0f);
  EXPECT_NEAR(source.getEntries().back().height, 300.0f, 2.0f) << "off the field the line's own height stays";
  // Each sample has either the terrain's height or the line's own. A marker value, or a mix of the
  // two at the edge, would fail here.
  for (const auto& e : source.getEntries())
    EXPECT_TRUE(e.height == 1500.0f || std::abs(e.height - 300.0f) < 2.0f) << e.height;

  // The terrain is used only while this is on; without it the same samples keep the 300 m of the
  // input.
  source.setApplyHeightField(false);
  processEvents();
  EXPECT_NEAR(source.getEntries().front().height, 300.0f, 2.0f);
}

TEST(GeoCoordinateSource, WorksFromQml) {
  geotest::registerGeoTypesOnce();
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(engine, R"(
    QtObject {
      property GeoCoordinate a: GeoCoordinate {}
      property GeoCoordinate b: GeoCoordinate {}
      property GeoCoordinateSource first: GeoCoordinateSource { input: [a, b] }
      property SamplingGeoCoordinateSource second: SamplingGeoCoordinateSource { input: first; sampleStep: 3 }
      property int count: second.count
    })");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  // The updates are queued along the chain, so the count is awaited and not read at once. No
  // viewer is set, so the sample step has no effect and the two coordinates pass through as they
  // are.
  BRIDGE_TRY_EQ(made.object->property("count").toInt(), 2);
}
