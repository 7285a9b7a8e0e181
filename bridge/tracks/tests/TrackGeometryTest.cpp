/*
 * Checks how a track's samples are replaced from a list of coordinate objects, and how tracks are
 * made from such a list. The fixture turns plain number triples into that list, and the tests then
 * compare the bridge objects with what the service holds under the same id. Tracks put into the
 * service before attach() are the ones the manager takes over at that point.
 */
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tracks/TrackTreeNode.h"

#include <memory>

using namespace trackbridgetest;
using qmlbridge::GeoCoordinate;
using qmlbridge::Track;

namespace {

class TrackGeometryTest : public TrackBridgeTest {
protected:
  // Makes one coordinate object per {latitude, longitude, height}. The list holds bare pointers;
  // the objects are children of owner and so live as long as the fixture.
  QVariant line(std::initializer_list<std::array<double, 3>> points) {
    QVariantList list;
    for (const auto& p : points) {
      auto* coordinate = new GeoCoordinate(&owner);
      coordinate->setLatLonHeight(p[0], p[1], p[2]);
      list.append(QVariant::fromValue<QObject*>(coordinate));
    }
    return list;
  }
  QObject owner;
};

TEST_F(TrackGeometryTest, UpdateGeometryReplacesSamplesAndEmptyInputKeepsThem) {
  const int id = serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  attach();
  Track* track = manager->tracksContainer().front();
  // A time far in the past lets the last check show a newer one without waiting for the clock to
  // move.
  service->setModificationTime(id, boost::posix_time::ptime(boost::gregorian::date(2020, 1, 1)));
  const auto before = service->getModificationTime(id);

  track->updateGeometry(QVariantList());
  EXPECT_EQ(service->calculateSampleCount(id), 5u);
  EXPECT_EQ(service->getModificationTime(id), before);

  track->updateGeometry(line({{46.5, 10.5, 2000}, {46.6, 10.6, 2100}}));
  ASSERT_EQ(service->calculateSampleCount(id), 2u);
  std::vector<std::array<float, 3>> entries;
  track->appendLineEntries(entries);
  // Floats near 46.6 lie about 4e-6 apart and near 2100 about 2.4e-4, so the tolerances allow a
  // few steps of rounding.
  EXPECT_NEAR(entries[1][0], 46.6f, 1e-5);
  EXPECT_NEAR(entries[1][1], 10.6f, 1e-5);
  EXPECT_NEAR(entries[1][2], 2100.0f, 1e-3);
  EXPECT_GT(service->getModificationTime(id), before);
}

TEST_F(TrackGeometryTest, PlannedTrackFromPointsIsListedFirstAmongPlanned) {
  serviceTrack("older plan", TrackManagerAPI::OriginPlanned);
  attach();
  // An empty list makes no track, which is why the planned list below holds two entries and not
  // three.
  EXPECT_EQ(manager->importTrackFromPoints(QStringLiteral("nothing"), QVariantList()), nullptr);
  Track* planned = manager->importTrackFromPoints(QStringLiteral("Plan"), line({{46.5, 10.5, 2000}, {46.6, 10.6, 2100}}));
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->origin(), manager->originPlanned());
  EXPECT_EQ(service->getName(planned->internalId()), "Plan");
  EXPECT_EQ(service->calculateSampleCount(planned->internalId()), 2u);
  ASSERT_EQ(manager->plannedContainer().size(), 2u);
  EXPECT_EQ(manager->plannedContainer().front(), planned);
  EXPECT_FALSE(planned->enabled());

  // A single point is enough, and an origin passed as third argument takes the place of the
  // planned one.
  Track* own = manager->importTrackFromPoints(QStringLiteral("Own"), line({{46.5, 10.5, 2000}}),
                                              manager->originUserTracking());
  ASSERT_TRUE(own);
  EXPECT_EQ(service->getOrigin(own->internalId()), "UserTracking");
  EXPECT_TRUE(manager->userTracksNode()->containsTrack(own));
}

} // namespace
