// The legacy drawing path without a GL context: the bounding-box tree, the
// line and point geometry of the shape objects, and their bad input.

#include "ShapeModelSupport.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/render/Camera.h"
#include "engine/shapes/shp/SHPBBoxTree.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace shapetest;
using V = Vector3<float>;

namespace {

// An object with the box of the vertices the test gives it.
class BoxObject : public shp::SHPObject {
public:
  BoxObject(shp::SHPShapefile* shapefile, shp::SHPObjectDataPort* port) : SHPObject(shapefile, port) {}
  // The bounding box comes from these vertices: updateBoundingBox() ends up with the box they
  // span, so a test sets the vertices first and updates the box afterwards.
  VertexList& updateVolumeGeometry(shp::SHPShapefileRenderer*) override { return vertices; }
  void renderTexture() override {}
  void renderVolume() override {}
  void renderTextureEditable() override {}
  void renderVolumeEditable() override {}
  // The tree looks at this flag both when it is built and when it is asked for visible objects, so
  // it matters whether a test calls this before or after TreeScene::build().
  void setCullable(bool on) { m_bCullable = on; }
  VertexList vertices;
};

// The renderer is declared before the shapefile that takes its address, so it is built first and
// destroyed last. Likewise the objects and the merged box stand before the tree that is built from
// them.
struct TreeScene {
  TreeScene() : shapefile(&renderer, false, false) {
    // The orientation is static state shared by the whole process. Identity keeps the boxes
    // parallel to x, y and z, and the merging in build() as well as the expected numbers depend on
    // that.
    shp::SHPMap::setOrientation(Matrix3x3T<float>::identity());
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({}, wkbPoint25D, kUtm32, &layer);
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(shapefile.attach(source, layer, false));
  }
  // A box of the given centre and half extents.
  BoxObject* add(V centre, V half = V(1, 1, 1)) {
    // The feature's point is the same for all objects and has no influence on the tree; position
    // and size come from the vertices set below.
    auto* port = new shp::SHPObjectPersistentDataPort(&shapefile, makeFeature(shapefile.getLayer(), {}, "POINT (1 2 3)"));
    auto* o = new BoxObject(&shapefile, port);
    // Two opposite corners are enough to span a box: centre (4, 0, 0) with half extents (3, 1, 1)
    // gives (1, -1, -1) and (7, 1, 1).
    o->vertices = {centre - half, centre + half};
    // Must follow the vertices and precede build(), which dereferences the box of each object.
    o->updateBoundingBox();
    shapefile.addSHPObject(o);
    objects.push_back(o);
    return o;
  }
  // The tree over all objects, inside their merged box.
  void build(unsigned depth) {
    // Needs at least one object. The first box is copied for its axes, then lo and hi grow over
    // all objects. Boxes of half extent 1 at x = 0 and x = 10 give lo.x = -1 and hi.x = 11, so
    // centre.x = 5 and halfExtents.x = 6.
    box = OBB<float>(*objects.front()->getBoundingBox());
    V lo = box.centre - box.halfExtents, hi = box.centre + box.halfExtents;
    for (shp::SHPObject* o : objects) {
      const OBB<float>* b = o->getBoundingBox();
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], b->centre[i] - b->halfExtents[i]);
        hi[i] = std::max(hi[i], b->centre[i] + b->halfExtents[i]);
      }
    }
    box.centre = (lo + hi) / 2.0f;
    box.halfExtents = (hi - lo) / 2.0f;
    // The tree gets the address of a member, not of a local, so the box is still there when the
    // tests query the nodes later.
    tree.build(objects, &box, depth, false);
  }
  std::vector<shp::SHPObject*> visible(const Camera& camera) {
    // The list starts with a null entry on purpose: the tests compare the whole result, so a query
    // that appended to the list instead of replacing its content would fail.
    std::vector<shp::SHPObject*> out{nullptr};
    tree.getVisibleObjects(camera, out);
    return out;
  }
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile;
  std::vector<shp::SHPObject*> objects;
  OBB<float> box;
  shp::SHPBBoxTree tree{nullptr, false};
};

// At the origin looking down -z with a 90 degree square view.
Camera lookingDown() {
  Camera c;
  c.setLookAt(Vector3<double>(0, 0, 0), Vector3<double>(0, 0, -1), Vector3<double>(0, 1, 0));
  // With 90 degrees and a square picture the view reaches as far to each side as it is deep: at z
  // = -50 it spans x and y from -50 to 50.
  c.setFoV(90);
  c.setDistanceRange(1, 1000);
  c.setResolution(100, 100, 0, 0, 1.0);
  return c;
}

// Turns a node's entries into pairs that compare with ==, so an expectation covers the objects,
// their straddling flags and their order at once.
std::vector<std::pair<shp::SHPObject*, bool>> entries(const shp::SHPBBoxTreeNode* node) {
  std::vector<std::pair<shp::SHPObject*, bool>> out;
  for (const auto& e : node->getEntries())
    out.emplace_back(e.object, e.straddling);
  return out;
}

} // namespace

TEST(ShapeBBoxTree, LongestAxisPrefersTheLowerAxisOnTies) {
  struct Case {
    V half;
    int axis;
  } cases[] = {{V(3, 2, 1), 0}, {V(1, 3, 2), 1}, {V(1, 2, 3), 2}, {V(2, 2, 2), 0},
               {V(1, 2, 2), 1}, {V(2, 1, 2), 0}, {V(0, 0, 0), 0}};
  // The tie cases fix the comparison: (1, 2, 2) must give y and not z, (2, 1, 2) must give x, and
  // a box without any size still gets a valid axis, 0.
  for (const Case& c : cases) {
    OBB<float> box;
    box.halfExtents = c.half;
    EXPECT_EQ(int(shp::SHPBBoxTreeNode::longestAxis(box)), c.axis) << c.half.x << " " << c.half.y << " " << c.half.z;
  }
}

TEST(ShapeBBoxTree, TwoObjectsSplitAtTheMeanOfTheirCentres) {
  TreeScene s;
  BoxObject* a = s.add(V(0, 0, 0));
  BoxObject* b = s.add(V(10, 0, 0));
  s.build(1);
  const shp::SHPBBoxTreeNode& root = s.tree.getRoot();
  ASSERT_NE(root.getLeft(), nullptr);
  ASSERT_NE(root.getRight(), nullptr);
  // The root keeps its entries; the children split the box at x = 5.
  EXPECT_EQ(root.getEntries().size(), 2u);
  // The merged box runs from -1 to 11 in x. Cut at (0 + 10) / 2 = 5, the left part is -1 to 5,
  // centre 2 and half extent 3, and the right part is 5 to 11, centre 8. The other axes keep their
  // extent of 1.
  EXPECT_FLOAT_EQ(root.getLeft()->getBox()->centre.x, 2.0f);
  EXPECT_FLOAT_EQ(root.getLeft()->getBox()->halfExtents.x, 3.0f);
  EXPECT_FLOAT_EQ(root.getRight()->getBox()->centre.x, 8.0f);
  EXPECT_FLOAT_EQ(root.getRight()->getBox()->halfExtents.y, 1.0f);
  using E = std::vector<std::pair<shp::SHPObject*, bool>>;
  // Neither box touches the split: a ends at 1 and b begins at 9, so each object is entered once
  // and without the straddling flag.
  EXPECT_EQ(entries(root.getLeft()), (E{{a, false}}));
  EXPECT_EQ(entries(root.getRight()), (E{{b, false}}));
}

TEST(ShapeBBoxTree, EqualCentresGoRightAndStraddleLeft) {
  TreeScene s;
  BoxObject* a = s.add(V(0, 0, 0), V(3, 1, 1));
  BoxObject* b = s.add(V(0, 0, 0), V(2, 1, 1));
  // This box has no extent along x and lies exactly in the split plane at 0. It is still expected
  // as a straddler on the left, so touching the plane counts as crossing it.
  BoxObject* c = s.add(V(0, 0, 0), V(0, 1, 1));
  s.build(1);
  const shp::SHPBBoxTreeNode& root = s.tree.getRoot();
  ASSERT_NE(root.getLeft(), nullptr);
  using E = std::vector<std::pair<shp::SHPObject*, bool>>;
  // A centre that equals the split belongs to the right child. All three centres are 0, so all are
  // entered there as regular entries, and once more on the left as straddlers.
  EXPECT_EQ(entries(root.getRight()), (E{{a, false}, {b, false}, {c, false}}));
  EXPECT_EQ(entries(root.getLeft()), (E{{a, true}, {b, true}, {c, true}}));
}

TEST(ShapeBBoxTree, StraddlersFollowTheirExtentAcrossTheSplit) {
  TreeScene s;
  BoxObject* a = s.add(V(0, 0, 0));
  BoxObject* wide = s.add(V(4, 0, 0), V(3, 1, 1)); // reaches over the split at 5
  BoxObject* c = s.add(V(10, 0, 0));
  s.build(1);
  const shp::SHPBBoxTreeNode& root = s.tree.getRoot();
  // The merged box runs from -1 to 11 in x, so the left child covers -1 to 4: centre 1.5 plus half
  // extent 2.5 gives the split position.
  ASSERT_NE(root.getLeft(), nullptr);
  // Three centres: the split is the middle one, 4 (ties go right).
  EXPECT_FLOAT_EQ(root.getLeft()->getBox()->centre.x + root.getLeft()->getBox()->halfExtents.x, 4.0f);
  using E = std::vector<std::pair<shp::SHPObject*, bool>>;
  // The wide box spans 1 to 7. Its centre 4 equals the split, which puts it on the right, and its
  // low end 1 lies below the split, which adds it on the left as a straddler. The others end at 1
  // and begin at 9, so they stay on one side.
  EXPECT_EQ(entries(root.getLeft()), (E{{a, false}, {wide, true}}));
  EXPECT_EQ(entries(root.getRight()), (E{{wide, false}, {c, false}}));
}

TEST(ShapeBBoxTree, LeavesWithoutSplitReturnEverythingVisible) {
  struct Case {
    const char* name;
    int objects;
    unsigned depth;
  } cases[] = {{"one object", 1, 4}, {"depth 0", 3, 0}};
  // Two separate reasons leave the root without children: a single object is not split even with
  // depth to spare, and depth 0 forbids a split even with three objects.
  for (const Case& c : cases) {
    TreeScene s;
    for (int i = 0; i < c.objects; ++i)
      s.add(V(float(i * 10), 0, -50));
    // All boxes lie in view: x is at most 21 at a depth of about 50, where the view reaches about
    // 50 to each side.
    s.build(c.depth);
    EXPECT_EQ(s.tree.getRoot().getLeft(), nullptr) << c.name;
    EXPECT_EQ(s.visible(lookingDown()), s.objects) << c.name;
  }
}

TEST(ShapeBBoxTree, VisibleObjectsComeInRootOrder) {
  TreeScene s;
  // Two in view 50 m ahead, one far to the side, one behind.
  s.add(V(10, 0, -50));
  s.add(V(400, 0, -50));
  s.add(V(-10, 0, -50));
  s.add(V(0, 0, 60));
  s.build(3);
  // The result follows the order of adding, not the position along the split axis: the object at x
  // = 10 was added first and precedes the one at x = -10.
  const std::vector<shp::SHPObject*> expected{s.objects[0], s.objects[2]};
  EXPECT_EQ(s.visible(lookingDown()), expected);
}

TEST(ShapeBBoxTree, RootOutsideTheFrustumReturnsOnlyObjectsThatCannotBeCulled) {
  TreeScene s;
  s.add(V(0, 0, 50));
  BoxObject* pinned = s.add(V(10, 0, 50));
  s.add(V(-10, 0, 50));
  s.build(2);
  EXPECT_TRUE(s.visible(lookingDown()).empty());
  // The flag changes after the build, so the object is already entered in the tree. The query must
  // therefore read the flag anew and return the object although the root's box lies behind the
  // camera.
  pinned->setCullable(false);
  EXPECT_EQ(s.visible(lookingDown()), (std::vector<shp::SHPObject*>{pinned}));
}

TEST(ShapeBBoxTree, ObjectsThatCannotBeCulledAreNotEntered) {
  TreeScene s;
  s.add(V(0, 0, -50));
  // Here the flag is cleared before the build, so the object never gets into the root's entries;
  // only the other one is left.
  s.add(V(10, 0, -50))->setCullable(false);
  s.build(2);
  EXPECT_EQ(s.tree.getRoot().getEntries().size(), 1u);
}

// ---------------------------------------------------------------- geometry

namespace {

// height() subtracts this radius at latitude 47, so the expected heights hold only while the
// default datum is a sphere of this size.
constexpr double kRadius = 6378137.0;

// A renderer placed at 47 N 11 E and a renderable shapefile over a
// longitude/latitude layer with width and extrusion fields.
struct LineScene {
  explicit LineScene(OGRwkbGeometryType type = wkbLineString25D) : shapefile(&renderer, false, false) {
    // Placing the renderer close to the test lines keeps render-space coordinates small, so floats
    // can hold the centimetres that the tests compare.
    renderer.initRenderer(V(trDatum::defaultDatum().toCartesian(GeodCoordT<double>(47.0, 11.0), 0.0)),
                          Matrix3x3T<float>::identity(), false);
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({{"LINE_WIDTH", OFTReal}, {"EXTRUSION", OFTReal}}, type,
                                         kLongLat, &layer);
    EXPECT_TRUE(shapefile.attach(source, layer, false));
  }
  // The offset is static and outlives the scene, so it is set back to zero for the tests that run
  // afterwards.
  ~LineScene() { shp::SHPMap::m_clOffset = V(); }
  // Width and extrusion reach the object through the feature's fields. The defaults give a ribbon
  // 4 wide, 2 to each side of the centre line, raised by 20.
  template <typename T> T* add(const std::string& wkt, const char* width = "4", const char* extrusion = "20") {
    auto* port = new shp::SHPObjectPersistentDataPort(
        &shapefile, makeFeature(shapefile.getLayer(), {{"LINE_WIDTH", width}, {"EXTRUSION", extrusion}}, wkt));
    auto* o = new T(&shapefile, port);
    shapefile.addSHPObject(o);
    return o;
  }
  // Height above the sphere of a relative render-space point.
  static double height(const V& p) {
    // The sum is formed in double: coordinates of several million metres have a float step of 0.5,
    // far above the tolerance of 0.05 used by the tests.
    return std::sqrt((Vector3<double>(p) + Vector3<double>(shp::SHPMap::m_clOffset)).lengthSquared()) - kRadius;
  }
  static double distance(const V& a, const V& b) { return std::sqrt(double((a - b).lengthSquared())); }
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile;
};

} // namespace

TEST(ShapeLineGeometry, TwoPointLineGivesRibbonAndTwoWalls) {
  LineScene s;
  auto* line = s.add<shp::SHPLineString>("LINESTRING (11.0 47.0, 11.002 47.0)");
  const auto& v = line->updateExtrudedGeometry(&s.renderer);
  // Each line point yields six vertices, two for the ribbon and two for each wall, so two points
  // give 12: ribbon 0 to 3, right wall 4 to 7, left wall 8 to 11.
  ASSERT_EQ(v.size(), 12u);
  // The rebuild settles the geometry but leaves the vertex buffer marked, since the new vertices
  // have not been uploaded yet.
  EXPECT_FALSE(line->isGeometryDirty());
  EXPECT_TRUE(line->isVertexBufferDirty());
  // Ribbon R0 L0 R1 L1 at the extrusion height, as wide as the line.
  EXPECT_NEAR(LineScene::distance(v[0], v[1]), 4.0, 1e-2);
  EXPECT_NEAR(LineScene::distance(v[2], v[3]), 4.0, 1e-2);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(LineScene::height(v[i]), 20.0, 0.05) << i;
  // Right wall: (lowered R, R) per point; left wall: (L, lowered L).
  EXPECT_EQ(v[5], v[0]);
  EXPECT_EQ(v[7], v[2]);
  // The walls reach as far below the line as the ribbon lies above it: the line is at height 0,
  // its ribbon at 20 and the lower wall edge at -20. The two walls list their pairs in opposite
  // order, which reverses the winding between the two sides.
  EXPECT_NEAR(LineScene::height(v[4]), -20.0, 0.05);
  EXPECT_EQ(v[8], v[1]);
  EXPECT_EQ(v[10], v[3]);
  EXPECT_NEAR(LineScene::height(v[9]), -20.0, 0.05);
  // The line runs east: the right edge lies south of the centre line.
  const GeodCoordT<double> right = trDatum::defaultDatum().toGeodetic(Vector3<double>(v[0]) + Vector3<double>(shp::SHPMap::m_clOffset));
  EXPECT_LT(right.lat, 47.0);
}

TEST(ShapeLineGeometry, FlatLinesAreDrapedAndLinesWithHeightsKeepThem) {
  // The layer's type tells whether its lines carry heights.
  LineScene flatLayer(wkbLineString);
  FlatField field(500, 46, 48, 10, 12);
  // Nobody is handed this object; it takes effect by existing, so it must be constructed before
  // the geometry is updated and stay alive meanwhile.
  FakeTerrainInfo info(&field);
  auto* flat = flatLayer.add<shp::SHPLineString>("LINESTRING (11.0 47.0, 11.002 47.0)");
  const auto& draped = flat->updateExtrudedGeometry(&flatLayer.renderer);
  // The samples along the line add no points to it: 12 vertices are still six for each of the two
  // given points. The height is the terrain's 500 plus the extrusion of 20.
  ASSERT_EQ(draped.size(), 12u);
  EXPECT_GT(field.calls, 2); // sampled along the line, not only at its ends
  EXPECT_NEAR(LineScene::height(draped[0]), 520.0, 0.05);
  EXPECT_NEAR(LineScene::height(draped[3]), 520.0, 0.05);

  // Heights of its own, scaled by the shapefile's z-scale (0.1).
  LineScene s;
  auto* raised = s.add<shp::SHPLineString>("LINESTRING (11.0 47.0 1000, 11.002 47.0 3000)");
  const auto& own = raised->updateExtrudedGeometry(&s.renderer);
  ASSERT_EQ(own.size(), 12u);
  // 1000 * 0.1 + 20 = 120 and 3000 * 0.1 + 20 = 320. The terrain of 500 is still in place here, so
  // these values also show that a line with its own heights ignores it.
  EXPECT_NEAR(LineScene::height(own[0]), 120.0, 0.05);
  EXPECT_NEAR(LineScene::height(own[2]), 320.0, 0.05);
}

TEST(ShapeLineGeometry, EdgeOffsetsCollapseAtZeroSegmentsAndReversals) {
  LineScene s;
  auto* line = s.add<shp::SHPLineString>("LINESTRING (11.0 47.0, 11.002 47.0)", "2");
  struct Case {
    const char* name;
    std::vector<V> centre;
    std::vector<int> collapsed; // points whose edges fall on the centre
  } cases[] = {
      {"straight", {V(0, 0, 0), V(10, 0, 0), V(20, 0, 0)}, {}},
      {"duplicated inner point", {V(0, 0, 0), V(10, 0, 0), V(10, 0, 0), V(20, 0, 0)}, {1, 2}},
      {"reversal", {V(0, 0, 0), V(10, 0, 0), V(0, 0, 0)}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<V> left, right;
    // No renderer: the up vector is z.
    line->extrudeLineString(c.centre, left, right, nullptr);
    ASSERT_EQ(left.size(), c.centre.size()) << c.name;
    for (std::size_t i = 0; i < c.centre.size(); ++i) {
      const bool collapsed = std::find(c.collapsed.begin(), c.collapsed.end(), int(i)) != c.collapsed.end();
      // The width of 2 puts each edge 1 away from the centre, so left and right are 2 apart
      // wherever the edges do not collapse.
      EXPECT_NEAR(LineScene::distance(left[i], right[i]), collapsed ? 0.0 : 2.0, 1e-5) << c.name << " " << i;
    }
  }
  // The first point: right is along cross(direction, up) = -y for a line along x.
  std::vector<V> left, right;
  line->extrudeLineString({V(0, 0, 0), V(10, 0, 0)}, left, right, nullptr);
  // The direction (1, 0, 0) crossed with the up vector (0, 0, 1) is (0, -1, 0), and half the width
  // of 2 leaves its length at 1.
  EXPECT_EQ(right[0], V(0, -1, 0));
  EXPECT_EQ(left[1], V(10, 1, 0));
  // The vectors still hold two points from the call above, so finding them empty shows that a line
  // too short to extrude also clears its output.
  line->extrudeLineString({V(0, 0, 0)}, left, right, nullptr);
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(right.empty());
}

TEST(ShapeLineGeometry, ALinePointIsInvalid) {
  LineScene s;
  LogLevels levels;
  DEBUG_WARNING_LEVEL = 50;
  auto* line = s.add<shp::SHPLineString>("LINESTRING (11.0 47.0)");
  testsupport::LogCapture log;
  EXPECT_TRUE(line->updateExtrudedGeometry(&s.renderer).empty());
  // Counted before the volume update below, so the single message belongs to the extruded geometry
  // alone.
  EXPECT_EQ(log.count("invalid linestring"), 1u);
  EXPECT_TRUE(line->updateVolumeGeometry(&s.renderer).empty());
}

TEST(ShapeLineGeometry, MultiLinesAppendTheirPartsAndRecordTheirEnds) {
  LineScene s;
  auto* multi = s.add<shp::SHPMultiLineString>(
      "MULTILINESTRING ((11.0 47.0, 11.002 47.0), (11.0 47.01, 11.001 47.01, 11.001 47.02))");
  const auto& v = multi->updateExtrudedGeometry(&s.renderer);
  ASSERT_EQ(multi->getPartEnds().size(), 2u);
  // The ends are running totals, one past a part's last vertex: two points give 12, three more add
  // 18. The first part is therefore 0 to 11 and the second 12 to 29.
  EXPECT_EQ(multi->getPartEnds()[0], 12u);
  EXPECT_EQ(multi->getPartEnds()[1], 12u + 18u);
  EXPECT_EQ(v.size(), 30u);
}

TEST(ShapeLineGeometry, LineVolumeSpansTheTerrainWithMargins) {
  LineScene s;
  class Relief : public FakeTerrainInfo {
  public:
    using FakeTerrainInfo::FakeTerrainInfo;
    // The range widens with each call, so the expected result needs one query per line point and
    // the extremes over all of them; using just the first or last answer would fail for a
    // different point count or order.
    void getMinMaxHeight(const V&, float& lo, float& hi) override {
      lo = 800.0f - 100.0f * float(calls);
      hi = 1200.0f + 100.0f * float(calls);
      ++calls;
    }
    int calls = 0;
  } relief(nullptr);
  auto* line = s.add<shp::SHPLineString>("LINESTRING (11.0 47.0, 11.01 47.0, 11.01 47.01)");
  const auto& v = line->updateVolumeGeometry(&s.renderer);
  ASSERT_FALSE(v.empty());
  double lo = 1e9, hi = -1e9;
  for (const V& p : v) {
    lo = std::min(lo, LineScene::height(p));
    hi = std::max(hi, LineScene::height(p));
  }
  // Three points: lows 800, 700, 600 and highs 1200, 1300, 1400.
  EXPECT_EQ(relief.calls, 3);
  // The volume goes 100 beyond the extremes on both sides: 600 - 100 = 500 and 1400 + 100 = 1500.
  EXPECT_NEAR(lo, 500.0, 0.1);
  EXPECT_NEAR(hi, 1500.0, 0.1);
}

namespace {

// One point at 47.001 N 11.001 E on the ground, in a shapefile of its own.
struct PointLayer {
  explicit PointLayer(shp::SHPShapefileRenderer& renderer) : shapefile(&renderer, false, false) {
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({}, wkbPoint25D, kLongLat, &layer);
    EXPECT_TRUE(shapefile.attach(source, layer, false));
    auto* port = new shp::SHPObjectPersistentDataPort(&shapefile, makeFeature(layer, {}, "POINT (11.001 47.001 0)"));
    point = new shp::SHPPoint(&shapefile, port);
    shapefile.addSHPObject(point);
  }
  shp::SHPRenderableShapefile shapefile;
  shp::SHPPoint* point = nullptr;
};

} // namespace

TEST(ShapePointGeometry, VolumeIsATenSidedPrismFromTheDatumTo1510) {
  LineScene s;
  IniSettings settings{{"SHAPE_POINTSIZE", std::string("6")}};
  s.renderer.setSettings(settings.store());
  // Created after setSettings() because a shapefile takes over the settings its renderer has at
  // that time. Being declared after the scene, it is also destroyed before the renderer it refers
  // to.
  PointLayer layer(s.renderer);
  shp::SHPPoint* point = layer.point;
  const auto& v = point->updateVolumeGeometry(&s.renderer);
  // 10 vertices for the top ring, 10 for the bottom ring and 22 for the wall strip, which is 11
  // pairs because the first pair is repeated. With ten sides, v[0] and v[5] are half a turn apart.
  ASSERT_EQ(v.size(), 42u);
  // A point's rebuild leaves its geometry marked dirty.
  EXPECT_TRUE(point->isGeometryDirty());
  EXPECT_TRUE(point->isVertexBufferDirty());
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(LineScene::height(v[k]), 1510.0, 0.05) << k;
    EXPECT_NEAR(LineScene::height(v[10 + k]), 0.0, 0.05) << k;
    // The bottom ring is stored in the opposite direction to the top one, so top vertex k pairs
    // with vertex 19 - k: for k = 3, v[26] equals v[3] and v[27] equals v[16].
    EXPECT_EQ(v[20 + 2 * k], v[k]);
    EXPECT_EQ(v[21 + 2 * k], v[19 - k]);
  }
  // Repeating the first pair closes the wall between the last side and the first.
  EXPECT_EQ(v[40], v[0]);
  EXPECT_EQ(v[41], v[19]);
  // The ring has the diameter of the point size.
  EXPECT_NEAR(LineScene::distance(v[0], v[5]), point->getPointSize(), 1e-2);
}

TEST(ShapePointGeometry, WithoutPoiPointsTheBoxIsASmallCube) {
  LineScene s;
  IniSettings settings{{"SHOW_POI_POINTS", std::string("0")}};
  s.renderer.setSettings(settings.store());
  PointLayer layer(s.renderer);
  shp::SHPPoint* point = layer.point;
  point->updateBoundingBox();
  ASSERT_NE(point->getBoundingBox(), nullptr);
  EXPECT_FALSE(point->isBoundingBoxDirty());
  // A cube with edges of 10 around the point itself. A box around the prism up to 1510 would have
  // its centre near 755 and not on the ground.
  EXPECT_EQ(point->getBoundingBox()->halfExtents, V(5, 5, 5));
  EXPECT_NEAR(LineScene::height(point->getBoundingBox()->centre), 0.0, 0.05);
}

TEST(ShapePointGeometry, ThePoiPointsSwitchIsReadFromTheRenderersSettingsOnly) {
  // The process-wide store switches the points off; the renderer's store,
  // which the shapefile took over, leaves them on.
  INIFile::instance()->setString("SHOW_POI_POINTS", "0");
  // The process-wide switch is already off when the renderer and the shapefile are made, so a
  // value picked up from there during construction would be noticed too.
  LineScene s;
  IniSettings settings;
  s.renderer.setSettings(settings.store());
  PointLayer layer(s.renderer);
  // Comparing addresses shows that the shapefile uses the renderer's store itself and not a copy
  // with equal values.
  EXPECT_EQ(&layer.shapefile.settings(), settings.store());
  layer.point->updateBoundingBox();
  // Removed before the next ASSERT, which would leave the test at once on failure and keep the
  // switch set for later tests in the process.
  INIFile::instance()->deleteParam("SHOW_POI_POINTS");
  ASSERT_NE(layer.point->getBoundingBox(), nullptr);
  EXPECT_NE(layer.point->getBoundingBox()->halfExtents, V(5, 5, 5));
  // Switched off in the renderer's store, a later shapefile follows.
  settings.set("SHOW_POI_POINTS", std::string("0"));
  PointLayer off(s.renderer);
  off.point->updateBoundingBox();
  ASSERT_NE(off.point->getBoundingBox(), nullptr);
  EXPECT_EQ(off.point->getBoundingBox()->halfExtents, V(5, 5, 5));
}

TEST(ShapePolygon, PolygonsAreHalfTransparentAndBuildNoGeometry) {
  LineScene s;
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({{"COLOR", OFTString}}, wkbPolygon25D, kLongLat, &layer);
  // Declared after the scene, so it is destroyed before the renderer whose address it holds.
  shp::SHPRenderableShapefile polygons(&s.renderer, false, false);
  ASSERT_TRUE(polygons.attach(source, layer, false));
  auto* port = new shp::SHPObjectPersistentDataPort(
      &polygons, makeFeature(layer, {}, "POLYGON ((11 47 0, 11.01 47 0, 11.01 47.01 0, 11 47 0))"));
  auto* polygon = new shp::SHPPolygon(&polygons, port);
  polygons.addSHPObject(polygon);
  // The current colour was taken before; it follows at the next selection.
  polygon->setSelection(shp::SELECTION_NORMAL);
  EXPECT_FLOAT_EQ(polygon->getColor().w, 0.5f);
  EXPECT_NE(polygons.getGeometryKinds() & 4u, 0u);
  polygon->renderVolume(); // reads the rings, draws nothing
  // An empty list is the regular answer for polygons, so callers of both update methods must cope
  // with objects that have no vertices.
  EXPECT_TRUE(polygon->updateVolumeGeometry(&s.renderer).empty());
  EXPECT_TRUE(polygon->updateExtrudedGeometry(&s.renderer).empty());
}
