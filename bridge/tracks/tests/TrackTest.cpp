#include "bridge/tracks/tests/TrackTestSupport.h"

#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/tracks/drawing/TrackLineStyles.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>

#include <atomic>
#include <memory>
#include <sstream>

using namespace trackbridgetest;
using qmlbridge::Track;

namespace {

class TrackTest : public TrackBridgeTest {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TrackBridgeTest::SetUp();
  }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  Track* only() {
    EXPECT_EQ(manager->tracksContainer().size(), 1u);
    return manager->tracksContainer().empty() ? nullptr : manager->tracksContainer().front();
  }
  Vector4<float> colour(const Track* track) {
    return service->getLineStringRenderingSettings(track->internalId())->getColor();
  }
};

TEST_F(TrackTest, ValueFormatsFollowTheLocale) {
  EXPECT_EQ(Track::getDurationString(3725.0f), QStringLiteral("1:02:05"));
  EXPECT_EQ(Track::getDurationString(100000.0f), QStringLiteral("27:46:40"));
  EXPECT_EQ(Track::getDurationString(59.9f), QStringLiteral("0:00:59"));
  EXPECT_EQ(Track::getDistanceString(1000.0f, false), QStringLiteral("1,000 m"));
  EXPECT_EQ(Track::getDistanceString(1000.4f, false), QStringLiteral("1.00 km"));
  EXPECT_EQ(Track::getDistanceString(2345.6f, true), QStringLiteral("2,346 m"));
  EXPECT_EQ(Track::getSpeedString(10.0f), QStringLiteral("36.00 km/h"));
  // A height just below 0 rounds to 0 m, never to "-0 m".
  EXPECT_EQ(Track::getDistanceString(-0.3f, true), QStringLiteral("0 m"));
  EXPECT_EQ(Track::getDistanceString(-0.0f, true), QStringLiteral("0 m"));
  EXPECT_EQ(Track::getDistanceString(-0.6f, true), QStringLiteral("-1 m"));
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(Track::getDistanceString(12345.0f, false), QStringLiteral("12,35 km"));
  EXPECT_EQ(Track::getDistanceString(2345.6f, true), QStringLiteral("2.346 m"));
}

TEST_F(TrackTest, StatisticsTextsHaveTwentyEntriesWithTimesAndFourteenWithout) {
  const struct {
    bool timed;
    int count;
  } cases[] = {{true, 20}, {false, 14}};
  for (const auto& c : cases) {
    serviceTrack(c.timed ? "timed" : "untimed", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeHike, c.timed);
  }
  attach();
  ASSERT_EQ(manager->tracksContainer().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    Track* track = manager->tracksContainer()[i];
    const QStringList texts = track->statisticsStrings();
    SCOPED_TRACE(track->name().toStdString());
    EXPECT_EQ(texts.size(), cases[i].count);
    EXPECT_EQ(texts.value(0), QStringLiteral("activity"));
    EXPECT_EQ(texts.value(1), QStringLiteral("Hike"));
    EXPECT_EQ(texts.value(texts.size() - 2), QStringLiteral("created on"));
    EXPECT_EQ(texts.contains(QStringLiteral("Dauer:")), cases[i].timed);
  }
  // The timed walk lasts four minutes.
  EXPECT_EQ(manager->tracksContainer()[0]->statisticsStrings().value(3), QStringLiteral("0:04:00"));

  Track* track = manager->tracksContainer()[0];
  QSignalSpy texts(track, &Track::statisticsStringsChanged);
  QSignalSpy types(track, qOverload<Track*>(&Track::typeChanged));
  track->setTrackType(manager->resolveTrackType("SkiTour"));
  EXPECT_EQ(service->getType(track->internalId()), "SkiTour");
  EXPECT_EQ(track->statisticsStrings().value(1), QStringLiteral("SkiTour"));
  EXPECT_EQ(texts.count(), 1);
  EXPECT_EQ(types.count(), 1);
}

TEST_F(TrackTest, EnablingColoursByOriginAndHighlightRedrawsInYellow) {
  const int id = serviceTrack("mine", TrackManagerAPI::OriginUserTracking);
  attach();
  Track* track = only();
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->enabled()); // the listing switches every track on
  EXPECT_EQ(colour(track), Vector4<float>(0.913f, 0.482f, 0.0f, 1.0f));
  EXPECT_FALSE(track->renderableIds().empty());
  EXPECT_EQ(service->getTrackRenderableIds(id).size(), track->renderableIds().size());

  track->setHighlight(true);
  EXPECT_EQ(colour(track), Vector4<float>(1.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_TRUE(service->isTrackRenderingEnabled(id));

  track->setEnabled(false);
  EXPECT_TRUE(track->renderableIds().empty());
  EXPECT_FALSE(service->isTrackRenderingEnabled(id));
  track->setHighlight(false); // only the flag while hidden
  EXPECT_FALSE(service->isTrackRenderingEnabled(id));
  service->setOrigin(id, TrackManagerAPI::OriginPlanned);
  track->setEnabled(true);
  EXPECT_EQ(colour(track), Vector4<float>(0.769f, 0.0f, 0.914f, 1.0f));
}

TEST_F(TrackTest, SettersWriteThroughAndIgnoreNoChange) {
  const int id = serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  attach();
  Track* track = only();
  ASSERT_TRUE(track);
  QSignalSpy names(track, &Track::nameChanged);
  QSignalSpy comments(track, &Track::commentChanged);
  QSignalSpy types(track, qOverload<>(&Track::typeChanged));
  QSignalSpy regions(track, &Track::desiredRegionChanged);
  QSignalSpy sampling(track, &Track::samplingDistanceChanged);

  track->setName(QStringLiteral("Grat über den Gipfel"));
  track->setName(QStringLiteral("Grat über den Gipfel"));
  EXPECT_EQ(service->getName(id), "Grat über den Gipfel");
  EXPECT_EQ(names.count(), 1);
  track->setComment(QStringLiteral("windig"));
  track->setComment(QStringLiteral("windig"));
  EXPECT_EQ(service->getComment(id), "windig");
  EXPECT_EQ(comments.count(), 1);

  track->setTrackType(nullptr);
  track->setTrackType(track->trackType());
  track->setDesiredRegion(nullptr);
  EXPECT_EQ(types.count(), 0);
  EXPECT_EQ(regions.count(), 0);

  track->setSamplingDistance(25.0f);
  track->setSamplingDistance(25.0f);
  EXPECT_FLOAT_EQ(service->getSamplingDistance(id), 25.0f);
  EXPECT_EQ(sampling.count(), 1);
  track->setSamplingDistance(std::numeric_limits<float>::quiet_NaN());
  track->setSamplingDistance(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(sampling.count(), 3); // a NaN always counts as a change
}

TEST_F(TrackTest, ExportsAndLinesCarryEverySample) {
  serviceTrack("ridge", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeHike, true);
  attach();
  Track* track = only();
  ASSERT_TRUE(track);
  std::vector<std::array<float, 3>> entries;
  track->appendLineEntries(entries);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_NEAR(entries[4][0], 47.004f, 1e-5);
  EXPECT_NEAR(entries[4][1], 11.004f, 1e-5);
  EXPECT_NEAR(entries[4][2], 1040.0f, 1e-3);
  const QString gpx = track->exportToGpx();
  EXPECT_TRUE(gpx.contains(QStringLiteral("<trkpt")));
  EXPECT_EQ(gpx.count(QStringLiteral("<trkpt")), 5);
  EXPECT_TRUE(track->creationTime().isValid());
  EXPECT_TRUE(track->isTrack());
}

TEST_F(TrackTest, MarkModifiedStoresTheTimeInWholeSeconds) {
  const int id = serviceTrack("ridge", TrackManagerAPI::OriginGPXImport);
  attach();
  Track* track = only();
  ASSERT_TRUE(track);
  track->markModified();
  const auto time = service->getModificationTime(id);
  EXPECT_FALSE(time.is_special());
  EXPECT_EQ(time.time_of_day().fractional_seconds(), 0);
  const auto now = boost::posix_time::second_clock::universal_time();
  EXPECT_LE((now - time).total_seconds(), 5);
}

} // namespace

// A walk whose file gives its heights, where no terrain is loaded: every
// height figure is the statistics', the file's heights through the
// elevation filter (the mean of the last eight without the highest), which
// smooths the walk's dips and its 4,230 m top away: highest 3,923 m, 423 m
// up, none down. A track under the terrain takes the terrain's heights for
// all its figures, its highest point included, and says so; one without
// heights also draws the terrain's in its profile.
TEST_F(TrackTest, HighestAndLowestPointAreTheStatisticsAndSayWhereTheirHeightsComeFrom) {
  const float walk[] = {3500, 3620, 3580, 3750, 3900, 3880, 4050, 4230, 4200, 4100};
  std::ostringstream gpx;
  gpx << "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Walk</name><trkseg>";
  for (int i = 0; i < 10; ++i)
    gpx << "<trkpt lat=\"" << 37.56 + 0.001 * i << "\" lon=\"" << -105.51 + 0.001 * i << "\"><ele>" << walk[i]
        << "</ele><time>2026-07-01T08:0" << i << ":00Z</time></trkpt>";
  gpx << "</trkseg></trk></gpx>";
  std::ostringstream flat;
  flat << "<gpx version=\"1.1\"><trk><name>No heights</name><trkseg>";
  for (int i = 0; i < 10; ++i)
    flat << "<trkpt lat=\"" << 47.0 + 0.001 * i << "\" lon=\"11\"/>";
  flat << "</trkseg></trk></gpx>";
  serviceTrack("under the terrain", TrackManagerAPI::OriginGPXImport);
  attach();
  const QVariantList imported = manager->importTracksFromGpxString(QString::fromStdString(gpx.str()));
  ASSERT_EQ(imported.size(), 1);
  Track* track = imported.front().value<Track*>();
  ASSERT_TRUE(track);
  const QStringList texts = track->statisticsStrings();
  const auto value = [&texts](const char* label) { return texts.value(texts.indexOf(QString(label)) + 1); };
  EXPECT_EQ(value("maximal elevation"), QStringLiteral("3,923 m"));
  EXPECT_EQ(value("minimal elevation"), QStringLiteral("3,500 m"));
  EXPECT_EQ(value("elevation (ascent):"), QStringLiteral("423 m"));
  EXPECT_EQ(value("elevation (descent):"), QStringLiteral("0 m"));
  EXPECT_FALSE(track->terrainHeights());
  EXPECT_FALSE(track->profileFromTerrain());
  EXPECT_EQ(track->sampleCount(), 10);

  // The fake terrain stands at 500 m under the other tracks; this one's
  // own heights run from 1,000 to 1,040 m.
  Track* other = manager->findNamedTrack(QStringLiteral("under the terrain"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->terrainHeights());
  EXPECT_FALSE(other->profileFromTerrain());
  const QStringList otherTexts = other->statisticsStrings();
  EXPECT_EQ(otherTexts.value(otherTexts.indexOf(QStringLiteral("maximal elevation")) + 1), QStringLiteral("500 m"));
  EXPECT_EQ(otherTexts.value(otherTexts.indexOf(QStringLiteral("minimal elevation")) + 1), QStringLiteral("500 m"));
  EXPECT_EQ(otherTexts.value(otherTexts.indexOf(QStringLiteral("elevation (ascent):")) + 1), QStringLiteral("0 m"));

  const QVariantList none = manager->importTracksFromGpxString(QString::fromStdString(flat.str()));
  ASSERT_EQ(none.size(), 1);
  Track* withoutHeights = none.front().value<Track*>();
  EXPECT_TRUE(withoutHeights->terrainHeights());
  EXPECT_TRUE(withoutHeights->profileFromTerrain());
  const QStringList flatTexts = withoutHeights->statisticsStrings();
  EXPECT_EQ(flatTexts.value(flatTexts.indexOf(QStringLiteral("maximal elevation")) + 1), QStringLiteral("500 m"));
}

// A track without heights that leaves the terrain model (the model ends at
// latitude 48) has no height where it is off the model: its figures come
// from the samples on the model, with no step down to 0 m; one wholly off
// the model has no elevation figures at all and says so.
TEST_F(TrackTest, ATrackWithoutHeightsOffTheTerrainHasNoHeightsThere) {
  const auto flat = [](const char* name, double lat0) {
    std::ostringstream gpx;
    gpx << "<gpx version=\"1.1\"><trk><name>" << name << "</name><trkseg>";
    for (int i = 0; i < 10; ++i) gpx << "<trkpt lat=\"" << lat0 + 0.05 * i << "\" lon=\"11\"/>";
    gpx << "</trkseg></trk></gpx>";
    return QString::fromStdString(gpx.str());
  };
  attach();
  const QVariantList half = manager->importTracksFromGpxString(flat("to the sea", 47.8));
  ASSERT_EQ(half.size(), 1);
  Track* river = half.front().value<Track*>();
  ASSERT_TRUE(river);
  const QStringList texts = river->statisticsStrings();
  const auto value = [&texts](const char* label) { return texts.value(texts.indexOf(QString(label)) + 1); };
  EXPECT_EQ(value("minimal elevation"), QStringLiteral("500 m"));
  EXPECT_EQ(value("maximal elevation"), QStringLiteral("500 m"));
  EXPECT_EQ(value("elevation (descent):"), QStringLiteral("0 m"));
  EXPECT_EQ(value("elevation (ascent):"), QStringLiteral("0 m"));
  EXPECT_TRUE(river->terrainHeights());
  EXPECT_TRUE(river->profileFromTerrain());
  EXPECT_FALSE(river->noHeights());

  const QVariantList off = manager->importTracksFromGpxString(flat("Mekong", 12.0));
  ASSERT_EQ(off.size(), 1);
  Track* mekong = off.front().value<Track*>();
  ASSERT_TRUE(mekong);
  EXPECT_TRUE(mekong->noHeights());
  EXPECT_FALSE(mekong->terrainHeights());
  EXPECT_FALSE(mekong->profileFromTerrain());
  const QStringList none = mekong->statisticsStrings();
  for (const char* label : {"minimal elevation", "maximal elevation", "elevation (descent):", "elevation (ascent):"})
    EXPECT_EQ(none.value(none.indexOf(QString(label)) + 1), QStringLiteral("\u2013")) << label;
  EXPECT_NE(none.value(none.indexOf(QStringLiteral("Distanz:")) + 1), QStringLiteral("\u2013"));
}

// While its recording runs a track (the one the recorder names) is drawn
// in the recording style, its colour and its sizes, or in the style's
// highlight colour while highlighted; afterwards in the own tracks' colour
// again.
TEST_F(TrackTest, ARecordingTrackIsDrawnInTheRecordingStyle) {
  serviceTrack("mine", TrackManagerAPI::OriginUserTracking);
  attach();
  Track* track = only();
  ASSERT_TRUE(track);
  const Vector4<float> own = colour(track);
  const auto ownSettings = service->getLineStringRenderingSettings(track->internalId());
  const auto recording = service->lineStyles().groupColours(TrackLineStyles::RecordingGroup);
  ASSERT_TRUE(service->setRecordingTrack(track->internalId()));
  track->setRecording(true);
  EXPECT_EQ(colour(track), recording.first);
  EXPECT_NE(colour(track), own);
  const auto style = service->getCurrentTrackingLineStringRenderingSettings();
  EXPECT_EQ(service->getLineStringRenderingSettings(track->internalId()), style);
  EXPECT_NE(style->getExtrusionWidth(), ownSettings->getExtrusionWidth());
  track->setHighlight(true);
  EXPECT_EQ(colour(track), recording.second);
  track->setHighlight(false);
  EXPECT_EQ(service->getLineStringRenderingSettings(track->internalId()), style);
  ASSERT_TRUE(service->setRecordingTrack(TrackManagerAPI::InvalidTrackId));
  track->setRecording(false);
  EXPECT_EQ(colour(track), own);
}

// The figures look up the terrain under every sample, which a long track
// pays for in seconds: making a track's entry in the list leaves that to
// the first look at its figures, and a language change makes only the
// texts anew. (Drawing the track lays its lines on the terrain as well;
// the counts are taken around the bridge's own steps.)
TEST_F(TrackTest, TerrainHeightsAreLookedUpWhenTheFiguresAreFirstReadAndNotOnALanguageChange) {
  std::atomic<int> lookups{0};
  storage.geo.collision->field->height = [&lookups](float, float) {
    ++lookups;
    return 500.0f;
  };
  constexpr int Samples = 2000;
  std::ostringstream flat;
  flat << "<gpx version=\"1.1\"><trk><name>flat</name>";
  for (int i = 0; i < Samples; ++i)
    flat << "<trkseg><trkpt lat=\"" << 47.0 + 0.0001 * i << "\" lon=\"11\"/></trkseg>";
  flat << "</trk></gpx>";
  const std::vector<int> ids = service->importGPXTrack(flat.str(), {});
  ASSERT_EQ(ids.size(), 1u);
  attach();
  QCoreApplication::processEvents();
  Track* track = only();
  ASSERT_TRUE(track);

  int before = lookups;
  auto entry = std::make_unique<Track>(*service, ids.front(), *regions, manager, nullptr);
  // Only the few samples that place the track in its regions.
  EXPECT_LT(lookups - before, 100) << "making the entry looked up the terrain under every sample";

  const auto value = [](const QStringList& list, const char* label) {
    return list.value(list.indexOf(QString(label)) + 1);
  };
  before = lookups;
  const QStringList texts = track->statisticsStrings();
  EXPECT_EQ(value(texts, "maximal elevation"), QStringLiteral("500 m"));
  EXPECT_TRUE(track->profileFromTerrain());
  EXPECT_FALSE(track->noHeights());
  const int shown = lookups;
  EXPECT_GE(shown - before, Samples);
  EXPECT_EQ(track->statisticsStrings(), texts);
  EXPECT_TRUE(track->profileFromTerrain());
  EXPECT_EQ(lookups, shown) << "reading the figures again looked the heights up again";

  QSignalSpy changed(track, &Track::statisticsStringsChanged);
  viewer.processLanguageChange(QStringLiteral("de_DE"));
  ASSERT_TRUE(changed.wait(5000));
  EXPECT_EQ(changed.count(), 1);
  const QStringList translated = track->statisticsStrings();
  EXPECT_EQ(translated.size(), texts.size());
  EXPECT_EQ(value(translated, "maximal elevation"), QStringLiteral("500 m"));
  EXPECT_TRUE(track->profileFromTerrain());
  EXPECT_EQ(lookups, shown) << "a language change looked the heights up again";

  // Changed samples make the figures anew: read again when next asked for.
  track->updateStatistics(false);
  EXPECT_EQ(value(track->statisticsStrings(), "maximal elevation"), QStringLiteral("500 m"));
  EXPECT_GE(lookups - shown, Samples);
}

// A track removed from the service while its page still shows it has no
// figures rather than failing.
TEST_F(TrackTest, FiguresOfATrackGoneFromTheServiceAreEmpty) {
  const int id = serviceTrack("gone", TrackManagerAPI::OriginGPXImport);
  attach();
  Track* track = only();
  ASSERT_TRUE(track);
  service->deleteTrack(id);
  const QStringList texts = track->statisticsStrings();
  EXPECT_EQ(texts.value(texts.indexOf(QStringLiteral("Distanz:")) + 1), QStringLiteral("\u2013"));
  EXPECT_FALSE(track->noHeights());
  EXPECT_FALSE(track->profileFromTerrain());
}
