/*
 * Checks how tracks and regions are tied together: which regions a track passes, whether the
 * active one is among them, and which region is stored as the desired one. SetUp makes two
 * regions, one around the test walks and one far from them, so that each question has a yes and a
 * no. The desired region is kept in the service as an internal name, and the tests compare that
 * name with the region object the track returns.
 */
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "bridge/core/GeoCoordinate.h"

#include <QSignalSpy>

using namespace trackbridgetest;
using qmlbridge::DynamicRegion;
using qmlbridge::Track;

namespace {

// The walks of gpxText lie at 47.00 N 11.00 E.
class TrackRegionTest : public TrackBridgeTest {
protected:
  void SetUp() override {
    // Has to be set before the base SetUp runs, which is where the region list is made.
    withRegionList = true;
    TrackBridgeTest::SetUp();
    // The first region is centred on the walks. The second lies two degrees further south and
    // three west, too far away for a walk to touch it.
    regions->addRegion("nord", 47.0, 11.0, 50000.0);
    regions->addRegion("sued", 45.0, 8.0, 5000.0);
    // Index 0 is "nord", the region added first.
    regions->active = 0;
    // As the viewer wires it.
    QObject::connect(regionList, SIGNAL(regionActivated(qmlbridge::DynamicRegion*)), manager,
                     SLOT(processRegionActivation(qmlbridge::DynamicRegion*)));
  }
  DynamicRegion* region(const std::string& name) { return regionList->resolveRegionName(name); }
};

TEST_F(TrackRegionTest, TracksKnowTheRegionsTheyPassAndWhetherTheActiveOneIsAmongThem) {
  const int id = serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  // The desired region is a stored choice and need not be one the walk passes: "sued" is desired
  // here, but not relevant.
  service->setRegion(id, "sued");
  attach();
  Track* track = manager->tracksContainer().front();
  ASSERT_TRUE(region("nord") && region("sued"));
  EXPECT_EQ(track->relevantRegionList(), std::vector<DynamicRegion*>{region("nord")});
  EXPECT_TRUE(track->isRelevantRegion(region("nord")));
  EXPECT_FALSE(track->isRelevantRegion(region("sued")));
  EXPECT_EQ(track->desiredRegion(), region("sued"));
  EXPECT_TRUE(track->relevant());

  QSignalSpy relevant(track, &Track::relevantChanged);
  // Going from "nord" to "sued" turns the flag off and signals once. With no active region it
  // stays off, so the count remains 1.
  track->updateRelevancy(region("sued"));
  EXPECT_FALSE(track->relevant());
  track->updateRelevancy(nullptr);
  EXPECT_EQ(relevant.count(), 1);
}

TEST_F(TrackRegionTest, DesiredAndProbableRegionsAreStoredByInternalName) {
  const int id = serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  const int far = service->createTrack("", false);
  service->addSample(far, -30.0f, -60.0f, 0.0f, 0.0f, boost::posix_time::not_a_date_time, false, false, false, false);
  service->setRegion(far, "kept");
  attach();
  Track* track = manager->findNamedTrack(QStringLiteral("walk"));
  QSignalSpy desired(track, &Track::desiredRegionChanged);
  track->setDesiredRegion(region("sued"));
  // Setting the same region again changes nothing and sends no second signal.
  track->setDesiredRegion(region("sued"));
  EXPECT_EQ(service->getRegion(id), "sued");
  EXPECT_EQ(desired.count(), 1);

  // Picks the region from the track's place and replaces the earlier choice of "sued".
  track->setProbableRegion(regionList);
  EXPECT_EQ(service->getRegion(id), "nord");
  EXPECT_EQ(track->desiredRegion(), region("nord"));

  Track* stranger = nullptr;
  // The track was given no name, so it is found by its internal id.
  for (Track* t : manager->tracksContainer())
    if (t->internalId() == far)
      stranger = t;
  ASSERT_TRUE(stranger);
  QSignalSpy strangerDesired(stranger, &Track::desiredRegionChanged);
  // At 30 S 60 W neither region fits. The stored name is then left alone, even though no region
  // called "kept" exists, and no signal is sent.
  stranger->setProbableRegion(regionList);
  EXPECT_EQ(service->getRegion(far), "kept");
  EXPECT_EQ(strangerDesired.count(), 0);
}

TEST_F(TrackRegionTest, PlannedTracksTakeTheCurrentRegion) {
  attach();
  QObject owner;
  auto* a = new qmlbridge::GeoCoordinate(&owner);
  auto* b = new qmlbridge::GeoCoordinate(&owner);
  a->setLatLonHeight(47.0, 11.0, 1500);
  b->setLatLonHeight(47.01, 11.01, 1600);
  Track* planned = manager->importTrackFromPoints(
      QStringLiteral("Plan"), QVariantList{QVariant::fromValue<QObject*>(a), QVariant::fromValue<QObject*>(b)});
  ASSERT_TRUE(planned);
  // The caller names no region. "nord" is the active one, and both points lie in it as well.
  EXPECT_EQ(service->getRegion(planned->internalId()), "nord");
  EXPECT_EQ(planned->desiredRegion(), region("nord"));
}

} // namespace
