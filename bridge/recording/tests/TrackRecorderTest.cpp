#include "bridge/recording/PositionSample.h"
#include "bridge/recording/RecordingRegistration.h"
#include "bridge/recording/TrackRecorder.h"
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "tests/support/NmeaLog.h"
#include "tests/support/Restore.h"

#include <QDateTime>
#include <QFile>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

using namespace trackbridgetest;
using qmlbridge::PositionSample;
using qmlbridge::Track;
using qmlbridge::TrackRecorder;

namespace {

namespace pt = boost::posix_time;

QGeoPositionInfo position(double lat, double lon, double altitude, double accuracy, const QDateTime& time) {
  QGeoPositionInfo info(std::isnan(altitude) ? QGeoCoordinate(lat, lon) : QGeoCoordinate(lat, lon, altitude), time);
  if (!std::isnan(accuracy))
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
  return info;
}

const QDateTime kStart(QDate(2024, 7, 1), QTime(9, 0), Qt::UTC);

// A source whose positions the test hands out one by one.
class HandSource : public QGeoPositionInfoSource {
public:
  explicit HandSource(QObject* parent) : QGeoPositionInfoSource(parent) {}
  void setUpdateInterval(int) override {}
  QGeoPositionInfo lastKnownPosition(bool) const override { return m_last; }
  PositioningMethods supportedPositioningMethods() const override { return SatellitePositioningMethods; }
  int minimumUpdateInterval() const override { return 0; }
  Error error() const override { return m_error; }
  void startUpdates() override { running = true; }
  void stopUpdates() override { running = false; }
  void requestUpdate(int) override {}
  // Delivered only while updates run, as a real source does.
  void give(const QGeoPositionInfo& info) {
    m_last = info;
    if (running)
      emit positionUpdated(info);
  }
  void fail(Error error) {
    m_error = error;
    emit QGeoPositionInfoSource::error(error);
  }
  bool running = false;

private:
  QGeoPositionInfo m_last;
  Error m_error = NoError;
};

// A navigation service that remembers the user's last position.
class PositionNavigation : public regionstest::RecordingNavigation {
public:
  void setUserPosition(const GeodCoordT<double>& position, double height) override {
    user = position;
    userHeight = height;
  }
  GeodCoordT<double> user{91, 181};
  double userHeight = 0;
};

class TrackRecorderTest : public TrackBridgeTest {
protected:
  void SetUp() override {
    TrackBridgeTest::SetUp();
    static bool registered = false;
    if (!registered) {
      qmlbridge::registerRecordingTypes(QmlRegistration::standard());
      registered = true;
    }
    positions = std::make_shared<PositionNavigation>();
    engine->provide<NavigationAPI>("NavigationAPI", positions);
    TrackRecorder::setSourceFactory([this](QObject* parent) -> QGeoPositionInfoSource* {
      if (noSource)
        return nullptr;
      source = new HandSource(parent);
      return source.data();
    });
    recorder.setViewer(&viewer);
  }
  void TearDown() override { TrackRecorder::setSourceFactory({}); }

  // Hands out `n` positions 2 s apart, climbing north-east, from `first` on.
  void walk(int n, int first = 0, double accuracy = 5.0) {
    for (int i = first; i < first + n; ++i)
      source->give(position(37.56 + 0.0004 * i, -105.50 + 0.0004 * i, 3600 + 5 * i, accuracy, kStart.addSecs(2 * i)));
  }
  std::vector<int> listedIds() const {
    std::vector<int> ids;
    for (Track* track : manager->tracksContainer())
      ids.push_back(track->internalId());
    return ids;
  }

  std::shared_ptr<PositionNavigation> positions;
  QPointer<HandSource> source;
  bool noSource = false;
  TrackRecorder recorder;
};

} // namespace

TEST(PositionSampleTest, APositionBecomesASample) {
  const auto noTerrain = [](float, float, float&) { return false; };
  const auto terrain = [](float, float, float& height) {
    height = 2750.0f;
    return true;
  };
  PositionSample sample;
  // All there.
  ASSERT_TRUE(PositionSample::fromPosition(position(37.5, -105.5, 3800, 4.5, kStart.addMSecs(250)), noTerrain, sample));
  EXPECT_FLOAT_EQ(sample.latitude, 37.5f);
  EXPECT_FLOAT_EQ(sample.longitude, -105.5f);
  EXPECT_FLOAT_EQ(sample.height, 3800.0f);
  EXPECT_FLOAT_EQ(sample.accuracy, 4.5f);
  EXPECT_TRUE(sample.hasAccuracy());
  EXPECT_EQ(sample.time, pt::time_from_string("2024-07-01 09:00:00.250"));

  // No altitude: the terrain's height, else 0; no accuracy: -1.
  ASSERT_TRUE(PositionSample::fromPosition(position(37.5, -105.5, NAN, NAN, kStart), terrain, sample));
  EXPECT_FLOAT_EQ(sample.height, 2750.0f);
  EXPECT_FALSE(sample.hasAccuracy());
  ASSERT_TRUE(PositionSample::fromPosition(position(37.5, -105.5, NAN, 0.0, kStart), noTerrain, sample));
  EXPECT_FLOAT_EQ(sample.height, 0.0f);
  EXPECT_FLOAT_EQ(sample.accuracy, -1.0f);

  // No time stamp: now.
  const pt::ptime before = pt::microsec_clock::universal_time();
  ASSERT_TRUE(PositionSample::fromPosition(position(37.5, -105.5, 3800, 5, QDateTime()), noTerrain, sample));
  EXPECT_GE(sample.time, before);
  EXPECT_LE(sample.time, pt::microsec_clock::universal_time());

  // No coordinate: no sample.
  EXPECT_FALSE(PositionSample::fromPosition(QGeoPositionInfo(), noTerrain, sample));
  EXPECT_FALSE(PositionSample::fromPosition(position(95.0, -105.5, 3800, 5, kStart), noTerrain, sample));
}

TEST_F(TrackRecorderTest, NothingStartsWithoutADatasetOrASource) {
  EXPECT_FALSE(recorder.start());
  EXPECT_FALSE(recorder.recording());
  EXPECT_NE(recorder.message(), QString());
  EXPECT_EQ(recorder.track(), nullptr);

  attach();
  noSource = true;
  const unsigned tracks = service->getNumberOfTracks();
  EXPECT_FALSE(recorder.start());
  EXPECT_EQ(recorder.message(), QString("Keine Positionsquelle gefunden"));
  EXPECT_EQ(service->getNumberOfTracks(), tracks);
  EXPECT_TRUE(manager->tracksContainer().empty());
}

// A recording that gets no position leaves no track behind, listed or
// stored: stopped by hand, ended by the source's error, or by the source's
// silence. Each says why.
TEST_F(TrackRecorderTest, NoPositionsRecordNothing) {
  attach();
  const unsigned tracks = service->getNumberOfTracks();
  const auto nothingLeft = [&] {
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(recorder.track(), nullptr);
    EXPECT_TRUE(manager->tracksContainer().empty());
    EXPECT_EQ(service->getNumberOfTracks(), tracks);
    EXPECT_EQ(storage.open()->getNumberOfTracks(), tracks);
  };

  ASSERT_TRUE(recorder.start());
  EXPECT_EQ(listedIds().size(), 1u);
  recorder.stop();
  nothingLeft();
  EXPECT_EQ(recorder.message(), QString("Keine Position empfangen, nichts aufgezeichnet"));

  ASSERT_TRUE(recorder.start());
  source->fail(QGeoPositionInfoSource::AccessError);
  nothingLeft();
  EXPECT_EQ(recorder.message(), QString("Kein Zugriff auf die Positionsquelle, nichts aufgezeichnet"));

  // A silent source is reported, and the recording waits on (a receiver's
  // cold start takes its time); the first position clears the report.
  TrackRecorder::setNoPositionTimeout(30);
  testsupport::AtScopeEnd defaultTimeout([] { TrackRecorder::setNoPositionTimeout(20000); });
  ASSERT_TRUE(recorder.start());
  BRIDGE_TRY_EQ(recorder.message(), QString("Die Positionsquelle liefert noch keine Position"));
  EXPECT_TRUE(recorder.recording());
  recorder.stop();
  nothingLeft();
  ASSERT_TRUE(recorder.start());
  BRIDGE_TRY_EQ(recorder.message(), QString("Die Positionsquelle liefert noch keine Position"));
  walk(1);
  EXPECT_EQ(recorder.message(), QString());
  recorder.stop();
  ASSERT_TRUE(recorder.track());
  manager->removeTrack(recorder.track());

  // Once positions came, an error only says so and the track is kept.
  ASSERT_TRUE(recorder.start());
  walk(2);
  source->fail(QGeoPositionInfoSource::ClosedError);
  EXPECT_TRUE(recorder.recording());
  EXPECT_EQ(recorder.message(), QString("Die Positionsquelle ist geschlossen"));
  recorder.stop();
  EXPECT_EQ(storage.open()->calculateSampleCount(recorder.track()->internalId()), 2u);
}

// A recording from start to stop: a new listed track of the user's own,
// every position a sample, the user's marker on the last one, and the whole
// track in storage at the end (the manager's own policy stores every fifth
// sample, so the last ones would wait for more).
TEST_F(TrackRecorderTest, ARecordingKeepsEveryPositionAndStoresTheTrackAtTheEnd) {
  attach();
  QSignalSpy recordingSpy(&recorder, &TrackRecorder::recordingChanged);
  ASSERT_TRUE(recorder.start());
  EXPECT_TRUE(recorder.recording());
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->running);
  Track* track = recorder.track();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(listedIds(), std::vector<int>{track->internalId()});
  EXPECT_TRUE(track->name().startsWith("Aufzeichnung ")) << track->name().toStdString();
  EXPECT_EQ(service->getOrigin(track->internalId()), TrackManagerAPI::OriginUserTracking);
  EXPECT_TRUE(track->enabled());
  // The track manager knows it as the track being recorded, drawn in the
  // recording style, until the recording ends.
  EXPECT_EQ(service->recorder().recordingTrackId(), track->internalId());
  EXPECT_EQ(service->getLineStringRenderingSettings(track->internalId()),
            service->getCurrentTrackingLineStringRenderingSettings());

  walk(8);
  EXPECT_EQ(recorder.positionCount(), 8);
  const int id = track->internalId();
  EXPECT_EQ(service->calculateSampleCount(id), 8u);
  EXPECT_EQ(service->getTrack(id)->getTrackSegmentCount(), 1u);
  float lat = 0, lon = 0, height = 0, accuracy = 0;
  pt::ptime time;
  service->calculateLatLonHeight(id, 7, lat, lon, height, accuracy, time);
  EXPECT_NEAR(lat, 37.5628, 1e-5);
  EXPECT_NEAR(height, 3635, 1e-3);
  EXPECT_FLOAT_EQ(accuracy, 5.0f);
  EXPECT_EQ(time, pt::time_from_string("2024-07-01 09:00:14"));
  EXPECT_NEAR(positions->user.lat, 37.5628, 1e-5);
  EXPECT_NEAR(positions->user.lon, -105.4972, 1e-5);
  EXPECT_GT(track->statisticsStrings().size(), 4);

  recorder.stop();
  EXPECT_FALSE(recorder.recording());
  EXPECT_FALSE(source->running);
  EXPECT_EQ(recordingSpy.count(), 2);
  EXPECT_EQ(service->recorder().recordingTrackId(), TrackManagerAPI::InvalidTrackId);
  EXPECT_NE(service->getLineStringRenderingSettings(id), service->getCurrentTrackingLineStringRenderingSettings());
  // Positions after the end are not recorded.
  walk(2, 8);
  EXPECT_EQ(service->calculateSampleCount(id), 8u);

  const auto reopened = storage.open();
  ASSERT_TRUE(reopened->trackExists(id));
  EXPECT_EQ(reopened->calculateSampleCount(id), 8u);
  EXPECT_EQ(reopened->getOrigin(id), TrackManagerAPI::OriginUserTracking);

  // The next recording is a track of its own, its first sample a segment.
  ASSERT_TRUE(recorder.start());
  ASSERT_NE(recorder.track(), track);
  walk(3, 20);
  EXPECT_EQ(service->calculateSampleCount(recorder.track()->internalId()), 3u);
  EXPECT_EQ(listedIds().size(), 2u);
  recorder.stop();
}

// Fixes whose accuracy the source tells pass the manager's filter: one far
// less accurate than those before is held back, as is one without height.
// A source that tells no accuracy has every position recorded.
TEST_F(TrackRecorderTest, TheFilterJudgesFixesWithAnAccuracyOnly) {
  attach();
  ASSERT_TRUE(recorder.start());
  walk(5);
  source->give(position(37.6, -105.4, 3700, 60.0, kStart.addSecs(11)));
  source->give(position(37.5622, -105.4978, 0.0, 5.0, kStart.addSecs(12)));
  const int id = recorder.track()->internalId();
  EXPECT_EQ(recorder.positionCount(), 7);
  EXPECT_EQ(service->calculateSampleCount(id), 5u);
  recorder.stop();

  ASSERT_TRUE(recorder.start());
  walk(6, 0, NAN);
  EXPECT_EQ(service->calculateSampleCount(recorder.track()->internalId()), 6u);
  recorder.stop();
}

TEST_F(TrackRecorderTest, TheRecordingEndsWhenItsTrackOrTheDatasetGoes) {
  attach();
  ASSERT_TRUE(recorder.start());
  walk(3);
  manager->removeTrack(recorder.track());
  bridgetest::processEvents();
  walk(1, 3);
  EXPECT_FALSE(recorder.recording());
  EXPECT_FALSE(source->running);
  EXPECT_NE(recorder.message(), QString());

  ASSERT_TRUE(recorder.start());
  EXPECT_EQ(recorder.message(), QString());
  const int id = recorder.track()->internalId();
  walk(2);
  viewer.resetDataset();
  EXPECT_FALSE(recorder.recording());
  EXPECT_EQ(recorder.message(), QString("Die Karte wurde geschlossen"));
  walk(2, 2);
  // The samples since the manager's last store were stored before the engine
  // went (the manager stores only every fifth sample on its own).
  const auto reopened = storage.open();
  ASSERT_TRUE(reopened->trackExists(id));
  EXPECT_EQ(reopened->calculateSampleCount(id), 2u);
}

// The recorded track leaves as GPX with its samples and reads back as
// the same walk.
TEST_F(TrackRecorderTest, ARecordedTrackExportsAsGpx) {
  attach();
  ASSERT_TRUE(recorder.start());
  walk(6);
  recorder.stop();
  const boost::filesystem::path file = storage.env().dir().path() / "recorded.gpx";
  ASSERT_TRUE(manager->exportTracks(QUrl::fromLocalFile(QString::fromStdString(file.string())),
                                    QVariant::fromValue(recorder.track())));
  std::ifstream in(file.string());
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<int> back = service->importGPXTrack(text.str(), {});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(service->calculateSampleCount(back.front()), 6u);
  EXPECT_EQ(service->getName(back.front()), recorder.track()->name().toStdString());
  float lat = 0, lon = 0, height = 0, accuracy = 0;
  pt::ptime time;
  service->calculateLatLonHeight(back.front(), 5, lat, lon, height, accuracy, time);
  EXPECT_NEAR(lat, 37.562, 1e-5);
  EXPECT_NEAR(lon, -105.498, 1e-5);
  EXPECT_NEAR(height, 3625, 0.01);
  EXPECT_EQ(time, pt::time_from_string("2024-07-01 09:00:10"));
}

// A receiver's NMEA log replayed at its own pace, as the program tests feed
// the program: every fix becomes a sample whose accuracy is twice the fix's
// dilution of precision times the receiver's range error.
TEST_F(TrackRecorderTest, AnNmeaLogReplaysIntoTheTrack) {
  const boost::filesystem::path log = storage.env().dir().path() / "walk.nmea";
  std::vector<testsupport::NmeaFix> fixes;
  for (int i = 0; i < 4; ++i)
    fixes.push_back({37.56 + 0.0005 * i, -105.50 + 0.0005 * i, 3600.0 + 4 * i, i, 1.2});
  std::ofstream(log.string()) << testsupport::nmeaLog(fixes);
  TrackRecorder::setSourceFactory([&log](QObject* parent) {
    auto* nmea = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
    nmea->setUserEquivalentRangeError(4.0);
    auto* file = new QFile(QString::fromStdString(log.string()), nmea);
    nmea->setDevice(file);
    return nmea;
  });
  TrackRecorder replay;
  replay.setViewer(&viewer);
  attach();
  ASSERT_TRUE(replay.start());
  bridgetest::processEventsUntil([&] { return replay.positionCount() >= 4; }, 20000);
  replay.stop();
  const int id = replay.track()->internalId();
  ASSERT_EQ(service->calculateSampleCount(id), 4u);
  float lat = 0, lon = 0, height = 0, accuracy = 0;
  pt::ptime time;
  service->calculateLatLonHeight(id, 3, lat, lon, height, accuracy, time);
  EXPECT_NEAR(lat, 37.5615, 1e-5);
  EXPECT_NEAR(lon, -105.4985, 1e-5);
  EXPECT_NEAR(height, 3612, 0.01);
  EXPECT_NEAR(accuracy, 9.6, 1e-4);
  EXPECT_EQ(time, pt::time_from_string("2024-07-01 09:00:03"));
}
