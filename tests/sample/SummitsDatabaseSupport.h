#pragma once
// The sample summits through the shape database onto an offscreen GL
// context: a renderer host whose shape stage is centred on the summits, a
// database over the sample's collection, and one frame looking down on
// them with the pixels where each summit's icon stands.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"
#include "tests/support/GLPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace summitsdb {

const std::string kSummits = std::string(KORVANE_SAMPLE_DIR) + "/summits";
// Blanca Peak.
constexpr double kLatitude = 37.5775;
constexpr double kLongitude = -105.4856;
constexpr int kSize = 256;
// The collection files one tree per language; the databases here read German.
const std::string kSettings = "LOCAL_SHAPE_TOC_BASENAME_0=" + kSummits + "\n";

inline trDatum datum() { return trDatum::sphere(trDatum::wgs84().getRadius()); }
inline Vector3<double> centre() { return datum().toCartesian(GeodCoordT<double>(kLatitude, kLongitude), 0.0); }

class SummitHost : public shapedbtest::PlainRenderer, public ShapeRenderStageHost {
public:
  SummitHost() {
    const GeodCoordT<double> g(kLatitude, kLongitude);
    const Vector3<double> e = datum().getEastVector(g), n = datum().getNorthVector(g), u = datum().getNormalVector(g);
    m_stage = std::make_unique<ShapeRenderStage>(centre(), Matrix3x3T<double>(e.x, e.y, e.z, n.x, n.y, n.z, u.x, u.y, u.z),
                                                 datum());
  }
  ShapeRenderStage* getNewShapeRenderStage() override { return m_stage.get(); }
  shp::SHPShapefileRenderer* getShapeRenderStage() override { return &m_shapefiles; }
  float getShapeZScale() const override { return m_stage->getZScale(); }

private:
  shp::SHPShapefileRenderer m_shapefiles;
  std::unique_ptr<ShapeRenderStage> m_stage;
};

// Everything one frame of the summits needs; the database is made by the test.
class SummitsFrame : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(boost::filesystem::exists(kSummits + ".toc")) << "build the sample_summits target";
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kSize, kSize);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    RenderManager::destroyInstance();
    if (OpenGLFontEngine::isInitialized())
      OpenGLFontEngine::getInstance().clearFontCache();
    context.reset();
  }

  std::shared_ptr<shapedbtest::TestDatabase> makeDatabase(shapedbtest::ConfiguredService& service,
                                                         std::shared_ptr<SummitHost> host) {
    return shapedbtest::startedDatabase<shapedbtest::TestDatabase>(service.configuration, nullptr,
                                                       std::make_shared<GeographyAPI>(), host,
                                                       shapedbtest::languages("de"));
  }

  struct Frame {
    std::vector<unsigned char> pixels;
    std::size_t visibleIcons = 0;
    // Where each summit's icon stands on the screen, by name.
    std::map<std::string, std::pair<int, int>> icons;
  };

  // Looking straight down from 9 km above the summits (4.4 km high at
  // most), north up.
  Frame frame(shapedbtest::TestDatabase& database, ShapeRenderStage& stage) {
    stage.setImageLoader(new shapestage::FakeImageLoader);
    stage.initializeGLContext(manager);
    EXPECT_TRUE(stage.initializeFontRenderer({"/usr/share/fonts/truetype/dejavu"}, {"DejaVu Sans"}, 0, 96, 96));
    Camera camera;
    camera.setResolution(kSize, kSize, 0, 0, 1.0);
    camera.setFoV(60);
    camera.setDistanceRange(1, 1e6);
    const Vector3<double> up = centre() / centre().length();
    camera.setLookAt(centre() + up * 13400.0, centre(),
                     datum().getNorthVector(GeodCoordT<double>(kLatitude, kLongitude)));
    camera.update();
    RenderingOptions options;
    auto& gl = korvaneGL::gl();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    stage.onUpdate(camera, options);
    stage.onRender(camera, 0);
    gl.Finish();
    Frame result;
    result.pixels = testsupport::readFrame(*context);
    result.visibleIcons = stage.getVisibleIcons().size();
    for (auto id : database.shapeIds()) {
      Vector2<float> at;
      if (stage.suggestMarkerPosition(camera, database.getShapeRenderableIDFromShapeID(id), at))
        result.icons[database.getShapeObject(id)->getName()] = {int(std::lround(at.x)), int(std::lround(at.y))};
    }
    stage.deinitializeGLContext();
    return result;
  }

  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
};

} // namespace summitsdb
