/*
 * Checks that the stored tracks and their shown or hidden state survive being written to a session
 * and read back. Most tests put tracks straight into the service, call attach() so that the
 * manager lists them, then write the part to an XML string or read one through the fixture's
 * helpers. The outcome is judged in two places: the service for stored tracks and identities, the
 * manager's container for the enabled flags. Two tests go through the session object instead,
 * which reaches the part because SetUp appends it.
 */
#include "bridge/tracks/TrackSessionData.h"
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "bridge/core/Session.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <boost/uuid/uuid_io.hpp>

using namespace trackbridgetest;
using qmlbridge::Track;
using qmlbridge::TrackSessionData;

namespace {

class TrackSessionTest : public TrackBridgeTest {
protected:
  void SetUp() override {
    // The base comes first because it makes the manager and gives it to the viewer that the
    // session receives next.
    TrackBridgeTest::SetUp();
    session.setViewer(&viewer);
    session.setStorageDir(QStringLiteral("tracks"));
    session.componentComplete();
    session.appendPart(&part);
  }
  // TearDown runs before any member is destroyed, so the part is detached while the session and
  // the viewer still exist.
  void TearDown() override { part.detach(); }

  // The part's element as the session writes it.
  QString saved() {
    QString text;
    QXmlStreamWriter writer(&text);
    part.save(writer);
    return text;
  }
  // The reader is moved onto the root start tag first, since the part expects to begin at its own
  // element. A failed ASSERT only leaves this helper; the calling test goes on.
  void load(const QString& element) {
    QXmlStreamReader reader(element);
    ASSERT_TRUE(reader.readNextStartElement());
    ASSERT_TRUE(part.load(reader));
  }
  std::string gpxOf(const std::string& name) { return gpxText({name}); }

  bridgetest::BridgeTestEnvironment env;
  qmlbridge::Session session;
  TrackSessionData part;
};

// Turns the GPX markup into plain text, "<trk>" into "&lt;trk&gt;", so that it sits inside a track
// element as its text and not as child elements.
QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

TEST_F(TrackSessionTest, SavesEveryTrackWithItsFlagIdentityAndGpx) {
  const int first = serviceTrack("first", TrackManagerAPI::OriginUserTracking);
  const int second = serviceTrack("second", TrackManagerAPI::OriginGPXImport);
  attach();
  manager->tracksContainer()[1]->setEnabled(false);
  const QString text = saved();
  QXmlStreamReader reader(text);
  ASSERT_TRUE(reader.readNextStartElement());
  EXPECT_EQ(reader.name(), QLatin1String("data"));
  EXPECT_EQ(reader.attributes().value("internalName"), QLatin1String("tracks"));
  std::vector<std::pair<QString, QString>> flags;
  // readElementText() below consumes everything up to the closing track tag, so the next call
  // finds the following sibling; the loop ends at the closing data tag.
  while (reader.readNextStartElement()) {
    ASSERT_EQ(reader.name(), QLatin1String("track"));
    flags.emplace_back(reader.attributes().value("enabled").toString(), reader.attributes().value("uuid").toString());
    const QString gpx = reader.readElementText();
    EXPECT_TRUE(gpx.startsWith(QStringLiteral("<?xml"))) << gpx.left(40).toStdString();
  }
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0].first, QStringLiteral("true"));
  EXPECT_EQ(flags[1].first, QStringLiteral("false"));
  EXPECT_EQ(flags[0].second.toStdString(), boost::uuids::to_string(service->getUuid(first)));
  EXPECT_EQ(flags[1].second.toStdString(), boost::uuids::to_string(service->getUuid(second)));
}

TEST_F(TrackSessionTest, RoundTripKeepsIdentitiesNodeIdsAndOtherStoredTracks) {
  const int first = serviceTrack("first", TrackManagerAPI::OriginUserTracking);
  const int second = serviceTrack("second", TrackManagerAPI::OriginPlanned);
  service->setNID(first, 4711);
  attach();
  manager->tracksContainer()[1]->setEnabled(false);
  const QString text = saved();

  // Later work: a third track, the first hidden, the second shown.
  const int third = manager->importTrackFromGpxString(QString::fromStdString(gpxOf("third")))->internalId();
  // Both flags are now the opposite of the saved ones, first true to false and second false to
  // true, so a load that left them alone would fail the checks below.
  manager->tracksContainer()[0]->setEnabled(false);
  manager->tracksContainer()[1]->setEnabled(true);

  load(text);
  // Nothing stored was deleted, and nothing was duplicated.
  EXPECT_EQ(service->getTrackIds(false).size(), 3u);
  EXPECT_TRUE(service->trackExists(third));
  ASSERT_EQ(manager->tracksContainer().size(), 3u);
  // Tracks are looked up by name, so these checks do not depend on the container's order after the
  // load.
  Track* restoredFirst = manager->findNamedTrack(QStringLiteral("first"));
  Track* restoredSecond = manager->findNamedTrack(QStringLiteral("second"));
  ASSERT_TRUE(restoredFirst && restoredSecond);
  EXPECT_EQ(restoredFirst->internalId(), first);
  EXPECT_EQ(restoredSecond->internalId(), second);
  EXPECT_EQ(service->getNID(first), 4711u);
  EXPECT_EQ(service->getOrigin(second), "Planned");
  // What the session showed, and only that.
  EXPECT_TRUE(restoredFirst->enabled());
  EXPECT_FALSE(restoredSecond->enabled());
  EXPECT_FALSE(manager->findNamedTrack(QStringLiteral("third"))->enabled());
}

TEST_F(TrackSessionTest, ResetHidesTracksButDeletesNone) {
  serviceTrack("first", TrackManagerAPI::OriginUserTracking);
  serviceTrack("second", TrackManagerAPI::OriginGPXImport);
  attach();
  session.reset();
  EXPECT_EQ(service->getTrackIds(false).size(), 2u);
  ASSERT_EQ(manager->tracksContainer().size(), 2u);
  for (const Track* track : manager->tracksContainer())
    EXPECT_FALSE(track->enabled());
}

// Of the five track elements three become tracks: the one nested in the note is no direct child of
// the data element, and the one without GPX yields nothing yet must not make the load fail.
TEST_F(TrackSessionTest, LoadsTracksAmongOtherElementsAndReadsTheFlagExactly) {
  attach();
  const std::string gone = "0a0b0c0d-0000-4000-8000-000000000001";
  // This form of arg() fills all four places in one pass, so a percent sign inside inserted text
  // is never taken for a placeholder.
  const QString element =
      QStringLiteral("<data internalName=\"tracks\">"
                     "<note><track enabled=\"true\">not a track of ours</track></note>"
                     "<track enabled=\"TRUE\">%1</track>"
                     "<other/>"
                     "<track enabled=\"true\" uuid=\"%2\">%3</track>"
                     "<track>%4</track>"
                     "<track enabled=\"true\">no gpx at all</track>"
                     "</data>")
          .arg(escaped(gpxOf("capitals")), QString::fromStdString(gone), escaped(gpxOf("gone")),
               escaped(gpxOf("unflagged")));
  load(element);
  ASSERT_EQ(manager->tracksContainer().size(), 3u);
  Track* capitals = manager->findNamedTrack(QStringLiteral("capitals"));
  Track* restored = manager->findNamedTrack(QStringLiteral("gone"));
  Track* unflagged = manager->findNamedTrack(QStringLiteral("unflagged"));
  ASSERT_TRUE(capitals && restored && unflagged);
  // Only the exact text "true" shows a track: "TRUE" and a missing attribute both leave it hidden.
  EXPECT_FALSE(capitals->enabled());
  EXPECT_FALSE(unflagged->enabled());
  EXPECT_TRUE(restored->enabled());
  // A track the service no longer holds comes back with its identity.
  EXPECT_EQ(boost::uuids::to_string(service->getUuid(restored->internalId())), gone);
  EXPECT_EQ(service->getOrigin(restored->internalId()), "GPXImport");
  EXPECT_EQ(capitals->origin(), manager->originGpxImport());
}

TEST_F(TrackSessionTest, WholeSessionFileRoundTrips) {
  serviceTrack("kept", TrackManagerAPI::OriginUserTracking);
  attach();
  const QString name = session.uniqueFileName();
  session.save(name);
  // The file holds the track as shown; hiding it afterwards means that only a real load can make
  // the last check pass.
  manager->tracksContainer()[0]->setEnabled(false);
  session.load(name);
  ASSERT_EQ(manager->tracksContainer().size(), 1u);
  EXPECT_TRUE(manager->tracksContainer()[0]->enabled());
}

} // namespace
