// Shapefiles over OGR layers, the shapefile renderer's registry and frame,
// and the TOC shapefile's memory layers, with real GDAL and PROJ.

#include "ShapeModelSupport.h"
#include "ShapeCollectionWriter.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/RenderSpaceTransform.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/shptoc/TocShapefile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

using namespace shapetest;

namespace {

// Runs shapefiles, their renderer and the TOC shapefile against small OGR layers built in memory.
// Attaching a shapefile to a layer turns its features into objects, and renderable shapefiles
// register with a renderer under their id, which passes updates and switches on to them. The TOC
// shapefile makes one such shapefile per template on demand: it needs a reference, templates and a
// renderer first, then an object for an id, and only then that id's record. Id counters, the map
// offset and orientation and some drawing switches are static, so cases that change them put them
// back for the next.
std::string wkbOf(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry);
  // The export gets a bare pointer and no length, so the buffer must have its full size
  // beforehand.
  std::string bytes(static_cast<std::size_t>(geometry->WkbSize()), '\0');
  geometry->exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&bytes[0]));
  OGRGeometryFactory::destroyGeometry(geometry);
  return bytes;
}

shptoc::ShapeTemplate makeTemplate(std::uint32_t geometryType,
                                   std::initializer_list<std::pair<const char*, std::int32_t>> fields) {
  // Only the name and type of a field matter to these cases, so the other two values of its
  // definition stay 0.
  shptoc::ShapeTemplate t;
  for (const auto& field : fields)
    t.fieldDefs()[field.first] = shptoc::ShapeTemplate::FieldDef{field.second, 0, 0};
  t.setGeometryType(geometryType);
  return t;
}

shptoc::ShapeEntry entryOf(std::uint32_t id, std::uint32_t templateIndex) {
  shptoc::ShapeEntry e;
  e.name = "shape " + std::to_string(id);
  e.id = id;
  e.templateIndex = templateIndex;
  return e;
}

// Gives the message of a runtime error. When nothing is thrown a fixed text comes back, so a
// comparison with an expected message fails and shows why. Exceptions of other kinds pass through
// to the test framework.
template <typename F> std::string thrownBy(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// A TOC shapefile with a line template 0 (zeta, alpha, NAME) and a point
// template 1, in UTM zone 32.
struct Toc {
  // The renderer is left out on purpose of the set-up: each case sets its own, and one checks what
  // happens without it.
  Toc() {
    templates[0] = makeTemplate(0x80000002u, {{"zeta", shptoc::ShapeTemplate::Integer},
                                              {"alpha", shptoc::ShapeTemplate::String},
                                              {"NAME", shptoc::ShapeTemplate::String}});
    templates[1] = makeTemplate(0x80000001u, {{"NAME", shptoc::ShapeTemplate::String}});
    toc.setSpatialReference(kUtm32);
    toc.setShapeTemplates(templates);
  }
  // Kept next to the TOC shapefile because records have to be encoded with the same field
  // definitions they are decoded with.
  shptoc::TocFile::Templates templates;
  shptoc::TocShapefile toc;
};

} // namespace

TEST(Shapefile, AttachMakesOneObjectPerFeature) {
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({{"NAME", OFTString}}, wkbPoint25D, kUtm32, &layer);
  storeFeature(layer, {{"NAME", "a"}}, "POINT (700000 5200000 0)");
  storeFeature(layer, {{"NAME", "b"}}, "POINT (701000 5200000 0)");
  // A multi-point gets no object, so three features give two objects.
  storeFeature(layer, {{"NAME", "c"}}, "MULTIPOINT (0 0,1 1)");
  shp::SHPShapefile shapefile(false, true);
  // The counter holds the id the next object will take, so it is read before attaching.
  const unsigned firstId = shp::SHPObject::m_uiIdCounter;
  ASSERT_TRUE(shapefile.attach(source, layer, false));
  ASSERT_EQ(shapefile.getObjects().size(), 2u);
  EXPECT_EQ(shapefile.getObjects().begin()->first, firstId);
  EXPECT_EQ(shapefile.getObjects().begin()->second->getDataPort()->asString("NAME"), "a");
  EXPECT_EQ(shapefile.getGeometryKinds(), 1u);
  // The features' geometries take the layer's reference.
  auto* port = static_cast<shp::SHPObjectPersistentDataPort*>(shapefile.getObjects().begin()->second->getDataPort());
  EXPECT_NE(port->m_pFeature->GetGeometryRef()->getSpatialReference(), nullptr);
  EXPECT_TRUE(shapefile.usesFieldMapping());
  EXPECT_FALSE(shapefile.getDecipher());

  // A second attach starts from nothing.
  OGRLayer* other = nullptr;
  GDALDataset* otherSource = makeDataSource({}, wkbLineString, kUtm32, &other);
  storeFeature(other, {}, "LINESTRING (0 0,1 1)");
  // One object and not three: the two from the first layer are dropped, together with their data
  // source.
  ASSERT_TRUE(shapefile.attach(otherSource, other, false));
  EXPECT_EQ(shapefile.getObjects().size(), 1u);
  EXPECT_EQ(shapefile.getDataSource(), otherSource);
  // Closing lets go of the objects, the layer and the data source, so none of the pointers from
  // above is followed afterwards.
  shapefile.close();
  EXPECT_TRUE(shapefile.getObjects().empty());
  EXPECT_EQ(shapefile.getDataSource(), nullptr);
  EXPECT_EQ(shapefile.getLayer(), nullptr);
}

TEST(Shapefile, AttachWithoutReferenceFails) {
  LogLevels levels;
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({}, wkbPoint, nullptr, &layer);
  storeFeature(layer, {}, "POINT (1 2)");
  shp::SHPShapefile shapefile(false, false);
  testsupport::LogCapture capture;
  // The layer does hold a feature, but without a reference attaching stops before an object is
  // made.
  EXPECT_FALSE(shapefile.attach(source, layer, false));
  EXPECT_EQ(capture.count("No spatial reference found."), 1u);
  EXPECT_TRUE(shapefile.getObjects().empty());
  // The data source is held all the same and goes with the shapefile.
  EXPECT_EQ(shapefile.getDataSource(), source);
}

// Enciphered coordinates are deciphered in place before the objects are
// made, with the engine's cipher switched on for the test's life.
TEST(Shapefile, AttachDeciphersStoredCoordinates) {
  // Deciphering runs through the enciphering entry (the cipher is its own
  // inverse), so both are switched.
  struct CipherOn {
    // Remembers the routines in place, and the destructor puts them back. This also happens when a
    // failed assertion leaves the test early, so later cases do not run with the cipher on.
    CipherOn() : encrypt(ndCrypt::encryptDOUBLE_3P.get()), decrypt(ndCrypt::decryptDOUBLE_3P.get()) {
      ndCrypt::encryptDOUBLE_3P.set(ndCrypt::encryptDOUBLE_3P_impl);
      ndCrypt::decryptDOUBLE_3P.set(ndCrypt::decryptDOUBLE_3P_impl);
    }
    ~CipherOn() {
      ndCrypt::encryptDOUBLE_3P.set(encrypt);
      ndCrypt::decryptDOUBLE_3P.set(decrypt);
    }
    ndCrypt::Double3Routine encrypt, decrypt;
  } cipher;
  const double plain[2][3] = {{700000, 5200000, 1500}, {700100, 5200200, 1600}};
  // The second pass reads the same kind of layer without deciphering and expects other points.
  // Without it, a cipher that changed nothing would pass unnoticed.
  for (bool decipher : {true, false}) {
    SCOPED_TRACE(decipher ? "deciphered" : "as stored");
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({}, wkbPoint25D, kUtm32, &layer);
    for (const auto& p : plain) {
      double x = p[0], y = p[1], z = p[2];
      ndCrypt::encryptDOUBLE_3P_impl(&x, &y, &z, 1);
      OGRFeature* feature = makeFeature(layer, {});
      // The feature takes over the point, but the layer does not take over the feature, so the
      // feature is destroyed below and the point with it.
      feature->SetGeometryDirectly(new OGRPoint(x, y, z));
      ASSERT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
      OGRFeature::DestroyFeature(feature);
    }
    shp::SHPShapefile shapefile(false, false);
    ASSERT_TRUE(shapefile.attach(source, layer, decipher));
    // The shapefile was built with deciphering off; the argument of attach replaces that setting.
    EXPECT_EQ(shapefile.getDecipher(), decipher);
    ASSERT_EQ(shapefile.getObjects().size(), 2u);
    // Counts along the plain points. This works because the objects come in id order and ids
    // follow the order in which the features were stored.
    int i = 0;
    for (const auto& entry : shapefile.getObjects()) {
      const Vector3<float> p = entry.second->getDataPort()->getGeometry()->getPoint(0);
      // The expected point is narrowed from double to float as well, so both sides can be compared
      // exactly.
      const bool same = p == Vector3<float>(Vector3<double>(plain[i][0], plain[i][1], plain[i][2]));
      EXPECT_EQ(same, decipher);
      ++i;
    }
  }
}

TEST(Shapefile, SettingsComeFromTheIni) {
  {
    // Keys without a value are absent from the settings, so the built-in defaults show.
    IniSettings ini{{"SHAPE_POINTSIZE", std::nullopt}, {"SHAPE_ZSCALE", std::nullopt},
                    {"SHAPE_FADESLOPE", std::nullopt}};
    // The first switch turns on deciphering, the second field mapping.
    shp::SHPShapefile shapefile(true, false, ini.store());
    EXPECT_FLOAT_EQ(shapefile.getPointSize(), 3.0f);
    EXPECT_FLOAT_EQ(shapefile.getLineWidth(), 3.0f);
    EXPECT_FLOAT_EQ(shapefile.getExtrusionHeight(), 20.0f);
    EXPECT_FLOAT_EQ(shapefile.getFadeSlope(), 4.0f);
    EXPECT_FLOAT_EQ(shapefile.getFadeSlopeNear(), 4.0f);
    // The default is a float widened to double, about 0.1000000015, so comparing with a plain 0.1
    // would fail.
    EXPECT_DOUBLE_EQ(shapefile.getZScale(), double(0.1f));
    EXPECT_TRUE(shapefile.getDecipher());
    EXPECT_TRUE(shapefile.isEnabled());
  }
  IniSettings ini{{"SHAPE_POINTSIZE", "7"}, {"SHAPE_ZSCALE", "0.5"}, {"SHAPE_FADESLOPE", "2"}};
  shp::SHPShapefile a(false, false, ini.store()), b(false, false, ini.store());
  EXPECT_FLOAT_EQ(a.getPointSize(), 7.0f);
  EXPECT_DOUBLE_EQ(a.getZScale(), 0.5);
  EXPECT_FLOAT_EQ(a.getFadeSlope(), 2.0f);
  // Ids are handed out one after the other, and a is built before b.
  EXPECT_EQ(b.getShapefileId(), a.getShapefileId() + 1);
}

TEST(Shapefile, ConversionsKeepLatitudeFirst) {
  struct Case {
    const char* proj4;
    double x, y;
    double lat, lon;
    double tolerance;
  };
  // The input is always x, y, the result latitude, longitude. For the geographic reference x is
  // the longitude, so 11.5, 47.25 comes back the other way round. The projected case allows 1e-5
  // degrees, about a metre on the ground.
  const Case cases[] = {{kUtm32, 700000, 5200000, 46.923381, 11.627001, 1e-5},
                        {kLongLat, 11.5, 47.25, 47.25, 11.5, 1e-12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proj4);
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({}, wkbPoint25D, c.proj4, &layer);
    shp::SHPShapefile shapefile(false, false);
    // The layer is empty: the conversions need its reference, not its features.
    ASSERT_TRUE(shapefile.attach(source, layer, false));
    const GeodCoordT<double> g = shapefile.toGeodetic(c.x, c.y, 0);
    EXPECT_NEAR(g.lat, c.lat, c.tolerance);
    EXPECT_NEAR(g.lon, c.lon, c.tolerance);
    const auto g3 = shapefile.toGeodetic3d(c.x, c.y, 25);
    EXPECT_NEAR(g3.first.lat, c.lat, c.tolerance);
    EXPECT_NEAR(g3.second, 25.0, 1e-6);

    const trDatum& datum = shp::SHPShapefile::defaultDatum();
    const Vector3<double> cartesian = shapefile.transformProjectedToCartesian(c.x, c.y, 25, datum);
    const Vector3<double> expected = datum.toCartesian(GeodCoordT<double>(c.lat, c.lon), 25.0);
    // Half a metre of room, because the expected point starts from latitudes and longitudes
    // rounded to six decimals.
    EXPECT_NEAR((cartesian - expected).length(), 0.0, 0.5);
    // Back again: z is divided by the z-scale.
    const Vector3<double> back = shapefile.transformCartesianToSpatialRef(cartesian, datum);
    // Turns the tolerance from degrees roughly into metres: 1e-5 degrees becomes 1 metre.
    EXPECT_NEAR(back.x, c.x, c.tolerance * 1e5);
    EXPECT_NEAR(back.y, c.y, c.tolerance * 1e5);
    // Heights go in unscaled but come back divided, so 25 returns as about 250 with a z-scale of
    // 0.1.
    EXPECT_NEAR(back.z, 25.0 / shapefile.getZScale(), 1e-3);
  }
  shp::SHPShapefile any(false, false);
  // Works without a layer: x and y stay, and z is multiplied by the z-scale, 30 x 0.1 = 3.
  EXPECT_EQ(any.toProjected(Vector3<float>(1, 2, 30)), Vector3<float>(1, 2, 3));
  const OGRPoint p = any.toProjected(OGRPoint(1, 2, 30));
  EXPECT_DOUBLE_EQ(p.getZ(), 30 * double(0.1f));
  EXPECT_EQ(shp::SHPShapefile::defaultDatum().kind, trDatum::SPHERE);
  EXPECT_DOUBLE_EQ(shp::SHPShapefile::defaultDatum().radius, 6378137.0);
}

TEST(Shapefile, ObjectMapKeepsTheFirstOfAnId) {
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile(&renderer, false, false);
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({}, wkbPoint25D, kUtm32, &layer);
  ASSERT_TRUE(shapefile.attach(source, layer, false));
  // The factory already enters the object into the map, so adding it again below leaves the size
  // at 1.
  shp::SHPObject* first = shp::SHPObjectFactory::createObject(&shapefile);
  ASSERT_NE(first, nullptr);
  shapefile.updateBoundingBox();
  EXPECT_FALSE(shapefile.isBoundingBoxDirty());
  shapefile.addSHPObject(first);
  // Adding marks the box dirty even though the object was there already.
  EXPECT_TRUE(shapefile.isBoundingBoxDirty());
  EXPECT_EQ(shapefile.getObjects().size(), 1u);
  // Removing takes the object out of the map without deleting it; it is added again just below.
  shapefile.removeSHPObject(first);
  EXPECT_TRUE(shapefile.getObjects().empty());
  shapefile.addSHPObject(first);
  EXPECT_EQ(shapefile.getObjects().at(first->getId()), first);
  // Another object under the same id: the first stays.
  const std::uint32_t saved = shp::SHPObject::m_uiIdCounter;
  // Turns the counter back so that the next object gets the first one's id, and restores it right
  // after, so that later objects get fresh ids.
  shp::SHPObject::m_uiIdCounter = first->getId();
  shp::SHPObject* twin = shp::SHPObjectFactory::createObject(&shapefile);
  shp::SHPObject::m_uiIdCounter = saved;
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->getId(), first->getId());
  EXPECT_EQ(shapefile.getObjects().size(), 1u);
  EXPECT_EQ(shapefile.getObjects().at(first->getId()), first);
  // The twin never got into the map, so the shapefile will not delete it and the test has to. An
  // object does not delete its port, and the port can only be asked for while the object still
  // exists.
  shp::SHPObjectDataPort* twinPort = twin->getDataPort();
  delete twin;
  delete twinPort;
  shapefile.update();
  EXPECT_TRUE(first->isGeometryDirty());
}

TEST(Shapefile, CullingSwitchesOfThePlainShapefile) {
  LogLevels levels;
  shp::SHPShapefile plain(false, false);
  testsupport::LogCapture capture;
  plain.setCullable(false);
  plain.setCullable(true);
  // Two calls, but the message may appear only once.
  EXPECT_EQ(capture.count("skipped - shapefile not renderable"), 1u);
  EXPECT_EQ(plain.getShapefileRenderer(), nullptr);
}

TEST(DecryptCT, OnlyDeciphersGivenPoints) {
  // The test holds the first count on this reference and gives it back at the end.
  OGRSpatialReference* srs = new OGRSpatialReference();
  srs->importFromProj4(kLongLat);
  {
    shp::DecryptCT ct(srs);
    EXPECT_EQ(ct.GetSourceCS(), srs);
    EXPECT_EQ(ct.GetTargetCS(), srs);
    double x = 1, y = 2, z = 3;
    // No points or no arrays gives 0, the value for failure, and the count is looked at even when
    // the arrays are fine.
    EXPECT_EQ(ct.Transform(0, &x, &y, &z), 0);
    EXPECT_EQ(ct.Transform(1, nullptr, nullptr, nullptr), 0);
    int success[2] = {0, 0};
    EXPECT_EQ(ct.TransformEx(0, &x, &y, &z, success), 0);
    EXPECT_EQ(success[0], 0);
    // Only as many success flags are written as points were given: the second slot keeps its 0.
    EXPECT_EQ(ct.TransformEx(1, &x, &y, &z, success), 1);
    EXPECT_EQ(success[0], 1);
    EXPECT_EQ(success[1], 0);
  }
  // The transformation gave its reference back.
  EXPECT_EQ(srs->GetReferenceCount(), 1);
  srs->Release();
}

TEST(RenderableShapefile, MergedBoundingBoxAndLargestCullDistance) {
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile(&renderer, false, false);
  EXPECT_EQ(shapefile.getShapefileRenderer(), &renderer);
  // The constructor has registered the shapefile with the renderer; no separate call is needed.
  EXPECT_EQ(renderer.getShapefiles().count(shapefile.getShapefileId()), 1u);
  // No tree depth: no box, visible from everywhere.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Without a box there is nothing to test against the view, so the shapefile counts as visible.
  EXPECT_TRUE(shapefile.isVisible(identity));
  shapefile.updateBoundingBox();
  EXPECT_EQ(shapefile.getBoundingBox(), nullptr);
  shapefile.setBBoxTreeMaxDepth(3);
  EXPECT_TRUE(shapefile.isBoundingBoxDirty());
  shapefile.updateBoundingBox();
  // The factory's objects build no vertices yet: still no box.
  EXPECT_EQ(shapefile.getBoundingBox(), nullptr);
  shapefile.setCullable(false);
  EXPECT_FALSE(shapefile.isCullable());
  EXPECT_TRUE(shapefile.isVisible(identity));
}

namespace {

// An object whose vertices the test sets, so that it gets a box.
class VertexObject : public shp::SHPObject {
public:
  VertexObject(shp::SHPShapefile* shapefile, shp::SHPObjectDataPort* port) : SHPObject(shapefile, port) {}
  // Hands out the test's own list, from which the object's box is computed. An empty list means no
  // box.
  VertexList& updateVolumeGeometry(shp::SHPShapefileRenderer*) override { return vertices; }
  void renderTexture() override {}
  void renderVolume() override {}
  void renderTextureEditable() override {}
  void renderVolumeEditable() override {}
  VertexList vertices;
};

// A renderable shapefile with boxes switched on and a DISTANCE field, from which each object takes
// its cull distance.
struct BoxedShapefile {
  BoxedShapefile() : shapefile(&renderer, false, false) {
    OGRLayer* layer = nullptr;
    GDALDataset* source = makeDataSource({{"DISTANCE", OFTReal}}, wkbPoint25D, kUtm32, &layer);
    // An assertion that returns cannot be used in a constructor, so this one only records the
    // failure.
    EXPECT_TRUE(shapefile.attach(source, layer, false));
    shapefile.setBBoxTreeMaxDepth(2);
  }
  // Builds the feature from the layer's definition without storing it in the layer. The point in
  // it plays no part in the box, which comes from the given vertices alone. The shapefile holds
  // the object from then on, and the returned pointer is only for looking at it.
  VertexObject* add(const char* distance, std::vector<Vector3<float>> vertices) {
    auto* port = new shp::SHPObjectPersistentDataPort(
        &shapefile, makeFeature(shapefile.getLayer(), {{"DISTANCE", distance}}, "POINT (1 2 3)"));
    auto* o = new VertexObject(&shapefile, port);
    o->vertices = std::move(vertices);
    shapefile.addSHPObject(o);
    return o;
  }
  // Declared before the shapefile, which gets its address when built and reaches for it again when
  // destroyed.
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile;
};

const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST(RenderableShapefile, BoxesMergeInIdOrder) {
  BoxedShapefile b;
  b.add("100", {{10, 0, 0}, {12, 2, 2}});
  b.add("300", {{-4, -4, -4}, {-2, 0, 0}});
  // No vertices: no box, no say in the distance.
  b.add("900", {});
  b.shapefile.updateBoundingBox();
  const OBB<float>* box = b.shapefile.getBoundingBox();
  ASSERT_NE(box, nullptr);
  // In x the boxes span 10 to 12 and -4 to -2, together -4 to 12: centre 4, half extent 8. In y
  // and z they span -4 to 2 together: centre -1, half extent 3.
  EXPECT_EQ(box->centre, Vector3<float>(4, -1, -1));
  EXPECT_EQ(box->halfExtents, Vector3<float>(8, 3, 3));
  // The larger of 100 and 300. The 900 does not count, as its object has no box.
  EXPECT_FLOAT_EQ(b.shapefile.getLargestCullDistance(), 300.0f);
  // The merged box reaches to within 5 of the eye; 1000 away it is gone.
  EXPECT_TRUE(b.shapefile.isVisible(kIdentityMatrix));
  // Elements 12 to 14 hold the translation. Moved by 1000 in x, the nearest side of the box is 996
  // away, well beyond the cull distance of 300.
  float far[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1000, 0, 0, 1};
  EXPECT_FALSE(b.shapefile.isVisible(far));
  // Not cullable: visible from anywhere.
  b.shapefile.setCullable(false);
  EXPECT_TRUE(b.shapefile.isVisible(far));
}

TEST(RenderableShapefile, NegativeCullDistanceOfTheFirstBoxNeverCulls) {
  BoxedShapefile first;
  first.add("-1", {{0, 0, 0}});
  first.add("50", {{1, 1, 1}});
  first.shapefile.updateBoundingBox();
  // A negative distance from the first box stays, and the later 50 does not replace it. The
  // shapefile is then visible at any distance.
  EXPECT_FLOAT_EQ(first.shapefile.getLargestCullDistance(), -1.0f);
  float far[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1000, 0, 0, 1};
  EXPECT_TRUE(first.shapefile.isVisible(far));

  BoxedShapefile later;
  later.add("50", {{0, 0, 0}});
  later.add("-1", {{1, 1, 1}});
  later.shapefile.updateBoundingBox();
  // In the other order the 50 is there first and -1 is not larger, so the shapefile is culled at
  // 1000 as usual. The order of the ids thus decides the outcome.
  EXPECT_FLOAT_EQ(later.shapefile.getLargestCullDistance(), 50.0f);
  EXPECT_FALSE(later.shapefile.isVisible(far));
}

TEST(RenderableShapefile, ImmediateUpdateRebuildsObjectsAndBox) {
  BoxedShapefile b;
  VertexObject* o = b.add("100", {{0, 0, 0}, {2, 2, 2}});
  // One call brings both the objects and the merged box up to date; no separate box update comes
  // before it.
  b.shapefile.immediateUpdateAndRender(shp::RENDER_MODE_VOLUME);
  EXPECT_FALSE(o->isGeometryDirty());
  EXPECT_FALSE(b.shapefile.isBoundingBoxDirty());
  ASSERT_NE(b.shapefile.getBoundingBox(), nullptr);
  EXPECT_EQ(b.shapefile.getBoundingBox()->centre, Vector3<float>(1, 1, 1));
  // The fixture has set depth 2 already, and setting the same value again leaves the box valid.
  b.shapefile.setBBoxTreeMaxDepth(2);
  EXPECT_FALSE(b.shapefile.isBoundingBoxDirty());
  // A changed depth marks the box dirty. Depth 0 means no box, but the old one goes only with the
  // next update.
  b.shapefile.setBBoxTreeMaxDepth(0);
  EXPECT_TRUE(b.shapefile.isBoundingBoxDirty());
  b.shapefile.updateBoundingBox();
  EXPECT_EQ(b.shapefile.getBoundingBox(), nullptr);
}

TEST(ShapefileRenderer, RegistryKeepsTheFirstOfAnId) {
  shp::SHPShapefileRenderer renderer;
  // Set before the shapefile exists, to show that a shapefile takes over the renderer's switches
  // when it registers.
  renderer.setVisibilityCulling(false);
  shp::SHPRenderableShapefile a(&renderer, false, false);
  EXPECT_FALSE(a.getVisibilityCulling());
  shp::SHPRenderableShapefile loose(nullptr, false, false);
  // Built without a renderer, this shapefile was never registered, so there is nothing to remove.
  EXPECT_FALSE(renderer.removeShapefile(&loose));
  // A second shapefile under the same id: the first entry stays.
  const std::uint32_t saved = shp::SHPShapefile::m_uiIdCounter;
  // Turned back so that the twin gets the id of a. The old value returns as soon as the twin
  // exists.
  shp::SHPShapefile::m_uiIdCounter = a.getShapefileId();
  {
    shp::SHPRenderableShapefile twin(nullptr, false, false);
    shp::SHPShapefile::m_uiIdCounter = saved;
    renderer.setVisibilityCulling(true);
    // Returns true and passes the switches on to the twin, although the entry under this id stays
    // with a.
    EXPECT_TRUE(renderer.addShapefile(&twin));
    EXPECT_EQ(renderer.getShapefiles().at(a.getShapefileId()), &a);
    EXPECT_TRUE(twin.getVisibilityCulling());
  }
  renderer.setAlwaysRender(true);
  EXPECT_TRUE(a.getAlwaysRender());
  // Still finds a, so the twin's destruction did not take the entry of the shared id with it. A
  // second removal finds nothing.
  EXPECT_TRUE(renderer.removeShapefile(&a));
  EXPECT_FALSE(renderer.removeShapefile(&a));
  // a unregisters itself on destruction: nothing left to find.
  renderer.addShapefile(&a);
}

TEST(ShapefileRenderer, InitialisationKeepsTheFirstTransform) {
  shp::SHPShapefileRenderer renderer;
  EXPECT_EQ(renderer.getRenderMode(), shp::RENDER_MODE_VOLUME);
  const trDatum& datum = trDatum::defaultDatum();
  const Vector3<float> origin(datum.toCartesian(GeodCoordT<double>(47.0, 11.0), 0.0));
  const Matrix3x3T<float> rotation(0, 1, 0, -1, 0, 0, 0, 0, 1);
  renderer.initRenderer(origin, rotation, false);
  const auto transform = renderer.getRenderSpaceTransform();
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->getRenderSpace(), RENDER_SPACE_CARTESIAN);
  EXPECT_EQ(shp::SHPMap::m_clOffset, origin);
  EXPECT_EQ(shp::SHPMap::m_clOrientation, rotation);
  // For a pure rotation the inverse is the transpose: rows and columns change places.
  EXPECT_EQ(shp::SHPMap::m_clOrientationInverse, Matrix3x3T<float>(0, -1, 0, 1, 0, 0, 0, 0, 1));
  const double perLongitude = transform->metresPerDegreeLongitude();
  // A degree of longitude shrinks with the cosine of the latitude: at 47 degrees about 75920
  // metres, against some 111319 at the equator.
  EXPECT_NEAR(perLongitude, std::cos(47.0 * M_PI / 180) * 6378137.0 * M_PI / 180, 0.05);  // float origin

  // Far from the first origin on purpose: a transform rebuilt for latitude 10 would give about
  // 109628 metres per degree. The first transform stays, while the origin and the map offset
  // follow the second call.
  const Vector3<float> second(datum.toCartesian(GeodCoordT<double>(10.0, 100.0), 0.0));
  renderer.initRenderer(second, Matrix3x3T<float>::identity(), false);
  EXPECT_EQ(renderer.getRenderSpaceTransform(), transform);
  EXPECT_DOUBLE_EQ(renderer.getRenderSpaceTransform()->metresPerDegreeLongitude(), perLongitude);
  EXPECT_EQ(renderer.getOrigin(), second);
  EXPECT_EQ(shp::SHPMap::m_clOffset, second);
  EXPECT_EQ(renderer.getDatum(), datum);

  // Geodetic to render space, absolute and relative to the origin.
  const std::pair<GeodCoordT<double>, double> point(GeodCoordT<double>(46.5, 11.5), 100.0);
  const Vector3<double> absolute = renderer.transformGeodeticToRenderSpace(point, false);
  EXPECT_NEAR((absolute - datum.toCartesian(point.first, point.second)).length(), 0.0, 1e-6);
  // Relative means less the current origin, which is the second one and not the one the transform
  // was made for.
  const Vector3<double> relative = renderer.transformGeodeticToRenderSpace(point, true);
  EXPECT_NEAR((absolute - relative - Vector3<double>(second)).length(), 0.0, 1e-6);
  // Offset and orientation are static, so they are reset for the cases that follow.
  shp::SHPMap::m_clOffset = Vector3<float>::null;
  shp::SHPMap::setOrientation(Matrix3x3T<float>::identity());
}

TEST(ShapefileRenderer, SingularOrientationHasAZeroInverse) {
  // The determinant is 1 x 1e-6 x 1e-5 = 1e-11. That is not exactly zero but small enough to count
  // as singular, and the inverse is then all zeros.
  shp::SHPMap::setOrientation(Matrix3x3T<float>(1, 0, 0, 0, 1e-6f, 0, 0, 0, 1e-5f));
  EXPECT_EQ(shp::SHPMap::m_clOrientationInverse, Matrix3x3T<float>());
  // An invertible diagonal gives the reciprocals: 2, 4 and 0.5 become 0.5, 0.25 and 2.
  shp::SHPMap::setOrientation(Matrix3x3T<float>(2, 0, 0, 0, 4, 0, 0, 0, 0.5f));
  EXPECT_EQ(shp::SHPMap::m_clOrientationInverse, Matrix3x3T<float>(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2));
  shp::SHPMap::setOrientation(Matrix3x3T<float>::identity());
}

TEST(ShapefileRenderer, UpdateMarksEveryShapefileDirty) {
  shp::SHPShapefileRenderer renderer;
  shp::SHPRenderableShapefile shapefile(&renderer, false, false);
  OGRLayer* layer = nullptr;
  GDALDataset* source = makeDataSource({}, wkbPoint25D, kUtm32, &layer);
  ASSERT_TRUE(shapefile.attach(source, layer, false));
  shp::SHPObject* object = shp::SHPObjectFactory::createObject(&shapefile);
  ASSERT_NE(object, nullptr);
  // The box and then the object are brought up to date first, so that the dirty marks checked
  // below can only come from initialising the renderer.
  shapefile.updateBoundingBox();
  object->immediateUpdateAndRender(shp::RENDER_MODE_EXTRUDED);
  EXPECT_FALSE(object->isGeometryDirty());
  renderer.initRenderer(Vector3<float>(6378137, 0, 0), Matrix3x3T<float>::identity(), false);
  EXPECT_TRUE(object->isGeometryDirty());
  EXPECT_TRUE(shapefile.isBoundingBoxDirty());
  // Reaches the shapefile through the registry and rebuilds its object and its box in one go.
  renderer.updateShapefiles(true);
  EXPECT_FALSE(object->isGeometryDirty());
  EXPECT_FALSE(shapefile.isBoundingBoxDirty());
  shp::SHPMap::m_clOffset = Vector3<float>::null;
}

TEST(ShapefileRenderer, FrameCopiesCameraAndSwitches) {
  shp::SHPShapefileRenderer renderer;
  RenderingOptions options;
  options.setFlag(RenderingOptions::FlagShapeMapping, false);
  options.setFlag(RenderingOptions::FlagStereoRendering, true);
  options.setFlag(RenderingOptions::FlagShapeBoundingBoxes, true);
  Camera camera;
  camera.setPosition(Vector3<double>(1, 2, 3));
  // The renderer keeps a copy: moving the camera afterwards changes nothing until the next call.
  // Rendering takes the camera too, so the later position replaces this one.
  renderer.update(camera, options);
  EXPECT_EQ(renderer.getUpdateCamera().getPosition(), Vector3<double>(1, 2, 3));
  camera.setPosition(Vector3<double>(4, 5, 6));
  renderer.render(camera, 0);
  EXPECT_EQ(renderer.getUpdateCamera().getPosition(), Vector3<double>(4, 5, 6));
  EXPECT_TRUE(shp::SHPObject::m_bMonochromeColors);
  EXPECT_TRUE(shp::SHPObject::m_bShowBoundingBoxes);
  // A frame with default options switches both static flags off again, which also leaves them
  // clear for later cases.
  renderer.update(camera, RenderingOptions());
  renderer.render(camera, 0);
  EXPECT_FALSE(shp::SHPObject::m_bMonochromeColors);
  EXPECT_FALSE(shp::SHPObject::m_bShowBoundingBoxes);
}

TEST(ShapefileRenderer, HeightMapProjection) {
  shp::SHPShapefileRenderer renderer;
  renderer.initRenderer(Vector3<float>(trDatum::defaultDatum().toCartesian(GeodCoordT<double>(47.0, 11.0), 0.0)),
                        Matrix3x3T<float>::identity(), false);
  FlatField field(321, 0, 90, 0, 180);
  // Never passed to the renderer: that it exists during the projection is enough for the height
  // field to be found.
  FakeTerrainInfo info(&field);
  const auto transform = renderer.getRenderSpaceTransform();
  // Scaled geodetic coordinates are degrees times metres per degree, longitude in x and latitude
  // in y. The height of 0 is to be replaced by the field's constant 321.
  const Vector3<double> p(11.5 * transform->metresPerDegreeLongitude(), 47.5 * transform->metresPerDegreeLatitude(), 0);
  const Vector3<double> q = renderer.projectScaledGeodeticOntoHeightMap(p);
  EXPECT_NEAR(q.x, p.x, 1e-6);
  EXPECT_NEAR(q.y, p.y, 1e-6);
  EXPECT_DOUBLE_EQ(q.z, 321.0);
  shp::SHPMap::m_clOffset = Vector3<float>::null;
}

// ---- TOC shapefile ----

TEST(TocShapefile, OneMemoryLayerPerTemplate) {
  shp::SHPShapefileRenderer renderer;
  Toc t;
  t.toc.setShapefileRenderer(&renderer);
  // The first object of a template makes its shapefile and memory layer, and the second shares
  // them. Template 1 gets its own.
  shp::SHPObject* a = t.toc.createObject(entryOf(10, 0));
  shp::SHPObject* b = t.toc.createObject(entryOf(11, 0));
  shp::SHPObject* c = t.toc.createObject(entryOf(12, 1));
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(t.toc.getShapefiles().size(), 2u);
  EXPECT_EQ(a->getShapefile(), b->getShapefile());
  EXPECT_NE(a->getShapefile(), c->getShapefile());
  EXPECT_EQ(renderer.getShapefiles().size(), 2u);
  for (const auto& entry : t.toc.getShapefiles()) {
    GDALDataset* source = entry.second->getDataSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetLayerCount(), 1);
    OGRLayer* layer = source->GetLayer(0);
    EXPECT_STREQ(layer->GetName(), "MyLayer");
    EXPECT_NE(layer->GetSpatialRef(), nullptr);
    EXPECT_TRUE(entry.second->usesFieldMapping());
    EXPECT_NE(entry.second->getShapefileRenderer(), nullptr);
  }
  OGRFeatureDefn* definition = t.toc.getShapefile(0)->getLayer()->GetLayerDefn();
  // Name byte order, whatever the order of the template.
  ASSERT_EQ(definition->GetFieldCount(), 3);
  // Upper case sorts before lower case in byte order, so NAME comes before alpha.
  EXPECT_STREQ(definition->GetFieldDefn(0)->GetNameRef(), "NAME");
  EXPECT_STREQ(definition->GetFieldDefn(1)->GetNameRef(), "alpha");
  EXPECT_STREQ(definition->GetFieldDefn(2)->GetNameRef(), "zeta");
  EXPECT_EQ(definition->GetGeomType(), wkbLineString25D);
  // A feature exists for each object as soon as it is created, before a record has arrived.
  EXPECT_EQ(t.toc.getShapefile(0)->getLayer()->GetFeatureCount(), 2);
  EXPECT_EQ(t.toc.getObject(11), b);
  EXPECT_EQ(t.toc.getObject(99), nullptr);
  // A second object for an id replaces the records.
  shp::SHPObject* again = t.toc.createObject(entryOf(10, 1));
  EXPECT_EQ(t.toc.getObject(10), again);
  EXPECT_EQ(t.toc.getShapeTemplateIndices().at(10), 1u);
}

TEST(TocShapefile, RecordsDecodeIntoTheObjects) {
  shp::SHPShapefileRenderer renderer;
  Toc t;
  t.toc.setShapefileRenderer(&renderer);
  shp::SHPObject* object = t.toc.createObject(entryOf(7, 0));
  ASSERT_NE(object, nullptr);
  // Taken before decoding, to compare with the number afterwards.
  const unsigned attributes = object->getDataPort()->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES);
  // A record carries the attributes and the geometry as WKB, encoded with the same template the
  // object was created from.
  const std::string record = shapebuilder::encodeRecord(
      t.templates[0], {{"NAME", std::string("Gondola")}, {"alpha", std::string("Hut")}, {"zeta", 7}},
      wkbOf("LINESTRING Z (700000 5200000 1000,700100 5200100 1100,700200 5200200 1200)"));
  t.toc.addShapeData(7, object, record);
  shp::SHPObjectDataPort* port = object->getDataPort();
  // The object's own port: the language field is not there, so NAME is read.
  EXPECT_EQ(port->asString("NAME"), "Gondola");
  EXPECT_EQ(port->asString("alpha"), "Hut");
  EXPECT_EQ(port->asInteger("zeta"), 7);
  ASSERT_NE(port->getGeometry(), nullptr);
  EXPECT_EQ(port->getGeometry()->getNumPoints(), 3);
  EXPECT_EQ(port->getGeometry()->getPoint(2), Vector3<float>(700200, 5200200, 1200));
  // The shape database raises the numbers itself after decoding.
  EXPECT_EQ(port->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES), attributes);

  // Id 42 was never created, so its data is refused even though the object passed along is a valid
  // one.
  EXPECT_EQ(thrownBy([&] { t.toc.addShapeData(42, object, record); }), "invalid shape id: 42");
  EXPECT_EQ(thrownBy([&] { t.toc.addShapeData(7, object, record.substr(0, 5)); }).empty(), false);
}

// Bytes the allocator has handed out and not had back; 0 under a sanitizer,
// whose own leak check covers the same ground there.
namespace {
std::size_t heapInUse() { return mallinfo2().uordblks; }
} // namespace

TEST(TocShapefile, PolygonRecordsReplaceTheRingsAndFreeTheOldOnes) {
  shp::SHPShapefileRenderer renderer;
  Toc t;
  t.templates[2] = makeTemplate(0x80000003u, {{"NAME", shptoc::ShapeTemplate::String}});
  // The constructor of Toc handed over its templates before the third was added, so they are set
  // again.
  t.toc.setShapeTemplates(t.templates);
  t.toc.setShapefileRenderer(&renderer);
  shp::SHPObject* object = t.toc.createObject(entryOf(3, 2));
  ASSERT_NE(object, nullptr);
  // The pointer is used through all imports below, so decoding has to refill this port and not put
  // another in its place.
  auto* polygon = dynamic_cast<shp::SHPPolygonGeometryPort*>(object->getDataPort()->getGeometry());
  ASSERT_NE(polygon, nullptr);
  // A new object's polygon holds one empty exterior ring.
  EXPECT_TRUE(polygon->getExteriorRing().empty());

  const std::string lake = shapebuilder::encodeRecord(
      t.templates[2], {{"NAME", std::string("Lake")}},
      wkbOf("POLYGON Z ((700000 5200000 1,700100 5200000 1,700100 5200100 1,700000 5200000 1),"
            "(700010 5200010 1,700020 5200010 1,700020 5200020 1,700010 5200010 1))"));
  // A ring of many points, so that a ring left behind by each import
  // shows in the heap.
  std::string wkt = "POLYGON Z ((";
  // 2000 points and the closing one make a ring of 2001.
  for (int i = 0; i < 2000; ++i)
    wkt += std::to_string(700000 + i) + " " + std::to_string(5200000 + (i % 7)) + " 1,";
  wkt += "700000 5200000 1))";
  const std::string forest = shapebuilder::encodeRecord(t.templates[2], {{"NAME", std::string("Forest")}}, wkbOf(wkt));

  t.toc.addShapeData(3, object, lake);
  EXPECT_EQ(polygon->getExteriorRing().size(), 4u);
  EXPECT_EQ(polygon->getNumInteriorRings(), 1u);
  // The forest has no hole, so the count falling from 1 to 0 shows that the lake's inner ring
  // went. The outer ring is replaced, not added to.
  t.toc.addShapeData(3, object, forest);
  EXPECT_EQ(polygon->getExteriorRing().size(), 2001u);
  EXPECT_EQ(polygon->getNumInteriorRings(), 0u);

  // Measured after a first import of the large ring, so that memory needed once does not count as
  // growth.
  const std::size_t before = heapInUse();
  // Lost rings would add up to 50 x 2001 x 24 = 2401200 bytes, against the 262144 allowed. Six of
  // them, at 48024 bytes each, would already be too many.
  for (int i = 0; i < 50; ++i)
    t.toc.addShapeData(3, object, forest);
  // Fifty rings left behind would hold 50 x 2001 points of 24 bytes.
  EXPECT_LT(heapInUse(), before + 256 * 1024);
  EXPECT_EQ(polygon->getExteriorRing().size(), 2001u);
}

TEST(TocShapefile, FailuresLeaveNoRecord) {
  Toc t;
  EXPECT_EQ(thrownBy([&] { t.toc.getShapeTemplate(9); }), "invalid shape template index");
  // No renderer yet.
  EXPECT_EQ(thrownBy([&] { t.toc.createObject(entryOf(1, 0)); }), "m_pShapefileRenderer must be non-NULL");
  EXPECT_TRUE(t.toc.getShapefiles().empty());
  EXPECT_EQ(t.toc.getObject(1), nullptr);
  EXPECT_TRUE(t.toc.getShapeTemplateIndices().empty());
  // The id is checked before anything else, so the null object and the empty record do not matter.
  EXPECT_EQ(thrownBy([&] { t.toc.addShapeData(1, nullptr, ""); }), "invalid shape id: 1");
  // Unknown template.
  shp::SHPShapefileRenderer renderer;
  t.toc.setShapefileRenderer(&renderer);
  EXPECT_EQ(thrownBy([&] { t.toc.createObject(entryOf(2, 5)); }), "invalid shape template index");
  EXPECT_TRUE(t.toc.getShapefiles().empty());
  EXPECT_EQ(t.toc.getObject(2), nullptr);
  // Now the first template works, with no stale record of the failure.
  shp::SHPObject* object = t.toc.createObject(entryOf(1, 0));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(t.toc.getShapefiles().size(), 1u);
  EXPECT_EQ(t.toc.getShapefile(0)->getObjects().size(), 1u);
  EXPECT_EQ(t.toc.getObject(1), object);
  EXPECT_EQ(t.toc.getShapeTemplateIndices().size(), 1u);
}

TEST(TocShapefile, UnusableReferenceFailsToAttachAndLeavesNothingBehind) {
  LogLevels levels;
  shp::SHPShapefileRenderer renderer;
  Toc t;
  // PROJ cannot make a reference from this text, so the new layer has none that can be used and
  // attaching fails.
  t.toc.setSpatialReference("+proj=nonsense");
  t.toc.setShapefileRenderer(&renderer);
  testsupport::LogCapture capture;
  EXPECT_EQ(thrownBy([&] { t.toc.createObject(entryOf(1, 0)); }), "attaching to shapefile object failed");
  EXPECT_TRUE(t.toc.getShapefiles().empty());
  EXPECT_EQ(t.toc.getObject(1), nullptr);
  EXPECT_TRUE(t.toc.getShapeTemplateIndices().empty());
  // The half-made shapefile registered and went again.
  EXPECT_TRUE(renderer.getShapefiles().empty());
  // A usable reference afterwards: the next request tries again.
  t.toc.setSpatialReference(kUtm32);
  EXPECT_NE(t.toc.createObject(entryOf(1, 0)), nullptr);
  // Exactly one: the failed attempt's shapefile has not come back beside the new one.
  EXPECT_EQ(renderer.getShapefiles().size(), 1u);
}

TEST(TocShapefile, TemplateWithoutObjectKindRecordsNothing) {
  shp::SHPShapefileRenderer renderer;
  shptoc::TocShapefile toc;
  shptoc::TocFile::Templates templates;
  templates[3] = makeTemplate(4u /* multi-point */, {{"NAME", shptoc::ShapeTemplate::String}});
  toc.setSpatialReference(kUtm32);
  toc.setShapeTemplates(templates);
  toc.setShapefileRenderer(&renderer);
  // A geometry type without an object kind is not an error: the result is null and nothing is
  // thrown. No id is recorded either, so a record for it is refused.
  EXPECT_EQ(toc.createObject(entryOf(5, 3)), nullptr);
  EXPECT_EQ(toc.getObject(5), nullptr);
  EXPECT_EQ(thrownBy([&] { toc.addShapeData(5, nullptr, ""); }), "invalid shape id: 5");
}

TEST(TocShapefile, ClearReleasesShapefilesAndUnregisters) {
  shp::SHPShapefileRenderer renderer;
  {
    Toc t;
    t.toc.setShapefileRenderer(&renderer);
    ASSERT_NE(t.toc.createObject(entryOf(1, 0)), nullptr);
    ASSERT_NE(t.toc.createObject(entryOf(2, 1)), nullptr);
    EXPECT_EQ(renderer.getShapefiles().size(), 2u);
    // Clearing also drops the reference and the templates, so both have to be set again before new
    // objects can be made.
    t.toc.clear();
    EXPECT_TRUE(t.toc.getShapefiles().empty());
    EXPECT_TRUE(t.toc.getSpatialReference().empty());
    EXPECT_EQ(thrownBy([&] { t.toc.getShapeTemplate(0); }), "invalid shape template index");
  }
  EXPECT_TRUE(renderer.getShapefiles().empty());
}

// The renderer may be cleaned up before the shape database drops its TOC
// shapefiles: nothing may be deleted twice, and the shapefiles must not
// reach the dead renderer (run under AddressSanitizer to see either).
TEST(TocShapefile, RendererDestroyedFirstDeletesNothingTwice) {
  Toc t;
  shp::SHPObject* object = nullptr;
  {
    // On the heap and in an inner block, so that it dies while the TOC shapefile still holds its
    // shapefiles, the reverse of the order in the other cases.
    auto renderer = std::make_unique<shp::SHPShapefileRenderer>();
    t.toc.setShapefileRenderer(renderer.get());
    object = t.toc.createObject(entryOf(1, 0));
    ASSERT_NE(t.toc.createObject(entryOf(2, 1)), nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(renderer->getShapefiles().size(), 2u);
  }
  // The shapefiles live on, cut loose from the renderer.
  ASSERT_EQ(t.toc.getShapefiles().size(), 2u);
  for (const auto& entry : t.toc.getShapefiles())
    EXPECT_EQ(entry.second->getShapefileRenderer(), nullptr);
  // The object can still be asked through its port. It has no record yet, so its name is empty.
  EXPECT_EQ(object->getDataPort()->getName(), "");
  // Watches without holding: when it has expired after the clearing, the TOC shapefile had the
  // last share in the shapefile.
  std::weak_ptr<shp::SHPShapefile> watched = t.toc.getShapefile(0);
  t.toc.clear();
  EXPECT_TRUE(watched.expired());
}

TEST(TocShapefile, ObjectsAreFoundByIdentifierUntilCleared) {
  shp::SHPShapefileRenderer renderer;
  Toc t;
  t.toc.setShapefileRenderer(&renderer);
  // Ids on both sides of 256, one just above 65536 and the largest 32-bit value, so that an id cut
  // short or mixed up with another would show.
  const std::uint32_t ids[] = {1, 255, 256, 257, 65536 + 3, 0xFFFFFFFFu};
  std::map<std::uint32_t, shp::SHPObject*> made;
  for (const std::uint32_t id : ids) {
    // Even ids go to template 0 and odd ones to template 1, so the look-up has to work across both
    // shapefiles.
    made[id] = t.toc.createObject(entryOf(id, id % 2));
    ASSERT_NE(made[id], nullptr) << id;
  }
  for (const std::uint32_t id : ids)
    EXPECT_EQ(t.toc.getObject(id), made[id]) << id;
  // Ids close to those made but never created themselves: they must give null and not a
  // neighbour's object.
  for (const std::uint32_t id : {0u, 2u, 254u, 258u, 65536u + 2, 0xFFFFFFFEu, 512u})
    EXPECT_EQ(t.toc.getObject(id), nullptr) << id;
  // The objects go with their shapefiles: none may be found afterwards.
  t.toc.clear();
  for (const std::uint32_t id : ids)
    EXPECT_EQ(t.toc.getObject(id), nullptr) << id;
}
