// The legacy shapefile drawing path on a real OpenGL context (Mesa under
// Xvfb): a line drawn as ribbon and walls, the two walks of the render pass
// and their order, and whole-shapefile culling.

#include "engine/geodata/geo/Datum.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/shapes/shp/SHPDrawables.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPShapefile.h"
#include "engine/shapes/shp/SHPShapefileRenderer.h"
#include "engine/shapes/tests/ShapeModelSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace shapetest;
using V = Vector3<float>;

namespace {

constexpr double kLat = 47.0;
constexpr double kLon = 11.0;

// Latitude comes first here, whereas the WKT strings in the tests give longitude first. Swapping
// them would move the objects far out of view.
Vector3<double> cartesian(double lat, double lon, double height) {
  return trDatum::defaultDatum().toCartesian(GeodCoordT<double>(lat, lon), height);
}

// Looking straight down from `height` above (lat, lon), north up, in the
// renderer's absolute render space.
Camera cameraAbove(double lat, double lon, double height, int size) {
  Camera c;
  const Vector3<double> target = cartesian(lat, lon, 0);
  const Vector3<double> eye = cartesian(lat, lon, height);
  // The camera looks along the vertical, so the vertical cannot serve as its up direction. The
  // step to a point slightly further north gives a direction across the view instead.
  const Vector3<double> north = cartesian(lat + 0.001, lon, 0) - target;
  c.setLookAt(eye, target, north);
  // With 90 degrees the view reaches as far to each side as the camera is high. From 300 m, 64
  // pixels span about 600 m, or some 9.4 m each.
  c.setFoV(90);
  c.setDistanceRange(1, 10000);
  c.setResolution(size, size, 0, 0, 1.0);
  return c;
}

// Owns the context and the renderer for one test. With no valid context the constructor returns
// early and leaves the renderer uninitialised, so each test asserts context.valid() before doing
// anything else.
struct GLScene {
  explicit GLScene(int size = 64) : context(size, size) {
    if (!context.valid())
      return;
    // The origin is the point under the camera, so positions given to the recording objects are
    // offsets from the centre of the view.
    renderer.initRenderer(V(cartesian(kLat, kLon, 0)), Matrix3x3T<float>::identity(), false);
    renderer.setRenderMode(shp::RENDER_MODE_EXTRUDED);
    renderer.initializeGLContext(RenderManager::instance());
    korvaneGL::gl().ClearColor(0, 0, 0, 1);
    korvaneGL::gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  ~GLScene() {
    // The offset and the RenderManager are shared by the whole process, so they are reset for the
    // next test. This body runs before the members are destroyed, while the context still exists.
    shp::SHPMap::m_clOffset = V();
    RenderManager::destroyInstance();
  }
  // The shapefile renderer's frame with shape mapping on.
  void frame(const Camera& camera) {
    RenderingOptions options;
    options.setFlag(RenderingOptions::FlagShapeMapping, true);
    renderer.update(camera, options);
    renderer.render(camera, 0);
    RenderManager::instance()->commitChanges();
    // Waits until the drawing is complete, so that pixels read after the frame show its result.
    korvaneGL::gl().Finish();
  }
  // The context must stay declared before the renderer: it is then created first and destroyed
  // last, and the renderer never outlives it.
  korvaneGL::OffscreenGLContext context;
  shp::SHPShapefileRenderer renderer;
};

// A shapefile over a longitude/latitude layer of the renderer.
struct Layer {
  // The shapefile keeps to the renderer it is given, so tests declare the scene before the layer.
  // EXPECT is used because ASSERT cannot return from a constructor.
  Layer(shp::SHPShapefileRenderer& renderer, OGRwkbGeometryType type) : shapefile(&renderer, false, false) {
    OGRLayer* layer = nullptr;
    GDALDataset* source =
        makeDataSource({{"LINE_WIDTH", OFTReal}, {"EXTRUSION", OFTReal}, {"DISTANCE", OFTReal}}, type, kLongLat, &layer);
    EXPECT_TRUE(shapefile.attach(source, layer, false));
  }
  shp::SHPObjectPersistentDataPort* port(const std::string& wkt, const char* width = "40") {
    return new shp::SHPObjectPersistentDataPort(
        &shapefile, makeFeature(shapefile.getLayer(), {{"LINE_WIDTH", width}, {"EXTRUSION", "20"}, {"DISTANCE", "-1"}}, wkt));
  }
  shp::SHPRenderableShapefile shapefile;
};

// Objects that record their drawing instead of drawing, with the box of a
// small cube around their point.
std::vector<std::string>* g_drawn = nullptr;

// Overrides drawing and both geometry updates, so the render pass treats it like its base class
// while just a name is noted. g_drawn must point to a live vector before any frame is drawn. Two
// opposite corners, one unit either way from the centre, are enough to give the box.
template <typename Base> class Recording : public Base {
public:
  Recording(shp::SHPShapefile* shapefile, shp::SHPObjectDataPort* port, std::string name, V centre)
      : Base(shapefile, port), m_name(std::move(name)), m_cube{centre - V(1, 1, 1), centre + V(1, 1, 1)} {}
  void renderObject(shp::eRenderMode, Vector4<float>*) override { g_drawn->push_back(m_name); }
  shp::SHPObject::VertexList& updateVolumeGeometry(shp::SHPShapefileRenderer*) override { return m_cube; }
  shp::SHPObject::VertexList& updateExtrudedGeometry(shp::SHPShapefileRenderer*) override { return m_cube; }
  // The base is a template parameter, so its members are only found through this->. The two
  // methods put an object into the states that the drawing order depends on.
  void select() { this->setSelection(shp::SELECTION_SELECTED); }
  void highlight() { this->m_bHighlighted = true; }

private:
  std::string m_name;
  shp::SHPObject::VertexList m_cube;
};

using RecordingLine = Recording<shp::SHPLineString>;
using RecordingPoint = Recording<shp::SHPPoint>;

} // namespace

TEST(ShapeDrawingGL, ALineDrawsItsRibbonAndBothWallsAsStrips) {
  GLScene scene;
  ASSERT_TRUE(scene.context.valid()) << "no OpenGL context: is the test running under xvfb-run?";
  Layer layer(scene.renderer, wkbLineString);
  auto* line = new shp::SHPLineString(&layer.shapefile, layer.port("LINESTRING (10.999 47.0, 11.001 47.0)"));
  layer.shapefile.addSHPObject(line);
  line->setActive(true);

  // The log starts after the setup, so it holds only the calls of this frame.
  korvaneGL::CallLog log;
  scene.frame(cameraAbove(kLat, kLon, 300, 64));
  std::vector<std::pair<double, double>> strips;
  for (const auto& call : log.calls())
    if (call.fn == korvaneGL::Fn::DrawArrays && call.args[0] == GL_TRIANGLE_STRIP)
      strips.emplace_back(call.args[1], call.args[2]);
  // The line has two points and each strip uses two vertices per point, so the ribbon and the two
  // walls take four vertices each, at 0, 4 and 8 of one buffer.
  EXPECT_EQ(strips, (std::vector<std::pair<double, double>>{{0, 4}, {4, 4}, {8, 4}}));
  // The opaque red ribbon under the centre of the view; sky beside it.
  EXPECT_EQ(scene.context.pixel(32, 32), (std::array<int, 4>{255, 0, 0, 255}));
  // This pixel lies 28 rows from the centre, roughly 260 m from the line on the ground, so it must
  // still show the clear colour.
  EXPECT_EQ(scene.context.pixel(32, 4), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_FALSE(line->isVertexBufferDirty());
}

TEST(ShapeDrawingGL, WithoutShapeMappingNothingIsDrawn) {
  GLScene scene;
  ASSERT_TRUE(scene.context.valid());
  Layer layer(scene.renderer, wkbLineString);
  auto* line = new shp::SHPLineString(&layer.shapefile, layer.port("LINESTRING (10.999 47.0, 11.001 47.0)"));
  layer.shapefile.addSHPObject(line);
  line->setActive(true);
  korvaneGL::CallLog log;
  const Camera camera = cameraAbove(kLat, kLon, 300, 64);
  // The scene is the same as in the test before, but default options leave the shape mapping flag
  // unset. The missing flag is thus the reason that no draw call is made.
  scene.renderer.update(camera, RenderingOptions());
  scene.renderer.render(camera, 0);
  EXPECT_EQ(log.count(korvaneGL::Fn::DrawArrays), 0u);
}

// Objects are added with the selected one first and the plain one third, so the expected order can
// only come from the sorting by state and not from the order of adding.
TEST(ShapeDrawingGL, WalksDrawSelectedLastAndPointsOnlyFromTheTree) {
  GLScene scene;
  ASSERT_TRUE(scene.context.valid());
  std::vector<std::string> drawn;
  g_drawn = &drawn;
  Layer layer(scene.renderer, wkbLineString);
  // Objects a few metres around the view's centre, in relative render space.
  auto add = [&](auto* object) {
    // Returns the object with its own type, so that select() and highlight() of the recording
    // class can be called on the result.
    layer.shapefile.addSHPObject(object);
    object->setActive(true);
    return object;
  };
  auto* selected = add(new RecordingLine(&layer.shapefile, layer.port("LINESTRING (11 47, 11.0001 47)"), "selected", V(0, 0, 0)));
  auto* highlighted = add(new RecordingLine(&layer.shapefile, layer.port("LINESTRING (11 47, 11.0001 47)"), "highlighted", V(5, 0, 0)));
  add(new RecordingLine(&layer.shapefile, layer.port("LINESTRING (11 47, 11.0001 47)"), "plain", V(0, 5, 0)));
  add(new RecordingPoint(&layer.shapefile, layer.port("POINT (11 47)"), "point", V(0, 0, 5)));
  auto* inactive = add(new RecordingLine(&layer.shapefile, layer.port("LINESTRING (11 47, 11.0001 47)"), "inactive", V(0, 0, 0)));
  // It was switched on by add and is switched off again here. Its box is in view, yet its name
  // must be missing from all three walks.
  inactive->setActive(false);
  selected->select();
  highlighted->highlight();
  const Camera camera = cameraAbove(kLat, kLon, 300, 64);

  // Walk A (no tree): plain points are left out.
  scene.frame(camera);
  EXPECT_EQ(drawn, (std::vector<std::string>{"plain", "highlighted", "selected"}));

  // Walk B (a tree): points are drawn like the rest.
  drawn.clear();
  // A depth above 0 asks for a tree. The pointer is checked after the frame, and the point then
  // appears between the plain line and the highlighted one.
  layer.shapefile.setBBoxTreeMaxDepth(3);
  scene.frame(camera);
  ASSERT_NE(layer.shapefile.getBBoxTree(), nullptr);
  EXPECT_EQ(drawn, (std::vector<std::string>{"plain", "point", "highlighted", "selected"}));

  // Always render goes back to walk A.
  drawn.clear();
  scene.renderer.setAlwaysRender(true);
  scene.frame(camera);
  EXPECT_EQ(drawn, (std::vector<std::string>{"plain", "highlighted", "selected"}));
  // The vector is local to this test, so the global pointer must not be left pointing to it.
  g_drawn = nullptr;
}

TEST(ShapeDrawingGL, AShapefileOutsideTheViewIsDrawnOnlyWithAlwaysRender) {
  GLScene scene;
  ASSERT_TRUE(scene.context.valid());
  std::vector<std::string> drawn;
  g_drawn = &drawn;
  // The object's box sits a thousandth of the earth's radius up, about 6.4 km, while the camera
  // hangs at 300 m and looks down, so the box is entirely behind it.
  Layer layer(scene.renderer, wkbLineString);
  // Far behind the camera, 6 km above the ground it looks down at.
  auto* object = new RecordingLine(&layer.shapefile, layer.port("LINESTRING (11 47, 11.0001 47)"), "behind",
                                   V(cartesian(kLat, kLon, 0)) * 1e-3f);
  layer.shapefile.addSHPObject(object);
  object->setActive(true);
  layer.shapefile.setBBoxTreeMaxDepth(1);
  scene.frame(cameraAbove(kLat, kLon, 300, 64));
  EXPECT_TRUE(drawn.empty());
  // The shapefile does have a bounding box, so there was something to test against the view when
  // nothing was drawn.
  ASSERT_NE(layer.shapefile.getBoundingBox(), nullptr);
  // The same camera is used again, so the setting alone makes the difference between no drawing
  // and one.
  scene.renderer.setAlwaysRender(true);
  scene.frame(cameraAbove(kLat, kLon, 300, 64));
  EXPECT_EQ(drawn, (std::vector<std::string>{"behind"}));
  g_drawn = nullptr;
}
