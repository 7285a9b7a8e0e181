#pragma once
// The shape render stage on an offscreen GL context: a fresh render
// manager, a stage around the Alps test centre with a counting image
// loader, and a camera looking straight down on the centre.

#include "engine/foundation/config/RenderingOptions.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/shapes/tests/ShapeStageSupport.h"
#include "tests/support/GLPixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace shapestage {

inline Vector3<double> upAtCentre() { return centre() / centre().length(); }
inline Vector3<double> northAtCentre() {
  return renderDatum().getNorthVector(GeodCoordT<double>(CentreLatitude, CentreLongitude));
}

// Looking down from height metres above the centre, north up.
inline Camera cameraAbove(int width, int height, double altitude) {
  Camera camera;
  camera.setResolution(width, height, 0, 0, 1.0);
  camera.setFoV(60);
  camera.setDistanceRange(1, 1e6);
  camera.setLookAt(centre() + upAtCentre() * altitude, centre(), northAtCentre());
  camera.update();
  return camera;
}

class ShapeStageGL : public ::testing::Test {
protected:
  static constexpr int W = 256;
  static constexpr int H = 256;

  void SetUp() override {
    context = std::make_unique<korvaneGL::OffscreenGLContext>(W, H);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
    stage = makeStage();
    loader = new FakeImageLoader;
    // Icons are never drawn larger than 1.25 times their image.
    loader->setSize(64);
    journal = loader->journal();
    stage->setImageLoader(loader);
    stage->initializeGLContext(manager);
    // Far enough that icons have faded in completely.
    camera = cameraAbove(W, H, 700);
  }

  void TearDown() override {
    if (stage)
      stage->deinitializeGLContext();
    stage.reset();
    if (OpenGLFontEngine::isInitialized())
      OpenGLFontEngine::getInstance().clearFontCache();
    RenderManager::destroyInstance();
    context.reset();
  }

  void clear() {
    auto& gl = korvaneGL::gl();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // One frame as the renderer runs it.
  void frame() {
    clear();
    stage->onUpdate(camera, options);
    stage->onRender(camera, 0);
    korvaneGL::gl().Finish();
  }

  int countPixels(const std::function<bool(const testsupport::Rgba&)>& test) const {
    const std::vector<unsigned char> pixels = testsupport::readFrame(*context);
    int count = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
      if (test({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}))
        ++count;
    return count;
  }

  int countColour(const testsupport::Rgb& colour, int tolerance = 40) const {
    return countPixels(
        [&](const testsupport::Rgba& p) { return testsupport::nearColour(p, colour, tolerance); });
  }

  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
  std::unique_ptr<ShapeRenderStage> stage;
  FakeImageLoader* loader = nullptr;
  std::shared_ptr<FakeImageLoader::Journal> journal;
  Camera camera;
  RenderingOptions options;
};

} // namespace shapestage
