// Geometry ports over the OGR geometries of attached shapefiles: point,
// line, multi-line, polygon and multi-polygon access, edits, the projected
// position on the terrain and simplification.

#include "ShapeModelSupport.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace shapetest;

namespace {

// One shapefile over a UTM layer of the given type with one stored feature.
struct Stored {
  // Attaches the layer with its one feature and keeps plain pointers to the object and its ports.
  // They are reached through the shapefile member, so use them while this Stored exists.
  Stored(OGRwkbGeometryType type, const std::string& wkt, const char* proj4 = kUtm32) : shapefile(false, false) {
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({}, type, proj4, &layer);
    storeFeature(layer, {}, wkt);
    EXPECT_TRUE(shapefile.attach(source, layer, false));
    EXPECT_EQ(shapefile.getObjects().size(), 1u);
    object = shapefile.getObjects().begin()->second;
    data = object->getDataPort();
    port = data->getGeometry();
  }
  // Counter of geometry changes. The tests read it before and after a call to tell an edit from a
  // call that did nothing.
  unsigned geometryNumber() const { return data->getTransactionNumber(shp::TRANSACTION_GEOMETRY); }
  // The geometry the feature holds at this moment. Some edits put a new geometry in its place, so
  // ask again after an edit instead of keeping the pointer. The cast is unchecked and relies on
  // the port being the persistent one.
  OGRGeometry* geometry() const {
    return static_cast<shp::SHPObjectPersistentDataPort*>(data)->m_pFeature->GetGeometryRef();
  }
  shp::SHPShapefile shapefile;
  shp::SHPObject* object = nullptr;
  shp::SHPObjectDataPort* data = nullptr;
  shp::SHPObjectGeometryPort* port = nullptr;
};

std::vector<Vector3<float>> points(shp::SHPObjectGeometryPort* port) {
  std::vector<Vector3<float>> out;
  for (int i = 0; i < port->getNumPoints(); ++i)
    out.push_back(port->getPoint(i));
  return out;
}

using P = Vector3<float>;

} // namespace

// A point port ignores the index: getPoint(5) answers with the one point there is. Five editing
// calls follow but the number rises by four, and the point written by the last insertion is still
// there after deletePoint(0).
TEST(ShapeGeometryPort, PointPort) {
  Stored s(wkbPoint25D, "POINT (700000 5200000 12)");
  EXPECT_EQ(s.port->getNumPoints(), 1);
  EXPECT_EQ(s.port->getPoint(5), P(700000, 5200000, 12));
  EXPECT_EQ(s.port->getType(), wkbPoint25D);
  EXPECT_EQ(s.port->getParent(), &s.shapefile);
  const unsigned before = s.geometryNumber();
  s.port->setPoint(3, P(1, 2, 3));
  s.port->addPoint(P(4, 5, 6));
  s.port->insertPoint(P(7, 8, 9));
  s.port->insertPoint(0, P(10, 11, 12));
  s.port->deletePoint(0);
  EXPECT_EQ(s.geometryNumber(), before + 4);
  EXPECT_EQ(s.port->getPoint(0), P(10, 11, 12));
}

// Every edit raises the geometry number by exactly one, hence the ++n before each comparison.
TEST(ShapeGeometryPort, LineEdits) {
  Stored s(wkbLineString25D, "LINESTRING (0 0 0,10 0 1,20 0 2,30 0 3,40 0 4)");
  EXPECT_EQ(s.port->getNumPoints(), 5);
  unsigned n = s.geometryNumber();
  s.port->setPoint(1, P(10, 5, 1));
  EXPECT_EQ(s.port->getPoint(1), P(10, 5, 1));
  EXPECT_EQ(s.geometryNumber(), ++n);
  s.port->addPoint(P(50, 0, 5));
  EXPECT_EQ(s.port->getNumPoints(), 6);
  EXPECT_EQ(s.geometryNumber(), ++n);
  // The new point takes index 2 and the former one there, (20, 0, 2), moves to 3.
  s.port->insertPoint(2, P(15, 0, 9));
  EXPECT_EQ(points(s.port), (std::vector<P>{{0, 0, 0}, {10, 5, 1}, {15, 0, 9}, {20, 0, 2}, {30, 0, 3}, {40, 0, 4}, {50, 0, 5}}));
  EXPECT_EQ(s.geometryNumber(), ++n);
  // Seven points become six and the rest move down, so the former index 1 is now the first.
  s.port->deletePoint(0);
  EXPECT_EQ(s.port->getNumPoints(), 6);
  EXPECT_EQ(s.port->getPoint(0), P(10, 5, 1));
  EXPECT_EQ(s.geometryNumber(), ++n);
  // The replaced geometry keeps the layer's reference system.
  EXPECT_NE(s.geometry()->getSpatialReference(), nullptr);
}

TEST(ShapeGeometryPort, DeletingAPointOutsideTheLineCopiesIt) {
  Stored s(wkbLineString25D, "LINESTRING (0 0 0,1 0 0,2 0 0,3 0 0,4 0 0)");
  // Kept for comparing addresses and not to be read after the deletion, when the feature holds
  // another geometry.
  const OGRGeometry* old = s.geometry();
  const auto before = points(s.port);
  const unsigned n = s.geometryNumber();
  // Index 7 is beyond the five points. The points stay as they were, yet the geometry is replaced
  // and the change is counted, so the number alone does not prove that a point went.
  s.port->deletePoint(7);
  EXPECT_NE(s.geometry(), old);
  EXPECT_EQ(points(s.port), before);
  EXPECT_EQ(s.geometryNumber(), n + 1);
}

TEST(ShapeGeometryPort, InsertWherePointFitsBest) {
  // Two distinct points: between them.
  Stored two(wkbLineString25D, "LINESTRING (700000 5200000 0,701000 5200000 0)");
  two.port->insertPoint(P(700500, 5200100, 7));
  EXPECT_EQ(two.port->getNumPoints(), 3);
  EXPECT_EQ(two.port->getPoint(1), P(700500, 5200100, 7));

  // Nearest segment wins.
  Stored three(wkbLineString25D, "LINESTRING (700000 5200000 0,701000 5200000 0,701000 5201000 0)");
  // On the map the point lies 100 m beside the second segment, but about 608 m from the nearest
  // end of the first (100 across, 600 along). It therefore goes between points 1 and 2 and becomes
  // index 2.
  three.port->insertPoint(P(701100, 5200600, 0));
  EXPECT_EQ(three.port->getPoint(2), P(701100, 5200600, 0));

  // One point or none: appended.
  Stored one(wkbLineString25D, "LINESTRING (700000 5200000 0)");
  one.port->insertPoint(P(1, 2, 3));
  EXPECT_EQ(points(one.port), (std::vector<P>{{700000, 5200000, 0}, {1, 2, 3}}));
  Stored empty(wkbLineString25D, "LINESTRING EMPTY");
  empty.port->insertPoint(P(1, 2, 3));
  EXPECT_EQ(points(empty.port), (std::vector<P>{{1, 2, 3}}));

  // Only zero-length segments: no distance is a number, the point is appended.
  Stored same(wkbLineString25D, "LINESTRING (700000 5200000 0,700000 5200000 0)");
  same.port->insertPoint(P(700500, 5200000, 0));
  EXPECT_EQ(same.port->getNumPoints(), 3);
  EXPECT_EQ(same.port->getPoint(2), P(700500, 5200000, 0));
}

TEST(ShapeGeometryPort, MultiLinePortWorksOnItsCurrentPart) {
  Stored s(wkbMultiLineString25D, "MULTILINESTRING ((0 0 0,1 1 1),(5 5 5,6 6 6,7 7 7))");
  auto* multi = dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(s.port);
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->getNumGeometries(), 2u);
  // Before a part is chosen there is no line.
  EXPECT_EQ(multi->getNumPoints(), 0);
  const unsigned n = s.geometryNumber();
  // Without a current part the point has nowhere to go: the call is dropped and not counted as a
  // change.
  multi->addPoint(P(1, 2, 3));
  EXPECT_EQ(s.geometryNumber(), n);
  multi->setCurrentGeometry(1);
  EXPECT_EQ(multi->getNumPoints(), 3);
  EXPECT_EQ(multi->getPoint(2), P(7, 7, 7));
  multi->addPoint(P(8, 8, 8));
  EXPECT_EQ(multi->getNumPoints(), 4);
  EXPECT_EQ(s.geometryNumber(), n + 1);
  // One past the last of two parts. The choice is accepted but leaves no geometry behind it, so
  // callers have to expect null.
  multi->setCurrentGeometry(2);
  EXPECT_EQ(multi->getInternalGeometry(), nullptr);
}

TEST(ShapeGeometryPort, PolygonRings) {
  LogLevels levels;
  Stored s(wkbPolygon25D, "POLYGON ((0 0 1,10 0 1,10 10 1,0 0 1),(2 2 2,3 2 2,3 3 2,2 2 2))");
  auto* polygon = dynamic_cast<shp::SHPPolygonGeometryPort*>(s.port);
  ASSERT_NE(polygon, nullptr);
  // Rings come with their closing point, so a triangle has four points and the first equals the
  // last.
  EXPECT_EQ(polygon->getExteriorRing(), (std::vector<P>{{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 0, 1}}));
  EXPECT_EQ(polygon->getNumInteriorRings(), 1u);
  EXPECT_EQ(polygon->getInteriorRing(0).size(), 4u);
  testsupport::LogCapture capture;
  // A ring number out of range gives an empty ring and one log message, not a failure.
  EXPECT_TRUE(polygon->getInteriorRing(3).empty());
  EXPECT_EQ(capture.count("A polygon ring is requested which doesn't exist. Ring number: 3"), 1u);
  // Point operations do nothing.
  EXPECT_EQ(s.port->getNumPoints(), 0);
  EXPECT_EQ(s.port->getPoint(0), P(0, 0, 0));
  EXPECT_EQ(s.port->getProjectedPosition(), P(0, 0, 0));
  const unsigned n = s.geometryNumber();
  s.port->addPoint(P(1, 1, 1));
  EXPECT_EQ(s.geometryNumber(), n);
}

TEST(ShapeGeometryPort, MultiPolygonHandsOutFreshPartPorts) {
  Stored s(wkbMultiPolygon, "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 6,5 5)))");
  auto* multi = dynamic_cast<shp::SHPMultiPolygonGeometryPort*>(s.port);
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->getNumGeometries(), 2u);
  // Each call makes a new port that belongs to the caller, hence the unique_ptr. Two requests for
  // the same part give two ports.
  std::unique_ptr<shp::SHPPolygonGeometryPort> a(multi->getPolygonPort(1));
  std::unique_ptr<shp::SHPPolygonGeometryPort> b(multi->getPolygonPort(1));
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->getExteriorRing().size(), 5u);
  EXPECT_EQ(a->getExteriorRing()[0], P(5, 5, 0));
  // A part that does not exist still yields a port, one without rings, so the result can be used
  // without a check for null.
  std::unique_ptr<shp::SHPPolygonGeometryPort> missing(multi->getPolygonPort(7));
  EXPECT_TRUE(missing->getExteriorRing().empty());
  EXPECT_EQ(missing->getNumInteriorRings(), 0u);
  EXPECT_EQ(s.port->getProjectedPosition(), P(0, 0, 0));
}

TEST(ShapeGeometryPort, ProjectedPosition) {
  // Envelope centre; z only for points.
  Stored line(wkbLineString25D, "LINESTRING (0 0 50,10 20 50)");
  // The centre is (0 + 10) / 2 and (0 + 20) / 2. The line's height of 50 is dropped.
  EXPECT_EQ(line.port->getProjectedPosition(), P(5, 10, 0));
  Stored high(wkbPoint25D, "POINT (700000 5200000 5)");
  EXPECT_EQ(high.port->getProjectedPosition(), P(700000, 5200000, 0.5f));
  // z = 0: the terrain, when the point lies on it.
  Stored flat(wkbPoint25D, "POINT (700000 5200000 0)");
  EXPECT_EQ(flat.port->getProjectedPosition(), P(700000, 5200000, 0));
  // The field covers 46 to 48 degrees north and 11 to 12 east. Easting 700000 in zone 32 is about
  // 11.6 degrees east and lies inside, while 300000 is about 6.4 and lies outside.
  FlatField field(1234, 46, 48, 11, 12);
  FakeTerrainInfo info(&field);
  EXPECT_EQ(flat.port->getProjectedPosition(), P(700000, 5200000, 1234));
  Stored outside(wkbPoint25D, "POINT (300000 5200000 0)");
  EXPECT_EQ(outside.port->getProjectedPosition(), P(300000, 5200000, 0));
  // The one call came from the point inside. For the point outside, the field was not even asked
  // for a height.
  EXPECT_EQ(field.calls, 1);
  // This info takes over from the one above while that still exists. Without a field the height
  // falls back to 0.
  FakeTerrainInfo none(nullptr);
  EXPECT_EQ(flat.port->getProjectedPosition(), P(700000, 5200000, 0));
}

TEST(ShapeGeometryPort, SimplifyThinsInTheLayersReference) {
  LogLevels levels;
  // A straight line with a 1 cm wobble: the ends stay.
  Stored s(wkbLineString25D, "LINESTRING (700000 5200000 0,700500 5200000.01 0,701000 5200000 0)");
  const unsigned n = s.geometryNumber();
  s.port->simplify(1.0f, false);
  EXPECT_EQ(s.geometryNumber(), n + 1);
  ASSERT_EQ(s.port->getNumPoints(), 2);
  // The margin of 2 m leaves room for float coordinates, whose step near 5200000 is already 0.5.
  EXPECT_NEAR(s.port->getPoint(0).x, 700000.0f, 2.0f);
  EXPECT_NEAR(s.port->getPoint(0).y, 5200000.0f, 2.0f);
  EXPECT_NEAR(s.port->getPoint(1).x, 701000.0f, 2.0f);
  EXPECT_NE(s.geometry()->getSpatialReference(), nullptr);

  // A corner of 100 m stays at one metre tolerance and goes at 1 km.
  Stored corner(wkbLineString25D, "LINESTRING (700000 5200000 0,700500 5200100 0,701000 5200000 0)");
  corner.port->simplify(1.0f, false);
  EXPECT_EQ(corner.port->getNumPoints(), 3);
  // Works on the result of the call before, which still has its corner.
  corner.port->simplify(1000.0f, false);
  EXPECT_EQ(corner.port->getNumPoints(), 2);

  // Cartesian output: no reference, logged.
  Stored cartesian(wkbLineString25D, "LINESTRING (700000 5200000 0,701000 5200000 0)");
  testsupport::LogCapture capture;
  cartesian.port->simplify(1.0f, true);
  EXPECT_EQ(capture.count("output will be in cartesian space and will thus get no spatial reference"), 1u);
  EXPECT_EQ(cartesian.geometry()->getSpatialReference(), nullptr);
  // Tells the two spaces apart: the map coordinates (700000, 5200000) have a length of about
  // 5.2e6, while a point on the globe lies some 6.37e6 from its centre.
  EXPECT_GT(cartesian.port->getPoint(0).length(), 6e6f);
}

TEST(ShapeGeometryPort, SimplifyToAPointCount) {
  // Already within the count after the first pass at tolerance 1.
  Stored few(wkbLineString25D, "LINESTRING (700000 5200000 0,700500 5200100 0,701000 5200000 0)");
  // The type of the argument chooses the overload: an int is a point count, a float a tolerance.
  // simplify(1, false) and simplify(1.0f, false) are different requests.
  few.port->simplify(10, false);
  EXPECT_EQ(few.port->getNumPoints(), 3);
  // A zig-zag thinned until at most four points remain.
  Stored zig(wkbLineString25D,
             "LINESTRING (700000 5200000 0,700100 5200050 0,700200 5200000 0,700300 5200060 0,700400 5200000 0,"
             "700500 5200070 0,700600 5200000 0,700700 5200080 0,700800 5200000 0)");
  // The nine points swing by 50 to 80 m, far more than the first tolerance of 1, so a single pass
  // cannot get down to four. The checks give a range, because the exact number depends on how the
  // tolerance grows.
  zig.port->simplify(4, false);
  EXPECT_LE(zig.port->getNumPoints(), 4);
  EXPECT_GE(zig.port->getNumPoints(), 2);
  // A count the thinning cannot reach ends after a bounded number of rounds.
  Stored unreachable(wkbLineString25D, "LINESTRING (700000 5200000 0,700500 5200100 0,701000 5200000 0)");
  // Thinning keeps both ends of a line, so two points are the least it can reach.
  unreachable.port->simplify(1, false);
  EXPECT_EQ(unreachable.port->getNumPoints(), 2);
  // A negative count never repeats.
  Stored negative(wkbLineString25D, "LINESTRING (700000 5200000 0,700500 5200100 0,701000 5200000 0)");
  // The single pass at tolerance 1 keeps the 100 m corner, hence three points. With repeated
  // passes it would go, as in the case above.
  negative.port->simplify(-3, false);
  EXPECT_EQ(negative.port->getNumPoints(), 3);
}

TEST(ShapeGeometryPort, SimplifyOfAPointLayerMakesALine) {
  Stored s(wkbPoint25D, "POINT (700000 5200000 0)");
  s.port->simplify(1.0f, false);
  ASSERT_NE(s.geometry(), nullptr);
  // Flattening removes the height flag, so the check accepts a line with or without z.
  EXPECT_EQ(wkbFlatten(s.geometry()->getGeometryType()), wkbLineString);
  // Polygon layers are left alone.
  Stored polygon(wkbPolygon, "POLYGON ((0 0,1 0,1 1,0 0))");
  const unsigned n = polygon.geometryNumber();
  polygon.port->simplify(1.0f, false);
  EXPECT_EQ(polygon.geometryNumber(), n);
}
