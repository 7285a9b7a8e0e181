// The geo coordinate: derived UTM, tile and Gauss-Krueger values, the
// change notification, interpolation and distance within one zone, the
// Cartesian round trip, and reading coordinates out of QML values.

#include "bridge/core/GeoCoordinate.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/TerrainUtils.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qmlbridge::GeoCoordinate;

namespace {

// Compares unequal to everything, itself included, which both the change checks and the range
// checks have to cope with.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Recomputes the derived values from the latitude and longitude and compares them with what the
// coordinate reports, so stale values after a setter show up. The position must have a tile. A
// failed ASSERT here leaves only this helper, and the calling test goes on.
void expectDerivedFromPosition(const GeoCoordinate& c) {
  double x = 0, y = 0;
  int zone = 0;
  bool south = false;
  TerrainUtils::LatLonToUTM(c.lat(), c.lon(), x, y, zone, south);
  EXPECT_DOUBLE_EQ(c.utmX(), x);
  EXPECT_DOUBLE_EQ(c.utmY(), y);
  EXPECT_EQ(c.utmZone(), zone);
  EXPECT_EQ(c.utmSouth(), south);
  int tileX = -1, tileY = -1;
  ASSERT_TRUE(TerrainUtils::LatLonToTile(c.lat(), c.lon(), tileX, tileY));
  EXPECT_EQ(c.tileX(), tileX);
  EXPECT_EQ(c.tileY(), tileY);
}

} // namespace

TEST(GeoCoordinate, StartsAtTheDefaultPositionWithItsDerivedValues) {
  GeoCoordinate c;
  EXPECT_DOUBLE_EQ(c.lat(), 50.733992);
  EXPECT_DOUBLE_EQ(c.lon(), 7.099814);
  EXPECT_EQ(c.height(), 0.0);
  EXPECT_TRUE(c.valid());
  EXPECT_EQ(c.utmZone(), 32);
  EXPECT_FALSE(c.utmSouth());
  // Zone 32's central meridian is 9 E, so 7.1 E lies about 134 km west of it.
  EXPECT_NEAR(c.utmX(), 500000.0 - 134000.0, 2000.0);
  EXPECT_NEAR(c.utmY(), 5623000.0, 2000.0);
  expectDerivedFromPosition(c);
  EXPECT_EQ(c.tileX() % 40, 0);
  // Tiles are counted in blocks of 40 for every 4000 m: an easting of about 366000 gives
  // floor(91.5) = 91, and so 3640.
  EXPECT_EQ(c.tileX(), int(std::floor(c.utmX() / 4000.0)) * 40);
}

TEST(GeoCoordinate, ZonesAndHemispheresFollowThePosition) {
  // Zones are 6 degrees wide, counted from 180 W: longitude 0 gives 180 / 6 + 1 = 31. A boundary
  // belongs to the zone east of it, so 12.0 is in 33 and 11.9999 still in 32. The equator itself
  // counts as north.
  struct Case {
    double lat, lon;
    int zone;
    bool south;
  } cases[] = {
      {0.0, 0.0, 31, false},   {-0.0001, 0.0, 31, true}, {47.0, 11.9999, 32, false},
      {47.0, 12.0, 33, false}, {-33.9, 18.4, 34, true},  {40.7, -74.0, 18, false},
  };
  for (const Case& k : cases) {
    GeoCoordinate c;
    c.setLatLon(k.lat, k.lon);
    EXPECT_EQ(c.utmZone(), k.zone) << k.lat << " " << k.lon;
    EXPECT_EQ(c.utmSouth(), k.south) << k.lat << " " << k.lon;
    expectDerivedFromPosition(c);
  }
  GeoCoordinate justSouth;
  justSouth.setLatLon(-0.0001, 0);
  // Southern northings count down from 10000000 at the equator, so 0.0001 degrees south gives
  // about 9999989.
  EXPECT_LT(justSouth.utmY(), 10000000.0);
  EXPECT_GT(justSouth.utmY(), 10000000.0 - 20.0) << "11 m south of the equator";
}

TEST(GeoCoordinate, NotifiesOnlyRealChangesAndAlwaysForNaN) {
  GeoCoordinate c;
  QSignalSpy changed(&c, &GeoCoordinate::changed);
  // Writing back the values already held must not notify, in each of the three setters.
  c.setLatLon(c.lat(), c.lon());
  c.setLatLonHeight(c.lat(), c.lon(), 0.0);
  c.setHeight(0.0);
  EXPECT_EQ(changed.count(), 0);

  c.setLatLonHeight(47.0, 11.0, 1200.0);
  EXPECT_EQ(changed.count(), 1) << "position and height together: one signal";
  c.setHeight(1300.0);
  EXPECT_EQ(changed.count(), 2);
  c.setLatLon(47.0, 11.0);
  // The position is unchanged, and setLatLon() does not touch the height of 1300.
  EXPECT_EQ(changed.count(), 2);
  c.refresh();
  EXPECT_EQ(changed.count(), 3) << "refresh always notifies";

  changed.clear();
  c.setLatLon(NaN, 11.0);
  c.setLatLon(NaN, 11.0);
  EXPECT_EQ(changed.count(), 2) << "NaN never equals the stored value";
  EXPECT_FALSE(c.valid());
  c.setHeight(NaN);
  c.setHeight(NaN);
  // Two more for the height, which follows the same rule: NaN set twice notifies twice.
  EXPECT_EQ(changed.count(), 4);
}

TEST(GeoCoordinate, ValidityBoundsAreInclusive) {
  // The limits themselves are valid and the next values beyond them are not. The pair 95, 185 is
  // the one reset() stores, and NaN in either part makes the position invalid.
  struct Case {
    double lat, lon;
    bool valid;
  } cases[] = {{90, 180, true},       {-90, -180, true},  {90.0000001, 0, false}, {0, -180.0000001, false},
               {95, 185, false},      {NaN, 0, false},    {0, NaN, false}};
  for (const Case& k : cases) {
    GeoCoordinate c;
    c.setLatLon(k.lat, k.lon);
    EXPECT_EQ(c.valid(), k.valid) << k.lat << " " << k.lon;
  }
}

TEST(GeoCoordinate, ResetMarksItInvalidOnceAndKeepsTheHeight) {
  GeoCoordinate c;
  c.setHeight(812.5);
  QSignalSpy changed(&c, &GeoCoordinate::changed);
  c.reset();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(c.valid());
  // The invalid state is stored as a position out of range and not as a separate flag a caller
  // would have to clear, so any later valid position ends it.
  EXPECT_EQ(c.lat(), 95.0);
  EXPECT_EQ(c.lon(), 185.0);
  EXPECT_EQ(c.height(), 812.5);
  c.reset();
  // The second reset writes the 95 and 185 already stored, so it falls under the rule that equal
  // values do not notify.
  EXPECT_EQ(changed.count(), 1) << "a reset coordinate stays quiet";
}

TEST(GeoCoordinate, SetCopiesPositionAndHeightAndIgnoresNull) {
  GeoCoordinate a, b;
  a.setLatLonHeight(46.5, 10.25, 2450.0);
  QSignalSpy changed(&b, &GeoCoordinate::changed);
  b.set(nullptr);
  EXPECT_EQ(changed.count(), 0);
  b.set(&a);
  // Position and height arrive together, with one signal for both.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(b.lat(), 46.5);
  EXPECT_EQ(b.lon(), 10.25);
  EXPECT_EQ(b.height(), 2450.0);
  b.set(&a);
  EXPECT_EQ(changed.count(), 1);
}

TEST(GeoCoordinate, UtmInputTakesThePositionsOwnZone) {
  GeoCoordinate c;
  c.setHeight(5.0);
  // 400 km east of zone 32's central meridian: past its eastern edge (12 E).
  c.setUtm(900000.0, 5210000.0, 32, false);
  EXPECT_GT(c.lon(), 12.0);
  // The zone passed in only says how to read the easting and northing. The coordinate then derives
  // its own zone from the resulting longitude, so the values read back differ from those put in.
  EXPECT_EQ(c.utmZone(), 33);
  EXPECT_EQ(c.height(), 5.0) << "height untouched";
  expectDerivedFromPosition(c);

  GeoCoordinate back;
  // Uses the zone and hemisphere the coordinate reports, which belong to its recomputed easting
  // and northing. The 32 given above would not match them any more.
  back.setUtmHeight(c.utmX(), c.utmY(), 77.0, c.utmZone(), c.utmSouth());
  EXPECT_NEAR(back.lat(), c.lat(), 1e-8);
  EXPECT_NEAR(back.lon(), c.lon(), 1e-8);
  EXPECT_EQ(back.height(), 77.0);

  GeoCoordinate south;
  // Easting 500000 is the central meridian, 15 E for zone 33, and the northing lies 1 km south of
  // the equator.
  south.setUtm(500000.0, 10000000.0 - 1000.0, 33, true);
  EXPECT_NEAR(south.lon(), 15.0, 1e-9);
  EXPECT_LT(south.lat(), 0.0);
  EXPECT_TRUE(south.utmSouth());
}

TEST(GeoCoordinate, GaussKruegerValuesRoundTripThroughSetGk) {
  GeoCoordinate c;
  c.setLatLon(47.42, 10.98); // GK zone 4 (12 E), 3-degree zones
  // The millions of the easting hold the zone number. Zones are 3 degrees apart, and 10.98 / 3 =
  // 3.66 is nearest to 4.
  EXPECT_EQ(int(c.gkX() / 1000000.0), 4);
  EXPECT_NEAR(c.gkY(), 5254000.0, 5000.0);
  const double gkX = c.gkX(), gkY = c.gkY();

  GeoCoordinate back;
  QSignalSpy changed(&back, &GeoCoordinate::changed);
  back.setGk(gkX, gkY);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_NEAR(back.lat(), 47.42, 1e-7);
  EXPECT_NEAR(back.lon(), 10.98, 1e-7);

  c.setLatLon(50.733992, 7.099814); // zone 2
  // 7.1 / 3 = 2.37 is nearest to 2. A value kept from the earlier position would still begin with
  // 4.
  EXPECT_EQ(int(c.gkX() / 1000000.0), 2) << "recomputed after a change";
  c.reset();
  // An invalid position has no Gauss-Krueger value. The result is NaN, so a caller has to test
  // with isnan and not by comparing.
  EXPECT_TRUE(std::isnan(c.gkX()));
}

TEST(GeoCoordinate, LerpMovesAlongTheUtmLineAndNotifiesPositionAndHeight) {
  GeoCoordinate a, b, target;
  a.setLatLonHeight(47.0, 11.0, 100.0);
  b.setLatLonHeight(47.1, 11.2, 300.0);
  // The interpolation needs both ends in one zone, since eastings of different zones are measured
  // from different meridians.
  ASSERT_EQ(a.utmZone(), b.utmZone());
  QSignalSpy changed(&target, &GeoCoordinate::changed);
  target.setByLerp(&a, &b, 0.5);
  // Unlike setLatLonHeight(), which sends one signal, so a listener sees the new position before
  // the new height is announced.
  EXPECT_EQ(changed.count(), 2) << "once for the position, once for the height";
  EXPECT_NEAR(target.utmX(), (a.utmX() + b.utmX()) / 2, 1e-3);
  EXPECT_NEAR(target.utmY(), (a.utmY() + b.utmY()) / 2, 1e-3);
  EXPECT_DOUBLE_EQ(target.height(), 200.0);

  target.setByLerp(&a, &b, 1.5);
  EXPECT_NEAR(target.utmX(), a.utmX() + 1.5 * (b.utmX() - a.utmX()), 1e-3) << "extrapolates";
  // The factor is not limited to 0..1: 100 + 1.5 * (300 - 100) = 400.
  EXPECT_DOUBLE_EQ(target.height(), 400.0);

  a.setByLerp(&a, &b, 1.0);
  EXPECT_NEAR(a.utmX(), b.utmX(), 1e-3) << "the target may be an argument";
  EXPECT_DOUBLE_EQ(a.height(), 300.0);
}

TEST(GeoCoordinate, LerpLeavesTheTargetAloneForBadArguments) {
  GeoCoordinate west, east, invalid, target;
  west.setLatLon(47.0, 11.9);
  east.setLatLon(47.0, 12.1);
  invalid.reset();
  ASSERT_NE(west.utmZone(), east.utmZone());
  GeoCoordinate north, south;
  // Both points lie in zone 32 and differ only in hemisphere. Their northings are about 110 and
  // 9999890, so a plain midpoint would land near 5000000, far from either.
  north.setLatLon(0.001, 9.0);
  south.setLatLon(-0.001, 9.0);
  const double lat = target.lat();
  QSignalSpy changed(&target, &GeoCoordinate::changed);
  target.setByLerp(&west, &east, 0.5);
  target.setByLerp(&north, &south, 0.5);
  target.setByLerp(&west, &invalid, 0.5);
  target.setByLerp(nullptr, &west, 0.5);
  target.setByLerp(&west, nullptr, 0.5);
  // Two zones, two hemispheres, an invalid end and a null on either side: each call returns
  // without a signal or a partial change.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(target.lat(), lat);
}

TEST(GeoCoordinate, MetricDistanceWithinOneZoneOnly) {
  GeoCoordinate a, b;
  a.setLatLonHeight(47.0, 11.0, 1000.0);
  // Placed by grid offsets, so the expected distance follows from the numbers directly.
  b.setUtmHeight(a.utmX() + 300.0, a.utmY() + 400.0, 2200.0, a.utmZone(), a.utmSouth());
  EXPECT_NEAR(a.metricDistanceTo(&b), 1300.0, 1e-3) << "sqrt(300^2 + 400^2 + 1200^2)";
  EXPECT_NEAR(b.metricDistanceTo(&a), 1300.0, 1e-3);
  // Zero also stands for "cannot be measured", here and for different zones or invalid positions.
  // A caller cannot tell that from two coordinates at the same place.
  EXPECT_EQ(a.metricDistanceTo(nullptr), 0.0);
  b.setLatLon(47.0, 12.5);
  EXPECT_EQ(a.metricDistanceTo(&b), 0.0) << "different zones";
  b.reset();
  EXPECT_EQ(a.metricDistanceTo(&b), 0.0);
  EXPECT_EQ(b.metricDistanceTo(&a), 0.0);
}

TEST(GeoCoordinate, CartesianGoesThroughTheDefaultDatumInFloats) {
  GeoCoordinate c;
  c.setLatLonHeight(46.8, 9.9, 2800.0);
  const Vector3<float> p = c.toCartesian();
  const Vector3<float> expected = trDatum::defaultDatum().toCartesian(GeodCoordT<float>(46.8f, 9.9f), 2800.0f);
  // Exact equality holds because the expected value is computed from the same float inputs, with
  // latitude and longitude narrowed before the conversion.
  EXPECT_EQ(p.x, expected.x);
  EXPECT_EQ(p.y, expected.y);
  EXPECT_EQ(p.z, expected.z);

  GeoCoordinate back;
  QSignalSpy changed(&back, &GeoCoordinate::changed);
  back.setCartesian(p);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_NEAR(back.lat(), 46.8, 1e-5);
  EXPECT_NEAR(back.lon(), 9.9, 1e-5);
  // Near 6.4 million metres neighbouring floats are 0.5 m apart, so the height cannot come back
  // exactly.
  EXPECT_NEAR(back.height(), 2800.0, 2.0) << "float metres at the earth's radius";
}

TEST(GeoCoordinate, UnpacksCoordinatesOutOfQmlValuesAndSkipsOtherObjects) {
  GeoCoordinate a, b;
  QObject other;
  EXPECT_EQ(GeoCoordinate::unpackVariant(QVariant::fromValue<QObject*>(&a)), std::vector<GeoCoordinate*>{&a});
  // A QObject of another type, a plain number and an empty value each give an empty list, not a
  // null entry.
  EXPECT_TRUE(GeoCoordinate::unpackVariant(QVariant::fromValue<QObject*>(&other)).empty());
  EXPECT_TRUE(GeoCoordinate::unpackVariant(QVariant(12)).empty());
  EXPECT_TRUE(GeoCoordinate::unpackVariant(QVariant()).empty());
  const QVariantList list{QVariant::fromValue<QObject*>(&a), QVariant::fromValue<QObject*>(&other),
                          QVariant(QStringLiteral("text")), QVariant::fromValue<QObject*>(&b)};
  // The order of the list is kept, and the entries that are no coordinates leave no gap.
  EXPECT_EQ(GeoCoordinate::unpackVariant(list), (std::vector<GeoCoordinate*>{&a, &b}));
}

TEST(GeoCoordinate, IsCreatableAndWritableFromQml) {
  QQmlEngine engine;
  bridgetest::QmlObject made = bridgetest::createQml(engine, R"(
    QtObject {
      property GeoCoordinate a: GeoCoordinate { height: 12.5 }
      property GeoCoordinate b: GeoCoordinate {}
      property var list: [a, 7, b]
      property int zone: a.utmZone
      function move() { b.setLatLonHeight(47.5, 13.1, 900); a.setByLerp(a, b, 0); return a.metricDistanceTo(b) }
    })");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  auto* a = made.object->property("a").value<GeoCoordinate*>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->height(), 12.5);
  // Both coordinates keep the default position, which lies in zone 32.
  EXPECT_EQ(made.object->property("zone").toInt(), 32);
  EXPECT_EQ(GeoCoordinate::unpackVariant(made.object->property("list")).size(), 2u);
  QVariant distance;
  // An untyped QML function returns its result as a QVariant, so the return argument must be
  // declared as one for the call to be found.
  ASSERT_TRUE(QMetaObject::invokeMethod(made.object.get(), "move", Q_RETURN_ARG(QVariant, distance)));
  // move() puts b at 13.1 E in zone 33 while a stays at 7.1 E in zone 32. The interpolation then
  // leaves a alone, and the distance is the 0 given for different zones.
  EXPECT_EQ(distance.toDouble(), 0.0) << "the two lie in different zones";
}
