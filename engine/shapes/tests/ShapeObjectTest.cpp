// Shape objects: the colour text, the attribute cache and its refresh, the
// cull test and bounding box, icons, the object factory.

#include "ShapeModelSupport.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace shapetest;

namespace {

// The array that encodeColor returns belongs to the caller; the unique_ptr frees it with delete[]
// once the text is copied into the returned string.
std::string encoded(float r, float g, float b) {
  std::unique_ptr<char[]> text(shp::SHPObject::encodeColor(Vector3<float>(r, g, b)));
  return text.get();
}

// An object whose vertex list the test sets.
class BoxObject : public shp::SHPObject {
public:
  BoxObject(shp::SHPShapefile* shapefile, shp::SHPObjectDataPort* port) : SHPObject(shapefile, port) {}
  // Returns the list itself, not a copy, and ignores the renderer, so vertices a test sets later
  // are what the next box update sees.
  VertexList& updateVolumeGeometry(shp::SHPShapefileRenderer*) override { return vertices; }
  void renderTexture() override {}
  void renderVolume() override {}
  void renderTextureEditable() override {}
  void renderVolumeEditable() override {}
  // Counts calls so that a test can tell that immediateUpdateAndRender reached the extruded path.
  void renderExtruded() override { ++extrudedRenders; }
  // Sets the inherited flag directly, bypassing setSelection, to check what the flag alone does to
  // getColor.
  void highlight(bool on) { m_bHighlighted = on; }
  VertexList vertices;
  int extrudedRenders = 0;
};

// A renderer, a renderable shapefile over a UTM layer and its fields.
struct Scene {
  explicit Scene(const FieldList& fields = {{"COLOR", OFTString}, {"SEL_COLOR", OFTString}, {"HIG_COLOR", OFTString},
                                             {"DISTANCE", OFTReal}, {"NAME", OFTString}},
                 OGRwkbGeometryType type = wkbPoint25D)
      : shapefile(&renderer, false, false) {
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource(fields, type, kUtm32, &layer);
    // An EXPECT, since the fatal ASSERT macros cannot be used in a constructor. After a failed
    // attach the test therefore runs on.
    EXPECT_TRUE(shapefile.attach(source, layer, false));
  }
  // An object of the test class over a new feature, kept by the shapefile.
  BoxObject* object(const std::map<std::string, std::string>& values, const std::string& wkt = "POINT (700000 5200000 0)") {
    // The values are keyed by field name and must be in the feature before the object is built,
    // because construction already reads them into the cache.
    auto* port = new shp::SHPObjectPersistentDataPort(&shapefile, makeFeature(shapefile.getLayer(), values, wkt));
    auto* o = new BoxObject(&shapefile, port);
    // From here on the shapefile keeps the object. Tests use the returned pointer while the scene
    // lives and must not delete it.
    shapefile.addSHPObject(o);
    return o;
  }
  // Declared before the shapefile, which is given its address: members are built in this order and
  // destroyed in reverse, so the renderer outlives its user.
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile;
};

// With this matrix the eye sits at the origin of the box coordinates, so the distance to a box can
// be read straight off its vertices.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST(ShapeColor, EncodeAndDecode) {
  EXPECT_EQ(encoded(1, 0, 0), "#ff0000");
  // The text is the hex number of the packed colour without leading zeros: blue alone is 0x0000ff
  // and gives two digits, black gives one.
  EXPECT_EQ(encoded(0, 0, 1), "#ff");
  EXPECT_EQ(encoded(0, 0, 0), "#0");
  // 0.5 * 255 is 127.5, which is cut to 127, hex 7f, not rounded up to 80.
  EXPECT_EQ(encoded(0, 0, 0.5f), "#7f");
  EXPECT_EQ(encoded(1, 1, 1), "#ffffff");
  struct Case {
    const char* text;
    Vector3<float> colour;
  };
  // Decoding accepts what encoding writes and tolerates the rest. The first character is not
  // checked ("?00ff00" is green), digits count up to the first one that is not hex ("#12zz" is
  // 0x12, or 18 of 255 in blue), and text without a number gives black.
  const Case cases[] = {{"#7f", {0, 0, 127 / 255.0f}},   {"#ff", {0, 0, 1}},         {"#ff0000", {1, 0, 0}},
                        {"?00ff00", {0, 1, 0}},          {"#12zz", {0, 0, 0x12 / 255.0f}}, {"#", {0, 0, 0}},
                        {"bogus", {0, 0, 0}},            {"", {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Vector3<float> v = shp::SHPObject::decodeColor(c.text);
    EXPECT_NEAR(v.x, c.colour.x, 1e-6);
    EXPECT_NEAR(v.y, c.colour.y, 1e-6);
    EXPECT_NEAR(v.z, c.colour.z, 1e-6);
  }
}

TEST(ShapeColor, HighlightColours) {
  struct Case {
    Vector4<float> in;
    Vector4<float> out;
  };
  // Inputs need not match a colour of the table. Grey 0.9 lies about 0.17 from white and so takes
  // white's highlight, yellow, while an input far from its nearest entry can get that entry
  // itself, if the entry is brighter.
  const Case cases[] = {
      {{1, 1, 1, 0.5f}, {1, 1, 0, 0.5f}},              // white -> yellow, alpha kept
      {{0.9f, 0.9f, 0.9f, 1}, {1, 1, 0, 1}},           // near white
      {{0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1}},  // near black
      // Nearest: the green entry 14 at 0.65 (black lies at 0.69), far away
      // and brighter, so the entry itself.
      {{0.4f, 0.4f, 0.4f, 1}, {0.082f, 0.96f, 0.31f, 1}},
      {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}},
      {{0, 0, 1, 1}, {0, 1, 1, 1}},
      {{1, 0, 0.5f, 1}, {1, 0, 0.1f, 1}},
      {{0.082f, 0.96f, 0.31f, 1}, {1, 1, 0, 1}},
      // Nearest: entry 14 at 0.65, brighter: the entry itself.
      {{0.5f, 0.5f, 0.5f, 1}, {0.082f, 0.96f, 0.31f, 1}},
      // Black and red tie at 0.5: the lower index wins; black is darker,
      // so its highlight.
      {{0.5f, 0.0f, 0.0f, 1}, {0.5f, 0.5f, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    const Vector4<float> h = shp::SHPObject::highlightColor(c.in);
    EXPECT_NEAR(h.x, c.out.x, 1e-6);
    EXPECT_NEAR(h.y, c.out.y, 1e-6);
    EXPECT_NEAR(h.z, c.out.z, 1e-6);
    // Alpha takes no part in choosing the colour and comes back as it went in, 0.5 in the first
    // case.
    EXPECT_NEAR(h.w, c.out.w, 1e-6);
  }
}

TEST(ShapeObject, DistanceToSegment) {
  // The segment lies on the x axis from 0 to 10, which makes the foot of each point easy to see.
  const Vector3<double> a(0, 0, 0), b(10, 0, 0);
  // The foot at x = 5 lies inside the segment, so the perpendicular distance 3 counts.
  EXPECT_DOUBLE_EQ(shp::SHPObject::distancePointToLineSegment({5, 3, 0}, a, b), 3.0);
  // The foot at x = -3 lies before the segment, so the distance goes to end a: sides 3 and 4 give
  // 5. The endless line would give 4.
  EXPECT_DOUBLE_EQ(shp::SHPObject::distancePointToLineSegment({-3, 4, 0}, a, b), 5.0);
  // Past the other end the distance goes to b: 3 along x and 4 along z give 5.
  EXPECT_DOUBLE_EQ(shp::SHPObject::distancePointToLineSegment({13, 0, 4}, a, b), 5.0);
}

TEST(ShapeObject, ConstructionLoadsTheCacheAndCountsIds) {
  Scene scene;
  BoxObject* first = scene.object({{"COLOR", "#ff0000"}, {"SEL_COLOR", "#ff00"}, {"DISTANCE", "1500"}});
  BoxObject* second = scene.object({});
  // Identifiers come from a static counter that other tests advance too, so they are compared with
  // each other and not with fixed numbers.
  EXPECT_EQ(second->getId(), first->getId() + 1);
  EXPECT_EQ(shp::SHPObject::m_uiIdCounter, second->getId() + 1);
  // The colour text holds no alpha; the cached colour is opaque.
  EXPECT_EQ(first->getColor(), Vector4<float>(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(first->getCullDistance(), 1500.0f);
  // No fade distance is given here: it follows from the cull distance, 1500 / 3.
  EXPECT_FLOAT_EQ(first->getFadeDistance(), 500.0f);
  EXPECT_TRUE(first->getShowIcon());
  EXPECT_FALSE(first->isActive());
  EXPECT_TRUE(first->isGeometryDirty());
  // The first refresh marks it, construction then clears it.
  EXPECT_FALSE(first->isVertexBufferDirty());
  EXPECT_TRUE(first->isBoundingBoxDirty());
  EXPECT_FLOAT_EQ(first->getExtrusionAlpha(), 0.2f);
  EXPECT_EQ(first->getShapefile(), &scene.shapefile);
  EXPECT_NE(first->getIcon(), nullptr);
  EXPECT_EQ(scene.shapefile.getObjects().size(), 2u);
}

TEST(ShapeObject, SelectionAndRefresh) {
  Scene scene;
  BoxObject* o = scene.object({{"COLOR", "#ff0000"}, {"SEL_COLOR", "#ff00"}, {"HIG_COLOR", "#ff"}});
  // Selecting switches to SEL_COLOR at once, without a sync.
  o->setSelection(shp::SELECTION_SELECTED);
  EXPECT_EQ(o->getColor(), Vector4<float>(0, 1, 0, 1));
  // Highlight: the colour waits for the next attribute change.
  o->setSelection(shp::SELECTION_HIGHLIGHT);
  EXPECT_EQ(o->getColor(), Vector4<float>(0, 1, 0, 1));
  // Changing an unrelated attribute is what makes the next sync read the cache again, and the
  // colour for the highlight state comes with it.
  o->getDataPort()->setName("changed");
  o->syncWithDataPort();
  EXPECT_EQ(o->getColor(), Vector4<float>(0, 0, 1, 1));
  // Clearing the selection, like selecting, takes effect at once and brings COLOR back.
  o->setSelection(shp::SELECTION_NONE);
  EXPECT_EQ(o->getColor(), Vector4<float>(1, 0, 0, 1));
  // The highlighted flag picks the highlight colour.
  o->highlight(true);
  EXPECT_EQ(o->getColor(), Vector4<float>(0, 0, 1, 1));
  o->highlight(false);

  // The switch is static and affects all objects, so it is on just for the one getColor call and
  // off again before the checks.
  shp::SHPObject::m_bMonochromeColors = true;
  const Vector4<float> grey = o->getColor();
  shp::SHPObject::m_bMonochromeColors = false;
  // Pure red turns into a grey of its luma weight: 0.299 * 1 + 0.587 * 0 + 0.114 * 0.
  EXPECT_FLOAT_EQ(grey.x, 0.299f);
  EXPECT_FLOAT_EQ(grey.y, 0.299f);
  EXPECT_FLOAT_EQ(grey.z, 0.299f);
  EXPECT_FLOAT_EQ(grey.w, 1.0f);
}

TEST(ShapeObject, CullDistanceChangesOnlyWithAnotherAttribute) {
  Scene scene;
  BoxObject* o = scene.object({{"DISTANCE", "1500"}});
  // Setting the cull distance does not by itself count as a change for the sync, so the cached
  // 1500 stays.
  o->getDataPort()->setCullDistance(10);
  o->syncWithDataPort();
  EXPECT_FLOAT_EQ(o->getCullDistance(), 1500.0f);
  // The name counts as a change. The sync then refreshes the whole cache and picks up the 10
  // stored earlier.
  o->getDataPort()->setName("x");
  o->syncWithDataPort();
  EXPECT_FLOAT_EQ(o->getCullDistance(), 10.0f);
}

TEST(ShapeObject, GeometryChangesMarkTheObjectDirty) {
  Scene scene;
  BoxObject* o = scene.object({});
  // Without vertices there would be no box to build, so they are set before the first update.
  o->vertices = {{0, 0, 0}, {1, 1, 1}};
  o->updateBoundingBox();
  EXPECT_FALSE(o->isBoundingBoxDirty());
  // The extrusion height shapes the volume, so syncing it has to invalidate the box built above.
  o->getDataPort()->setExtrusionHeight(5);
  o->syncWithDataPort();
  EXPECT_TRUE(o->isBoundingBoxDirty());
  // Rebuilding the box first clears its flag, so the flag seen after update() was set by update().
  o->updateBoundingBox();
  o->update();
  EXPECT_TRUE(o->isBoundingBoxDirty());
  EXPECT_TRUE(o->isGeometryDirty());
  // Rendering at once rebuilds the geometry and clears that flag, but does not rebuild the box,
  // whose flag stays set.
  o->immediateUpdateAndRender(shp::RENDER_MODE_EXTRUDED);
  EXPECT_EQ(o->extrudedRenders, 1);
  EXPECT_FALSE(o->isGeometryDirty());
  EXPECT_TRUE(o->isBoundingBoxDirty());
}

TEST(ShapeObject, BoundingBoxInTheMapFrame) {
  Scene scene;
  BoxObject* o = scene.object({});
  // Rotation by 90 degrees about z: frame x is render y.
  shp::SHPMap::setOrientation(Matrix3x3T<float>(0, 1, 0, -1, 0, 0, 0, 0, 1));
  o->vertices = {{1, 2, 3}, {5, -2, 4}};
  o->updateBoundingBox();
  // The orientation is static. It goes back to identity right after the box is built, so that
  // neither the checks nor later tests depend on it.
  shp::SHPMap::setOrientation(Matrix3x3T<float>::identity());
  const OBB<float>* box = o->getBoundingBox();
  ASSERT_NE(box, nullptr);
  // Inverse rotation: (x, y, z) -> (-y, x, z) read through storage order.
  const Vector3<float> a(2, -1, 3), b(-2, -5, 4);
  EXPECT_FLOAT_EQ(box->centre.x, (a.x + b.x) / 2);
  EXPECT_FLOAT_EQ(box->centre.y, (a.y + b.y) / 2);
  EXPECT_FLOAT_EQ(box->centre.z, 3.5f);
  EXPECT_FLOAT_EQ(box->halfExtents.x, 2.0f);
  EXPECT_FLOAT_EQ(box->halfExtents.y, 2.0f);
  EXPECT_FLOAT_EQ(box->halfExtents.z, 0.5f);
  // The box keeps the orientation it was built with, although the map is back at identity by now.
  EXPECT_EQ(box->orientation, Matrix3x3T<float>(0, 1, 0, -1, 0, 0, 0, 0, 1));
  // No vertices: no box.
  o->vertices.clear();
  o->updateBoundingBox();
  EXPECT_EQ(o->getBoundingBox(), nullptr);
}

TEST(ShapeObject, BoundingBoxNeedsARenderer) {
  LogLevels levels;
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({}, wkbPoint25D, kUtm32, &layer);
  // A plain shapefile instead of the renderable one of Scene: it has no renderer to build the
  // volume with.
  shp::SHPShapefile plain(false, false);
  ASSERT_TRUE(plain.attach(source, layer, false));
  auto* port = new shp::SHPObjectPersistentDataPort(&plain, makeFeature(layer, {}, "POINT (1 2 3)"));
  auto* o = new BoxObject(&plain, port);
  plain.addSHPObject(o);
  o->vertices = {{0, 0, 0}};
  // Created after the setup, so that the count covers the box update alone.
  testsupport::LogCapture capture;
  o->updateBoundingBox();
  EXPECT_EQ(capture.count("skipped - shapefile not renderable"), 1u);
  // A skipped update leaves the flag set, so the box still counts as out of date.
  EXPECT_TRUE(o->isBoundingBoxDirty());
  EXPECT_EQ(o->getBoundingBox(), nullptr);
}

TEST(ShapeObject, CullTest) {
  Scene scene;
  // No test step builds the boxes here: isVisible brings a dirty box up to date itself. This one
  // begins 3 from the eye, within its cull distance of 10.
  BoxObject* near = scene.object({{"DISTANCE", "10"}});
  near->vertices = {{3, 0, 0}, {4, 0, 0}};
  EXPECT_TRUE(near->isVisible(kIdentity));
  // The same box with a cull distance of 2, less than the 3 to its near side, is culled.
  BoxObject* far = scene.object({{"DISTANCE", "2"}});
  far->vertices = {{3, 0, 0}, {4, 0, 0}};
  EXPECT_FALSE(far->isVisible(kIdentity));
  // A negative distance switches distance culling off, so even 3000 away the object stays visible.
  BoxObject* never = scene.object({{"DISTANCE", "-1"}});
  never->vertices = {{3000, 0, 0}};
  EXPECT_TRUE(never->isVisible(kIdentity));
  // A box point on the eye plane: w = x - 3 is 0 for the corners at x = 3.
  float eyePlane[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -3};
  // The same object was visible under the identity matrix, so the change comes from the matrix. At
  // w = 0 the perspective division has no result.
  EXPECT_FALSE(near->isVisible(eyePlane));
  // Without vertices there is no box: visible.
  BoxObject* empty = scene.object({{"DISTANCE", "2"}});
  EXPECT_TRUE(empty->isVisible(kIdentity));
}

TEST(ShapeObject, IconCachesPositionAndAttributes) {
  Scene scene({{"NAME", OFTString}, {"FONT", OFTString}, {"ICON", OFTString}, {"DIST_OUT", OFTReal},
               {"DISTANCE", OFTReal}});
  // A point close to the UTM position used below, so that render positions relative to it stay
  // small enough for float.
  const Vector3<double> origin =
      shp::SHPShapefile::defaultDatum().toCartesian(GeodCoordT<double>(46.9, 11.6), 0.0);
  scene.renderer.initRenderer(Vector3<float>(origin), Matrix3x3T<float>::identity(), false);
  BoxObject* o = scene.object({{"NAME", "Hut"}, {"FONT", "Sans"}, {"ICON", "hut.png"}, {"DIST_OUT", "10"},
                               {"DISTANCE", "1000"}},
                              "POINT (700000 5200000 100)");
  shp::SHPIcon* icon = o->getIcon();
  // The getters below return cached values, which this call fills from the port.
  icon->syncWithDataPort();
  EXPECT_EQ(icon->getName(), "Hut");
  EXPECT_EQ(icon->getFont(), "Sans");
  EXPECT_EQ(icon->getIconFile(), "hut.png");
  EXPECT_FLOAT_EQ(icon->getIconHeight(), 100.0f);
  EXPECT_FLOAT_EQ(icon->getFontSize(), 21.0f);
  // Corners are offsets from the icon's centre; 0 and 3 are opposite ones of a square with side
  // 10.
  EXPECT_EQ(icon->getCorner(0), Vector3<float>(-5, 5, 0));
  EXPECT_EQ(icon->getCorner(3), Vector3<float>(5, -5, 0));
  // The projected position scales z by 0.1.
  EXPECT_FLOAT_EQ(icon->getProjectedPosition().x, 700000.0f);
  EXPECT_FLOAT_EQ(icon->getProjectedPosition().z, 10.0f);
  // The height passed is the scaled 10, not the 100 of the feature, to match the projected
  // position.
  const auto geodetic = scene.shapefile.toGeodetic3d(700000, 5200000, 10);
  const Vector3<double> expected = shp::SHPShapefile::defaultDatum().toCartesian(geodetic.first, geodetic.second) -
                                   Vector3<double>(shp::SHPMap::m_clOffset);
  // Earth-centred coordinates run to millions of metres, where a float moves in steps of up to
  // half a metre; hence the wide tolerance.
  EXPECT_NEAR(icon->getRenderPosition().x, expected.x, 1.0);
  EXPECT_NEAR(icon->getRenderPosition().y, expected.y, 1.0);
  EXPECT_NEAR(icon->getRenderPosition().z, expected.z, 1.0);

  // Visible between the fade and the cull distance from the eye.
  const Vector3<float> p = icon->getRenderPosition();
  // Builds a view matrix without rotation, whose translation in elements 12 to 14 puts the icon on
  // the x axis at the given distance from the eye.
  auto at = [&](float distance) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x + distance, -p.y, -p.z, 1};
    return icon->isVisible(m);
  };
  // 5 is too close, 500 lies in the range, and 5000 is beyond the cull distance of 1000.
  EXPECT_FALSE(at(5));
  EXPECT_TRUE(at(500));
  EXPECT_FALSE(at(5000));

  // The icon has its own copy of the name, so it too needs a sync after the port changes.
  o->getDataPort()->setName("Inn");
  icon->syncWithDataPort();
  EXPECT_EQ(icon->getName(), "Inn");
  // The offset is static; resetting it keeps this origin out of the tests that follow.
  shp::SHPMap::m_clOffset = Vector3<float>::null;
}

TEST(ShapeObject, ActivationAsksThePort) {
  Scene scene({{"HOVER_IMG", OFTString}, {"ACTIVE", OFTInteger}});
  // ACTIVE starts at 0, so the port's flag would show it if activation wrote to it.
  BoxObject* o = scene.object({{"HOVER_IMG", "hover.png"}, {"ACTIVE", "0"}});
  o->setActive(true);
  EXPECT_TRUE(o->isActive());
  // The port's own flag is neither read nor written.
  EXPECT_FALSE(o->getDataPort()->isActive());
  o->setActive(false);
  EXPECT_FALSE(o->isActive());
}

TEST(ShapeObjectFactory, OpensTheClassOfTheGeometry) {
  LogLevels levels;
  struct Case {
    const char* wkt;
    bool made;
    std::uint32_t kind;
  };
  // The kinds are bits: 1 for points, 2 for lines, 4 for polygons. Multi-lines and multi-polygons
  // share the bit of their single form, and a refused geometry sets none.
  const Case cases[] = {{"POINT (1 2 3)", true, 1},
                        {"LINESTRING (0 0 0,1 1 1)", true, 2},
                        {"POLYGON ((0 0,1 0,1 1,0 0))", true, 4},
                        {"MULTILINESTRING ((0 0,1 1))", true, 2},
                        {"MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", true, 4},
                        {"MULTIPOINT (0 0,1 1)", false, 0},
                        {"GEOMETRYCOLLECTION (POINT (0 0))", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkt);
    OGRLayer* layer = nullptr;
    // A layer of unknown type takes all the geometries, so the class has to come from the feature
    // and not from the layer.
    GDALDataset* source = makeDataSource({}, wkbUnknown, kUtm32, &layer);
    // Fresh for each case, so that the object count and the kinds come from one feature.
    shp::SHPShapefile shapefile(false, false);
    ASSERT_TRUE(shapefile.attach(source, layer, false));
    shp::SHPObject* o = shp::SHPObjectFactory::openObject(&shapefile, makeFeature(layer, {}, c.wkt));
    EXPECT_EQ(o != nullptr, c.made);
    // The factory adds the object to the shapefile itself; a caller must not add it again.
    EXPECT_EQ(shapefile.getObjects().size(), c.made ? 1u : 0u);
    EXPECT_EQ(shapefile.getGeometryKinds(), c.kind);
  }
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({}, wkbPoint, kUtm32, &layer);
  shp::SHPShapefile shapefile(false, false);
  ASSERT_TRUE(shapefile.attach(source, layer, false));
  // Begins after the loop, whose refused geometries would otherwise mix into the count.
  testsupport::LogCapture capture;
  // Three ways to fail: no feature, a feature without geometry, no shapefile. Each returns null
  // and logs one line.
  EXPECT_EQ(shp::SHPObjectFactory::openObject(&shapefile, nullptr), nullptr);
  EXPECT_EQ(shp::SHPObjectFactory::openObject(&shapefile, makeFeature(layer, {})), nullptr);
  EXPECT_EQ(shp::SHPObjectFactory::openObject(nullptr, makeFeature(layer, {}, "POINT (1 2)")), nullptr);
  EXPECT_EQ(capture.count("Opening object failed!"), 3u);
}

TEST(ShapeObjectFactory, MultiLineFeatureGetsItsPortWithoutComplaint) {
  LogLevels levels;
  OGRLayer* layer = nullptr;
  // Here the layer too is of the multi-line type, unlike the unknown type in the table above.
  GDALDataset* source = makeDataSource({}, wkbMultiLineString, kUtm32, &layer);
  shp::SHPShapefile shapefile(false, false);
  ASSERT_TRUE(shapefile.attach(source, layer, false));
  // A multi-line feature whose port is a multi-line port: no complaint.
  testsupport::LogCapture capture;
  EXPECT_NE(shp::SHPObjectFactory::openObject(&shapefile, makeFeature(layer, {}, "MULTILINESTRING ((0 0,1 1))")), nullptr);
  EXPECT_EQ(capture.count("No correct geometry port for multilinestring!"), 0u);
}

TEST(ShapeObjectFactory, CreatesNewFeaturesOfTheLayerType) {
  LogLevels levels;
  struct Case {
    OGRwkbGeometryType type;
    bool made;
  };
  // The layer type decides here, as there is no feature yet. Multi-lines can be created;
  // multi-polygons cannot, although openObject accepts them.
  const Case cases[] = {{wkbPoint25D, true},         {wkbLineString25D, true}, {wkbPolygon, true},
                        {wkbMultiLineString, true},  {wkbMultiPolygon, false}, {wkbMultiPoint, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(OGRGeometryTypeToName(c.type));
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({}, c.type, kUtm32, &layer);
    shp::SHPShapefile shapefile(false, false);
    ASSERT_TRUE(shapefile.attach(source, layer, false));
    shp::SHPObject* o = shp::SHPObjectFactory::createObject(&shapefile);
    EXPECT_EQ(o != nullptr, c.made);
    EXPECT_EQ(shapefile.getObjects().size(), c.made ? 1u : 0u);
    // Checked for the refused types as well: the layer holds one feature whether or not an object
    // came back.
    EXPECT_EQ(layer->GetFeatureCount(), 1);
    if (o && c.type == wkbPolygon) {
      auto* polygon = dynamic_cast<OGRPolygon*>(
          static_cast<shp::SHPObjectPersistentDataPort*>(o->getDataPort())->m_pFeature->GetGeometryRef());
      // Fatal, because the next line dereferences the pointer.
      ASSERT_NE(polygon, nullptr);
      // A new polygon already has its exterior ring, though no points were given.
      EXPECT_NE(polygon->getExteriorRing(), nullptr);
    }
  }
  EXPECT_EQ(shp::SHPObjectFactory::createObject(nullptr), nullptr);
  // Never attached, so there is no layer to create a feature in.
  shp::SHPShapefile unattached(false, false);
  EXPECT_EQ(shp::SHPObjectFactory::createObject(&unattached), nullptr);
}

TEST(ShapeTerrainInfo, ObjectsReachTheInstalledInstance) {
  Scene scene;
  BoxObject* o = scene.object({});
  // Has to come before the fake is built, while no instance is installed.
  EXPECT_EQ(o->getTerrainInfo(), nullptr);
  FlatField field(7, 0, 90, 0, 20);
  // Constructing the fake is enough to install it; the object then finds it without being told.
  FakeTerrainInfo info(&field);
  EXPECT_EQ(o->getTerrainInfo(), &info);
}
