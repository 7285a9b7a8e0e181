// A long river the shape builder wrote, drawn by the shape stage on a real
// OpenGL context (Mesa under Xvfb) as the shape database hands it over:
// the shape's "DISTANCE" as the line's fade distance. A camera 1.5 km from
// the river and 36 km from the middle of its box sees it.

#include "ShapeBuilder.h"

#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/tests/gl/ShapeStageGLSupport.h"
#include "tests/support/TestEnvironment.h"

#include <ogrsf_frmts.h>

#include <fstream>

using namespace shapestage;

namespace {

// The river's stored vertices and its DISTANCE, as the viewer reads them.
struct BuiltLine {
  std::vector<Vector3<float>> vertices;
  std::string srs;
  double distance = 0;
};

BuiltLine buildRiver(const testsupport::TempDir& dir) {
  // From 1.5 km north of the stage's centre, 70 km on northwards, 100 m up.
  std::ofstream((dir / "river.geojson").string())
      << "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": "
         "{\"name\": \"River\"}, \"geometry\": {\"type\": \"LineString\", \"coordinates\": "
         "[[11.0, 47.0135, 100], [11.002, 47.3, 100], [11.0, 47.65, 100]]}}]}";
  shapebuilder::BuildOptions o;
  o.input = (dir / "river.geojson").string();
  o.output = (dir / "river").string();
  o.fields = {{"NAME", "name", -1}};
  o.targetSrs = "EPSG:4326";
  shapebuilder::BuildResult result;
  std::string error;
  BuiltLine built;
  EXPECT_TRUE(shapebuilder::buildShapeCollection(o, result, error)) << error;
  shptoc::TocFile toc;
  toc.read(o.output + ".toc");
  shptoc::LocalShapeDataLoader loader;
  loader.load(o.output + ".idx", o.output + ".dat");
  built.srs = toc.getSpatialReference();
  toc.getRootGroup("").enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
    const shptoc::ShapeTemplate& t = toc.getShapeTemplates().at(e.templateIndex);
    auto defn = new OGRFeatureDefn("shapes");
    defn->Reference();
    for (const auto& field : t.getFieldDefs())
      defn->AddFieldDefn(field.get());
    {
      OGRFeature feature(defn);
      feature.SetGeometryDirectly(new OGRLineString());
      t.restoreFeatureData(&feature, loader.getData(e.id));
      built.distance = feature.GetFieldAsDouble("DISTANCE");
      const OGRLineString* line = feature.GetGeometryRef()->toLineString();
      for (int i = 0; i < line->getNumPoints(); ++i)
        built.vertices.emplace_back(float(line->getX(i)), float(line->getY(i)), float(line->getZ(i)));
    }
    defn->Release();
  });
  return built;
}

} // namespace

TEST_F(ShapeStageGL, ABuiltRiverIsDrawnWhereTheCameraIsNearItFarFromItsMiddle) {
  testsupport::TempDir dir;
  const BuiltLine river = buildRiver(dir);
  ASSERT_GE(river.vertices.size(), 2u);
  ASSERT_GT(river.distance, 0.0);

  // From 700 m above the centre, looking at the river's southern end.
  const Vector3<double> eye = centre() + upAtCentre() * 700.0;
  const Vector3<double> end = renderDatum().toCartesian(GeodCoordT<double>(47.0135, 11.0), 120.0);
  const Vector3<double> middle = renderDatum().toCartesian(GeodCoordT<double>((47.0135 + 47.65) / 2, 11.001), 120.0);
  ASSERT_LT((end - eye).length(), 1700.0);
  ASSERT_GT((middle - eye).length(), 36000.0);
  camera.setLookAt(eye, end, upAtCentre());
  camera.update();

  // The shape database's order: the shape's DIST_OUT (500 by default) as
  // the renderable's cull distance, its DISTANCE as its fade distance.
  const auto draw = [&](float distance) {
    const ShapeRenderableID id =
        stage->addLinestring(std::make_shared<ResidentLineString3<float>>(river.vertices, river.srs),
                             {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 20.0f, 20.0f, 500.0f, distance, false, false);
    frame();
    const int red = countColour({255, 0, 0});
    stage->deleteShapeRenderable(id);
    return red;
  };
  EXPECT_EQ(draw(20000.0f), 0) << "with the viewer's default distance the river is not drawn here";
  EXPECT_GT(draw(float(river.distance)), 30) << "the builder's distance " << river.distance;
}
