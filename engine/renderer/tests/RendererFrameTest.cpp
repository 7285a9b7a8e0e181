// End to end on the offscreen context: the renderer service over the sample
// region draws frames from a fixed camera that the navigation service holds;
// the pictures show the massif, the compass where it is put, and the terrain
// coordinates under the picture's centre lie inside the region.
//
// Set KORVANE_TEST_PNG_DIR to keep the pictures in that folder.

#include "engine/render/gl/GLFunctions.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/stages/SkyBoxRenderStage.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/terrain/stage/Terrain.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Wait.h"
#include "engine/stages/UserPositionGizmos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using renderertest::Engine;
using renderertest::kHeight;
using renderertest::kWidth;
using renderertest::massifCamera;
using renderertest::sampleConfiguration;

namespace {

bool isClear(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; }

class RendererFrame : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(engine.started) << engine.lastError();
    TerrainRenderStage* stage = engine.renderer->getTerrainRenderStage();
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->getTerrainCount(), 1u);
    engine.navigation->setCamera(massifCamera(*stage->getTerrain(0)));
  }
  // Frames until the terrain has nothing left to refine.
  int renderUntilComplete(int maxFrames) {
    for (int n = 1; n <= maxFrames; ++n) {
      engine.api->render();
      if (!engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement())
        return n;
    }
    return maxFrames + 1;
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};
};

} // namespace

TEST_F(RendererFrame, NothingIsDrawnBeforeTheContextArrives) {
  auto log = std::make_unique<testsupport::LogCapture>();
  const bool again = engine.api->render();
  const std::size_t lines = log->count("Render called without initialized GL context.");
  log.reset();
  EXPECT_FALSE(again);
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(engine.renderer->getFrameCount(), 0u);
}

TEST_F(RendererFrame, TheFirstFrameAfterTheContextDrawsSix) {
  engine.api->initializeGLContext();
  engine.api->render();
  EXPECT_EQ(engine.renderer->getFrameCount(), 6u);
  engine.api->render();
  EXPECT_EQ(engine.renderer->getFrameCount(), 7u);
  // Detached again: no more frames.
  engine.api->deinitializeGLContext();
  EXPECT_FALSE(engine.api->render());
  EXPECT_EQ(engine.renderer->getFrameCount(), 7u);
}

TEST_F(RendererFrame, TheMassifIsDrawnAndFoundUnderThePicturesCentre) {
  engine.api->initializeGLContext();
  EXPECT_LE(renderUntilComplete(40), 40) << "refinement must end";
  const std::vector<unsigned char> rgba = testsupport::readFrame(*engine.context);
  testsupport::keepFrame(*engine.context, "renderer-massif");
  long terrain = 0, clear = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    clear += isClear(&rgba[i]);
  // Terrain covers the lower part of the picture; the sky box the rest.
  for (int y = 0; y < kHeight / 3; ++y)
    for (int x = 0; x < kWidth; ++x)
      terrain += !isClear(&rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4]);
  EXPECT_EQ(terrain, long(kWidth) * (kHeight / 3)) << "the bottom third is all terrain";
  EXPECT_EQ(clear, 0) << "the sky box covers everything the terrain leaves";

  // The centre, from the top-left corner, lies in the region, zone 13.
  const TerrainCoordinates centre = engine.api->getTerrainCoordinates(kWidth / 2, kHeight * 3 / 4, 0);
  EXPECT_GT(centre.latitude, 37.3);
  EXPECT_LT(centre.latitude, 37.9);
  EXPECT_GT(centre.longitude, -105.9);
  EXPECT_LT(centre.longitude, -105.2);
  EXPECT_EQ(centre.utmZone, 13u);
  EXPECT_GT(centre.utmEasting, 400000);
  EXPECT_LT(centre.utmEasting, 520000);
  EXPECT_GT(centre.height, 2000);
  EXPECT_LT(centre.height, 4500);
  // Over the sky there is none.
  const TerrainCoordinates sky = engine.api->getTerrainCoordinates(kWidth / 2, 2, 0);
  EXPECT_EQ(sky.latitude, 91);
  EXPECT_EQ(sky.longitude, 181);
  EXPECT_EQ(sky.utmZone, 0u);
  // Progress is complete and the camera stands 5000 m up.
  EXPECT_FLOAT_EQ(engine.api->getProgress(), 1.0f);
  EXPECT_NEAR(engine.api->getCameraHeight(), 5000, 50);
}

TEST_F(RendererFrame, TheCompassIsDrawnWhereItIsPut) {
  engine.api->initializeGLContext();
  renderUntilComplete(40);
  engine.api->render();
  const std::vector<unsigned char> without = testsupport::readFrame(*engine.context);
  engine.api->setCompassPosition(16, 16, 64, 64);
  engine.api->enableCompass(true);
  EXPECT_TRUE(engine.api->isCompassEnabled());
  engine.api->render();
  const std::vector<unsigned char> with = testsupport::readFrame(*engine.context);
  testsupport::keepFrame(*engine.context, "renderer-compass");
  long changed = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const bool differs = std::abs(int(with[i]) - int(without[i])) + std::abs(int(with[i + 1]) - int(without[i + 1])) +
                               std::abs(int(with[i + 2]) - int(without[i + 2])) >
                           24;
      changed += differs;
      // Either corner convention: the rectangle's 16..80 band in x and in y.
      const bool inside = x >= 12 && x < 84 && ((y >= 12 && y < 84) || (y >= kHeight - 84 && y < kHeight - 12));
      outside += differs && !inside;
    }
  EXPECT_GT(changed, 200) << "the compass shows";
  EXPECT_EQ(outside, 0) << "and nowhere else";
}

TEST_F(RendererFrame, TheTerrainHeightMarkerShowsForAWhileWhereAsked) {
  engine.api->initializeGLContext();
  renderUntilComplete(40);
  ASSERT_NE(engine.renderer->markers().terrainHeightMarker(), nullptr);
  // Without a duration the marker is left alone.
  engine.api->getTerrainCoordinates(kWidth / 2, kHeight * 3 / 4, 0);
  EXPECT_FALSE(engine.renderer->markers().isTerrainHeightMarkerVisible());
  const TerrainCoordinates at = engine.api->getTerrainCoordinates(kWidth / 2, kHeight * 3 / 4, 300);
  EXPECT_TRUE(engine.renderer->markers().isTerrainHeightMarkerVisible());
  EXPECT_TRUE(engine.api->redrawRequested());
  engine.api->render();
  EXPECT_TRUE(engine.renderer->markers().terrainHeightMarker()->isEnabled());
  // On the ground where the pixel showed it.
  const GeoReferencedFrame& frame = engine.renderer->markers().terrainHeightMarker()->getFrame();
  double height = 0;
  const GeodCoordT<double> placed = frame.getDatum().toGeodetic(frame.getCartesianOrigin(), height);
  EXPECT_NEAR(placed.lat, at.latitude, 1e-4);
  EXPECT_NEAR(placed.lon, at.longitude, 1e-4);
  // A second marker restarts the time; then the marker goes, and the next
  // frame hides it.
  engine.api->getTerrainCoordinates(kWidth / 2, kHeight * 3 / 4, 300);
  EXPECT_TRUE(testsupport::waitFor([&] { return !engine.renderer->markers().isTerrainHeightMarkerVisible(); }, 30));
  EXPECT_TRUE(engine.api->redrawRequested());
  engine.api->render();
  EXPECT_FALSE(engine.renderer->markers().terrainHeightMarker()->isEnabled());
}

// The sky drawn after the terrain at the far plane gives the very picture of
// the sky drawn first without depth, with and without the 2D map.
TEST_F(RendererFrame, TheSkyDrawnBehindTheTerrainLeavesThePictureAsDrawnFirst) {
  engine.api->initializeGLContext();
  ASSERT_LE(renderUntilComplete(40), 40);
  SkyBoxRenderStage* sky = engine.renderer->getSkyBoxRenderStage();
  TerrainRenderStage* terrain = engine.renderer->getTerrainRenderStage();
  ASSERT_NE(sky, nullptr);
  ASSERT_TRUE(sky->hasTextures());
  EXPECT_TRUE(sky->isDeferred()) << "the renderer defers the sky to the terrain stage";
  for (const bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "2D map" : "3D");
    terrain->enable2DMapRendering(flat);
    renderUntilComplete(40);
    engine.api->render();
    const std::vector<unsigned char> behind = testsupport::readFrame(*engine.context);
    // The former order: the sky first, from its own place in the list.
    sky->setDeferred(false);
    terrain->setSky(nullptr);
    engine.api->render();
    const std::vector<unsigned char> first = testsupport::readFrame(*engine.context);
    sky->setDeferred(true);
    terrain->setSky(sky);
    ASSERT_EQ(behind.size(), first.size());
    long differing = 0, drawn = 0;
    for (std::size_t i = 0; i < first.size(); i += 4) {
      differing += std::memcmp(&first[i], &behind[i], 3) != 0;
      drawn += !isClear(&first[i]);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 0);
  }
  terrain->enable2DMapRendering(false);
}

// A steady frame asks OpenGL nothing back: attribute locations are known
// from the link and errors are checked in debug builds only.
TEST_F(RendererFrame, ASteadyFrameMakesNoGLQueries) {
  engine.api->initializeGLContext();
  ASSERT_LE(renderUntilComplete(40), 40);
  engine.api->render();
  korvaneGL::CallLog log;
  engine.api->render();
  EXPECT_GT(log.total(), 0u);
  EXPECT_EQ(log.count(korvaneGL::Fn::GetAttribLocation), 0u);
  // Only the host's framebuffer and viewport, which it may change between frames.
  EXPECT_EQ(log.count(korvaneGL::Fn::GetIntegerv, GL_FRAMEBUFFER_BINDING), 1u);
  EXPECT_EQ(log.count(korvaneGL::Fn::GetIntegerv, GL_VIEWPORT), 1u);
  EXPECT_EQ(log.count(korvaneGL::Fn::GetIntegerv), 2u);
#ifdef NDEBUG
  EXPECT_EQ(log.count(korvaneGL::Fn::GetError), 0u);
#endif
}

// A host that draws through its own framebuffer replaces it on a resize and
// leaves its own viewport: each frame is drawn whole into the framebuffer
// bound at its start, which is bound again afterwards with the host's
// viewport.
TEST_F(RendererFrame, EachFrameDrawsIntoTheHostsFramebufferAndGivesItBackWithItsViewport) {
  auto& f = korvaneGL::gl();
  engine.api->initializeGLContext();
  ASSERT_LE(renderUntilComplete(40), 40);
  engine.api->render();
  const std::vector<unsigned char> expected = testsupport::readFrame(*engine.context);
  GLint first = 0;
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &first);

  GLuint buffers[2] = {0, 0};
  GLuint other = 0;
  f.GenRenderbuffers(2, buffers);
  f.BindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
  f.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  f.BindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
  f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
  f.GenFramebuffers(1, &other);
  f.BindFramebuffer(GL_FRAMEBUFFER, other);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
  ASSERT_EQ(f.CheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  struct Host {
    GLuint framebuffer;
    GLint viewport[4];
  };
  const Host hosts[] = {{other, {0, 0, kWidth / 2, kHeight / 3}},
                        {static_cast<GLuint>(first), {0, 0, kWidth, kHeight}},
                        {other, {7, 5, kWidth - 7, kHeight - 5}}};
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.framebuffer == other ? "the new framebuffer" : "the first framebuffer");
    f.BindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    f.Viewport(host.viewport[0], host.viewport[1], host.viewport[2], host.viewport[3]);
    engine.api->render();
    GLint bound = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    f.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(static_cast<GLuint>(bound), host.framebuffer);
    EXPECT_TRUE(std::equal(viewport, viewport + 4, host.viewport));
    const std::vector<unsigned char> drawn = testsupport::readFrame(*engine.context);
    EXPECT_TRUE(drawn == expected) << "the frame is not the whole picture";
  }
  f.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(first));
  f.Viewport(0, 0, kWidth, kHeight);
  f.DeleteFramebuffers(1, &other);
  f.DeleteRenderbuffers(2, buffers);
}
