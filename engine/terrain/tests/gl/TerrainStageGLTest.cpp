// The terrain render stage on a real OpenGL context (Mesa under Xvfb) over
// the in-memory dataset with flat patches and solid textures: drawing,
// progressive fallback, relative cameras, depth read-back, 2D map switches,
// discard regions and the synchronous mode's guard against cells that never
// arrive.

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/terrain/stage/ActiveQuadtreeVisitor.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/Terrain.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/terrain/tests/TerrainNodeTestFakes.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace terrain_test;
using testsupport::Rgba;
using testsupport::colourText;
using testsupport::nearColour;

namespace {

constexpr int kStageWidth = 128;
constexpr int kStageHeight = 96;

// One distinct colour per quadtree level, so a pixel tells which level was drawn there. Levels
// above 5 share the last colour.
Vector3<float> levelColour(unsigned level) {
  static const Vector3<float> colours[] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250},
                                           {250, 250, 0}, {0, 250, 250}, {250, 0, 250}};
  return colours[std::min(level, 5u)];
}

RenderingOptions options(bool progressive) {
  RenderingOptions o;
  o.setFlag(RenderingOptions::FlagProgressiveRendering, progressive);
  return o;
}

// Runs a Terrain over a fake dataset in an offscreen context. A test calls attach() first, then
// camera() and frame() or renderUntilComplete(), and reads the result from the pixels, the
// visitors and the counters the fake keeps.
class TerrainStageGL : public ::testing::Test {
protected:
  void SetUp() override {
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kStageWidth, kStageHeight);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    manager = RenderManager::instance();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    // The terrain goes first, while the manager and the context it draws with still exist.
    terrain.reset();
    // The minimum level is static and would otherwise carry over into the next test.
    LODVisitor::setMinTraversalLevel(0);
    RenderManager::destroyInstance();
    context.reset();
  }

  // Sets the fake up as drawable before the terrain sees it. The pointer returned is for steering
  // the fake and reading its counters; the terrain takes the dataset over, so tests must not
  // delete it.
  FakeTerrainDataset* attach(std::vector<std::string> channels = {"geometry", "texturemap"}) {
    auto* d = new FakeTerrainDataset(0, std::move(channels));
    d->drawable = true;
    terrain = std::make_unique<Terrain>();
    terrain->initializeGLContext(manager);
    EXPECT_TRUE(terrain->setDataset(d));
    return d;
  }
  Camera camera(const FakeTerrainDataset& d, double height, double fov = 60) {
    Camera c = cameraAbove(d, height, fov, kStageWidth, kStageHeight);
    // The far distance grows with the height, for example 4 * 40000 = 160000 m, the value the
    // depth read-back reports for sky.
    c.setDistanceRange(10, 4 * height);
    return c;
  }
  void frame(const Camera& c, const RenderingOptions& o) {
    auto& f = korvaneGL::gl();
    // glClear leaves the depth buffer alone while depth writes are off, so the mask is set first
    // in case the previous frame ended with it off.
    f.DepthMask(GL_TRUE);
    // 0.25 * 255 rounds to 64, so a pixel of {0, 0, 64} means that nothing was drawn there.
    f.ClearColor(0, 0, 0.25f, 1);
    f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    manager->beginFrame();
    terrain->update(c, o);
    terrain->render(c, 0);
    manager->endFrame();
    // Waits for the drawing to end before the caller looks at the result.
    f.Finish();
  }
  // Frames until nothing is left to refine; the count.
  int renderUntilComplete(const Camera& c, const RenderingOptions& o, int limit = 20) {
    for (int n = 1; n <= limit; ++n) {
      frame(c, o);
      if (!terrain->renderingNeedsRefinement())
        return n;
    }
    // One more than the limit, so a run that never settled (21 by default) cannot be mistaken for
    // one that settled on its last frame.
    return limit + 1;
  }
  // The expected colour is cut to whole numbers, and the tolerance absorbs small rounding
  // differences.
  static bool near(const Rgba& p, const Vector3<float>& c, int tolerance = 3) {
    return nearColour(p, {int(c.x), int(c.y), int(c.z)}, tolerance);
  }
  Rgba centre() const { return context->pixel(kStageWidth / 2, kStageHeight / 2); }

  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  RenderManager* manager = nullptr;
  std::unique_ptr<Terrain> terrain;
};

} // namespace

TEST_F(TerrainStageGL, DrawsTheTerrainInItsTextureColour) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 3000);
  // The synchronous mode waits for its cells inside the update, so a few frames are enough.
  EXPECT_LE(renderUntilComplete(c, options(false)), 3);
  const auto p = centre();
  EXPECT_TRUE(near(p, {200, 50, 50})) << colourText(p);
  EXPECT_GT(terrain->drawingVisitor()->progress(), 0.0f);
  EXPECT_EQ(d->untimedSyncs, 0) << "the synchronous mode waits with a limit";
  // Guards the front() below, which is undefined on an empty list.
  ASSERT_FALSE(d->budgets.empty());
  EXPECT_FLOAT_EQ(d->budgets.front(), Terrain::SynchronousSyncLimit);
  // Every pixel of this view lies on the terrain.
  for (int y = 0; y < kStageHeight; y += 8)
    for (int x = 0; x < kStageWidth; x += 8)
      EXPECT_TRUE(near(context->pixel(x, y), {200, 50, 50})) << x << "," << y;
}

TEST_F(TerrainStageGL, WithoutARenderManagerNothingIsDrawnOrReadBack) {
  FakeTerrainDataset* d = attach();
  // Takes the manager away from a terrain that already has its dataset, so what is missing is the
  // render manager alone.
  terrain->initializeGLContext(nullptr);
  const Camera c = camera(*d, 3000);
  // Created after the set-up, so the draw count covers just the frame below.
  korvaneGL::CallLog calls;
  frame(c, options(false));
  EXPECT_EQ(calls.count(korvaneGL::Fn::DrawElements), 0u);
  EXPECT_TRUE(near(centre(), {0, 0, 64})) << colourText(centre());
  float distance = 0;
  EXPECT_FALSE(terrain->readZBufferDistance(kStageWidth / 2, kStageHeight / 2, distance));
  // Handed a manager again, the same terrain draws.
  terrain->initializeGLContext(manager);
  EXPECT_LE(renderUntilComplete(c, options(false)), 3);
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
}

TEST_F(TerrainStageGL, ProgressiveRenderingDrawsCoarseNodesFirst) {
  FakeTerrainDataset* d = attach();
  // Set before the first frame, since textures delivered earlier would have the default colour.
  d->colourOf = levelColour;
  const Camera c = camera(*d, 1500);
  const RenderingOptions o = options(true);
  frame(c, o);
  EXPECT_TRUE(near(centre(), levelColour(0))) << "only the root has arrived";
  EXPECT_TRUE(terrain->renderingNeedsRefinement());
  // onReportProgress adds to the pair it is given, so each reading starts from a pair of zeros.
  // The first number is what was drawn, the second what was requested.
  std::pair<float, float> first{0, 0};
  terrain->onReportProgress(first);
  EXPECT_FLOAT_EQ(first.first, 1.0f);

  const int frames = renderUntilComplete(c, o);
  EXPECT_LE(frames, 8);
  const auto refined = centre();
  EXPECT_FALSE(near(refined, levelColour(0))) << colourText(refined);
  std::pair<float, float> last{0, 0};
  terrain->onReportProgress(last);
  EXPECT_GT(last.first, first.first);
  EXPECT_FLOAT_EQ(last.first, terrain->drawingVisitor()->progress());
  EXPECT_FLOAT_EQ(last.second, terrain->lodVisitor()->requestedLeaves());
  ASSERT_FALSE(d->budgets.empty());
  // Progressive frames wait for the short timeout of the options, where synchronous ones use
  // Terrain::SynchronousSyncLimit.
  EXPECT_FLOAT_EQ(d->budgets.back(), o.m_progressiveTimeout);

  // The same cut as drawing synchronously.
  renderUntilComplete(c, options(false));
  // Compared as text, so a failure shows both colours. Equality means that both modes end on the
  // same level at the centre.
  EXPECT_EQ(colourText(centre()), colourText(refined));
}

TEST_F(TerrainStageGL, AParentIsDrawnWhileItsChildrenLoad) {
  FakeTerrainDataset* d = attach();
  d->colourOf = levelColour;
  // The two bits of c give x and y: 0 to 3 become (0,0), (1,0), (0,1) and (1,1), the four children
  // of the root on level 1. Being stuck, none of them arrives.
  for (unsigned c = 0; c < 4; ++c)
    d->stuck.insert(CellAddress{c & 1, c >> 1, 1});
  const Camera c = camera(*d, 1500);
  // A fixed number of frames, because refinement cannot finish here and renderUntilComplete()
  // would run to its limit.
  for (int i = 0; i < 4; ++i)
    frame(c, options(true));
  EXPECT_TRUE(near(centre(), levelColour(0))) << colourText(centre());
  EXPECT_FALSE(terrain->drawingVisitor()->isComplete());
  EXPECT_FALSE(terrain->lodVisitor()->isComplete());
  EXPECT_TRUE(terrain->renderingNeedsRefinement());
  // The traversal still wants the children and takes the root as an inner node, though the root is
  // what gets drawn. The two decisions are separate, which is why both visitors report an
  // incomplete state.
  EXPECT_EQ(terrain->root()->visitState(), QuadtreeNode::TakenAsInner);
}

TEST_F(TerrainStageGL, PatchesSharingAnOriginShareOneCameraSwitch) {
  FakeTerrainDataset* d = attach();
  d->bb->originGrid = 1e7; // one origin for every cell
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  // With a single patch one camera switch would be no evidence of sharing.
  ASSERT_GT(terrain->drawingVisitor()->progress(), 1.0f);
  EXPECT_EQ(terrain->drawingVisitor()->cameraSwitches(), 1u);
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());

  // Drops the nodes built with the shared origin. Without this the next frames could go on drawing
  // them and the new grid would have no effect.
  terrain->releaseCachedQuadtreeNodes();
  d->bb->originGrid = 0; // every cell its own origin
  renderUntilComplete(c, options(false));
  // One switch per patch drawn. The count is converted because progress is a float.
  EXPECT_FLOAT_EQ(float(terrain->drawingVisitor()->cameraSwitches()),
                  terrain->drawingVisitor()->progress());
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
}

TEST_F(TerrainStageGL, DepthUnderAPixelIsTheDistanceToTheSurface) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  float distance = 0;
  ASSERT_TRUE(terrain->readZBufferDistance(kStageWidth / 2, kStageHeight / 2, distance));
  // 3000 m above the sphere, the surface 100 m up.
  EXPECT_NEAR(distance, 2900.0f, 29.0f);

  // From far away the dataset covers the middle only; a corner is sky.
  const Camera high = camera(*d, 40000);
  renderUntilComplete(high, options(false));
  ASSERT_TRUE(terrain->readZBufferDistance(kStageWidth / 2, kStageHeight / 2, distance));
  EXPECT_NEAR(distance, 39900.0f, 399.0f);
  // Sky gives false but still writes a distance, the far one of the camera: 4 * 40000 m.
  EXPECT_FALSE(terrain->readZBufferDistance(1, 1, distance));
  EXPECT_FLOAT_EQ(distance, 160000.0f) << "the far distance";
}

TEST_F(TerrainStageGL, DepthReadBackKeepsTheBoundFramebuffer) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  GLint before = 0, after = 0;
  // The binding is compared with its earlier value and not with 0, as the offscreen context may
  // draw into a framebuffer object of its own.
  korvaneGL::gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
  float distance = 0;
  // Called for its effect on the GL state; the distance itself is of no interest here.
  terrain->readZBufferDistance(3, 3, distance);
  korvaneGL::gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
  EXPECT_EQ(before, after);
  // The frame drawn before is untouched.
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
}

// From libGL; declared here because <GL/glx.h> brings X11 macros that
// clash with gtest.
extern "C" void* glXGetProcAddressARB(const unsigned char* name);

namespace {

// Reports every framebuffer as unsupported. It is called through a GL function pointer, so it
// needs the APIENTRY calling convention.
GLenum APIENTRY incompleteFramebuffer(GLenum) { return GL_FRAMEBUFFER_UNSUPPORTED; }

// Replaces the one entry point and passes the other names on to GLX, so the rest of GL works as
// before and just the completeness check fails.
void* failingFramebufferResolver(const char* name) {
  if (std::strcmp(name, "glCheckFramebufferStatus") == 0)
    return reinterpret_cast<void*>(&incompleteFramebuffer);
  return glXGetProcAddressARB(reinterpret_cast<const unsigned char*>(name));
}

} // namespace

TEST_F(TerrainStageGL, AFailedFramebufferSetUpGivesNoDistance) {
  FakeTerrainDataset* d = attach();
  renderUntilComplete(camera(*d, 3000), options(false));
  GLint before = 0;
  korvaneGL::gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
  // The resolver below depends on GLX for nearly everything, so the test is skipped before
  // anything is replaced if GLX cannot supply even glGetError.
  if (!glXGetProcAddressARB(reinterpret_cast<const unsigned char*>("glGetError")))
    GTEST_SKIP() << "no GLX entry points";
  korvaneGL::Functions::setResolver(&failingFramebufferResolver);
  // Forgets the entry points already looked up. Otherwise the real glCheckFramebufferStatus could
  // stay in use and the failure would not happen.
  korvaneGL::functionTable().invalidate();
  float distance = 0;
  const bool found = terrain->readZBufferDistance(kStageWidth / 2, kStageHeight / 2, distance);
  GLint after = 0;
  korvaneGL::gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
  // The resolver is global, so it is put back before the checks and before TearDown, which needs
  // the normal functions. The outcome waits in found, distance and after until then.
  korvaneGL::Functions::setResolver(nullptr);
  korvaneGL::functionTable().invalidate();
  EXPECT_FALSE(found);
  // FLT_MAX marks a failed read-back, unlike sky, where the far distance is written.
  EXPECT_EQ(distance, FLT_MAX);
  // The binding has to be restored on the failing path as well.
  EXPECT_EQ(after, before);
}

TEST_F(TerrainStageGL, SwitchingThe2DMapModeRebuildsTheTreeAndKeepsTheSurfaces) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  TerrainSurface* surface = terrain->currentSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(terrain->surface(Terrain::SurfaceName), surface);
  for (bool on : {true, false}) {
    terrain->enable2DMapRendering(on);
    // The switch drops tree and resource at once, and the next frames build them anew for the
    // other mode. Code holding a node pointer across the call would be left with a dangling one.
    EXPECT_EQ(terrain->root(), nullptr);
    EXPECT_EQ(terrain->resource(), nullptr);
    renderUntilComplete(c, options(false));
    ASSERT_NE(terrain->root(), nullptr);
    EXPECT_EQ(terrain->resource()->is2DMapMode(), on);
    // The surface outlives the rebuild: the pointer taken before the first switch is still the
    // current one.
    EXPECT_EQ(terrain->currentSurface(), surface);
  }
  // A repeated value changes nothing.
  TerrainQuadtreeNode* root = terrain->root();
  terrain->enable2DMapRendering(false);
  EXPECT_EQ(terrain->root(), root);
}

TEST_F(TerrainStageGL, The2DMapDrawsTheSharedGridFlat) {
  FakeTerrainDataset* d = attach();
  // Switched on before the first frame, so the check for geometry requests below covers the
  // dataset's whole use.
  terrain->enable2DMapRendering(true);
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
  EXPECT_TRUE(d->requestsOf(0).empty()) << "no geometry in 2D map mode";
}

TEST_F(TerrainStageGL, SelectingTheCurrentChannelChangesNothing) {
  FakeTerrainDataset* d = attach({"geometry", "texturemap", "texturemap2"});
  // False means no change: "texturemap" is already the channel in use.
  EXPECT_FALSE(terrain->selectTextureChannel("texturemap"));
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  EXPECT_TRUE(terrain->selectTextureChannel("texturemap2"));
  // The index is the position in the dataset's channel list: "geometry" 0, "texturemap" 1,
  // "texturemap2" 2.
  EXPECT_EQ(terrain->resource()->channelIndex(terrain->resource()->surfaceHandle(0)), 2u);
  renderUntilComplete(c, options(false));
  EXPECT_FALSE(d->requestsOf(2).empty());
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
}

TEST_F(TerrainStageGL, ADatasetWithoutTheTextureChannelIsDrawnWithoutSurface) {
  FakeTerrainDataset* d = attach({"geometry"});
  const Camera c = camera(*d, 3000);
  EXPECT_LE(renderUntilComplete(c, options(false)), 3);
  // The missing texture leaves the surface null but does not stop the patches, which the progress
  // below shows as drawn.
  EXPECT_EQ(terrain->currentSurface(), nullptr);
  EXPECT_GT(terrain->drawingVisitor()->progress(), 0.0f);
}

TEST_F(TerrainStageGL, ADiscardRegionOverTheDatasetHidesItAll) {
  FakeTerrainDataset* d = attach();
  // Built with the same defaults as the attached dataset, so the region covers the same area.
  FakeTerrainDataset region;
  terrain->setDiscardRegion(-200.0f, &region);
  ASSERT_EQ(terrain->discardPlanes().size(), 4u);
  const Camera c = camera(*d, 3000);
  frame(c, options(false));
  frame(c, options(false));
  EXPECT_FLOAT_EQ(terrain->drawingVisitor()->progress(), 0.0f);
  // The root is discarded before its data is asked for, so a hidden terrain costs no loading.
  EXPECT_TRUE(d->requests.empty());
  EXPECT_TRUE(terrain->root()->isDiscarded());
  const auto p = centre();
  EXPECT_TRUE(near(p, {0, 0, 64})) << "the clear colour";

  // Once the region is gone, the same terrain loads and draws without being set up again.
  terrain->resetDiscardRegion();
  renderUntilComplete(c, options(false));
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
}

TEST_F(TerrainStageGL, ACellThatNeverArrivesDoesNotFreezeTheSynchronousMode) {
  FakeTerrainDataset* d = attach();
  d->deliverAtOnce = false;
  d->stuck.insert(CellAddress{0, 0, 0});
  // From this far away the root is all the view needs, and the root is the cell that does not
  // arrive.
  const Camera c = camera(*d, 1e6);
  const RenderingOptions o = options(false);
  frame(c, o);
  frame(c, o);
  frame(c, o);
  EXPECT_EQ(d->untimedSyncs, 0);
  // One synchronisation per frame, so budgets[i] belongs to frame i.
  ASSERT_EQ(d->budgets.size(), 3u);
  EXPECT_FLOAT_EQ(d->budgets[0], Terrain::SynchronousSyncLimit);
  // After a synchronisation ran out of time, frames wait briefly.
  EXPECT_FLOAT_EQ(d->budgets[1], o.m_progressiveTimeout);
  EXPECT_FLOAT_EQ(d->budgets[2], o.m_progressiveTimeout);
  EXPECT_TRUE(terrain->renderingNeedsRefinement());
  EXPECT_FALSE(terrain->lastSyncComplete());

  // The stuck cell can now arrive. The frame that receives it completes its synchronisation, and
  // just the frame after that goes back to the long limit, because the choice depends on how the
  // previous one ended.
  d->stuck.clear();
  frame(c, o);
  EXPECT_TRUE(terrain->lastSyncComplete());
  EXPECT_FALSE(terrain->renderingNeedsRefinement());
  frame(c, o);
  EXPECT_FLOAT_EQ(d->budgets.back(), Terrain::SynchronousSyncLimit);
}

TEST_F(TerrainStageGL, ADatasetWithoutGeometryIsRefused) {
  // Taken before the refused dataset is created, so an equal count afterwards means that
  // setDataset deleted it.
  const int alive = FakeTerrainDataset::s_alive;
  terrain = std::make_unique<Terrain>();
  testsupport::LogCapture log;
  EXPECT_FALSE(terrain->setDataset(new FakeTerrainDataset(0, {"texturemap"})));
  EXPECT_EQ(log.count("Dataset had no geometry channel!"), 1u);
  EXPECT_EQ(FakeTerrainDataset::s_alive, alive) << "the dataset is deleted";
  EXPECT_EQ(terrain->getDataset(), nullptr);
  // Null is refused in the same way, and the terrain stays without a dataset.
  EXPECT_FALSE(terrain->setDataset(nullptr));
  float nearDistance = 0, farDistance = 0;
  EXPECT_FALSE(terrain->getNearFarPlaneDistances(nearDistance, farDistance));
  // Update and render do nothing.
  Camera c;
  terrain->update(c, options(false));
  terrain->render(c, 0);
  EXPECT_EQ(terrain->renderedFrames(), 0u);
}

TEST_F(TerrainStageGL, NearAndFarComeFromTheLeavesOfTheLastUpdate) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  float nearDistance = 0, farDistance = 0;
  ASSERT_TRUE(terrain->getNearFarPlaneDistances(nearDistance, farDistance));
  // The ground straight below is 3000 - 100 = 2900 m away. The range around it allows for a near
  // distance taken from bounds rather than from the exact surface.
  EXPECT_GT(nearDistance, 2800.0f);
  EXPECT_LT(nearDistance, 3000.0f);
  EXPECT_GT(farDistance, nearDistance);
}

TEST_F(TerrainStageGL, ProgressAddsToWhatTheRendererSums) {
  FakeTerrainDataset* d = attach();
  renderUntilComplete(camera(*d, 3000), options(false));
  // Starts from values other than zero, so overwriting the pair instead of adding to it would be
  // noticed.
  std::pair<float, float> progress{1, 2};
  EXPECT_TRUE(terrain->onReportProgress(progress));
  EXPECT_FLOAT_EQ(progress.first, 1 + terrain->drawingVisitor()->progress());
  EXPECT_FLOAT_EQ(progress.second, 2 + terrain->lodVisitor()->requestedLeaves());
}

TEST_F(TerrainStageGL, TwoRendersWithoutUpdateDrawTheSameNodesAndNewData) {
  FakeTerrainDataset* d = attach();
  d->deliverAtOnce = false;
  d->stuck.insert(CellAddress{0, 0, 0});
  const Camera c = camera(*d, 30000); // the root alone
  const RenderingOptions o = options(true);
  frame(c, o);
  EXPECT_FLOAT_EQ(terrain->drawingVisitor()->progress(), 0.0f) << "nothing has arrived";
  EXPECT_TRUE(near(centre(), {0, 0, 64})) << colourText(centre());

  d->stuck.clear(); // the root arrives before the next render
  // Rendering alone, with no update in between: the node selection stays that of the frame above,
  // yet data that has arrived since is picked up.
  terrain->render(c, 0);
  korvaneGL::gl().Finish();
  EXPECT_FLOAT_EQ(terrain->drawingVisitor()->progress(), 1.0f);
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
  terrain->render(c, 0);
  EXPECT_FLOAT_EQ(terrain->drawingVisitor()->progress(), 1.0f);
  // One render inside frame() and two called directly; the counter follows render(), not update().
  EXPECT_EQ(terrain->renderedFrames(), 3u);
}

TEST_F(TerrainStageGL, DeinitialisingReleasesEverythingAndTheNextFramesRebuild) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 3000);
  renderUntilComplete(c, options(false));
  float distance = 0;
  // Reads depth once, so that whatever the read-back sets up exists when the context is given up.
  terrain->readZBufferDistance(10, 10, distance);
  terrain->deinitializeGLContext();
  EXPECT_EQ(terrain->root(), nullptr);
  EXPECT_EQ(terrain->resource(), nullptr);
  EXPECT_EQ(terrain->currentSurface(), nullptr);
  // The dataset object itself stays with the terrain; what has been let go are the instances it
  // handed out.
  EXPECT_EQ(d->n_instances(), 0u);
  // No second initializeGLContext() is needed: the next frames rebuild tree, resource and surface
  // by themselves.
  renderUntilComplete(c, options(false));
  EXPECT_NE(terrain->currentSurface(), nullptr);
  EXPECT_TRUE(near(centre(), {200, 50, 50})) << colourText(centre());
}

TEST_F(TerrainStageGL, HighestResolutionFollowsTheDataDown) {
  FakeTerrainDataset* d = attach();
  GeodCoordT<double> centre = d->getGeoRefFactory()->getGeodeticCoordinate(0, 0, 0, 0.5f, 0.5f);
  const GeodCoordT<float> position(static_cast<float>(centre.lat), static_cast<float>(centre.lon));
  // Asked before any frame has been drawn, so the answer comes from the dataset and not from
  // loaded nodes.
  const Vector2<float> finest = terrain->getHighestTerrainResolution(position, "geometry");
  // Compared without the sign, because the direction of an axis does not matter for the
  // resolution.
  EXPECT_NEAR(std::fabs(finest.x), 10.0f, 1e-3);
  EXPECT_NEAR(std::fabs(finest.y), 10.0f, 1e-3);
  d->crownLevels["geometry"] = 2;
  const Vector2<float> crowned = terrain->getHighestTerrainResolution(position, "geometry");
  EXPECT_NEAR(std::fabs(crowned.x), 10.0f, 1e-3) << "crown levels share the finest trunk grid";
  const Vector2<float> outside =
      terrain->getHighestTerrainResolution(GeodCoordT<float>(10.0f, 10.0f), "geometry");
  // Outside the dataset the result is FLT_MAX, which a caller must not take for a real spacing.
  EXPECT_EQ(outside.x, FLT_MAX);
}

TEST_F(TerrainStageGL, DecorationsAreDrawnOverTheirPatchInOrder) {
  FakeTerrainDataset* d = attach();
  d->decorators = 2;
  const Camera c = camera(*d, 30000); // the root alone
  RenderingOptions o = options(false);
  ASSERT_TRUE(o.hasFlag(RenderingOptions::FlagRenderDecorators)) << "on by default";
  renderUntilComplete(c, o);
  // Cleared after loading, so the log holds exactly one frame: each decorator once, in ascending
  // order.
  d->decoratorLog.clear();
  frame(c, o);
  EXPECT_EQ(d->decoratorLog, (std::vector<std::string>{"decorator 0", "decorator 1"}));

  o.setFlag(RenderingOptions::FlagShadeDecorators, true);
  d->decoratorLog.clear();
  frame(c, o);
  // Shading must not add passes that the log would show as further entries.
  EXPECT_EQ(d->decoratorLog.size(), 2u);

  o.setFlag(RenderingOptions::FlagRenderDecorators, false);
  d->decoratorLog.clear();
  frame(c, o);
  EXPECT_TRUE(d->decoratorLog.empty());
}

TEST_F(TerrainStageGL, BoundingBoxesAreOutlinedInTheirLevelColour) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 30000);
  RenderingOptions o = options(false);
  o.setFlag(RenderingOptions::FlagBoundingBoxes, true);
  o.setFlag(RenderingOptions::FlagTerrainPatches, false); // boxes only
  korvaneGL::CallLog log;
  renderUntilComplete(c, o);
  // Either call will do, since outlines may be drawn with or without indices.
  EXPECT_GT(log.count(korvaneGL::Fn::DrawArrays) + log.count(korvaneGL::Fn::DrawElements), 0u);
  EXPECT_EQ(korvaneGL::gl().GetError(), GLenum(GL_NO_ERROR));
  // Level 0 is violet: (0.6, 0, 1).
  bool violet = false;
  // The outlines are thin and their place in the picture depends on the box, so every pixel is
  // searched until one matches. 0.6 * 255 = 153 gives the red part.
  for (int y = 0; y < kStageHeight && !violet; ++y)
    for (int x = 0; x < kStageWidth && !violet; ++x)
      violet = near(context->pixel(x, y), {153, 0, 255}, 2);
  EXPECT_TRUE(violet);
  EXPECT_FLOAT_EQ(terrain->drawingVisitor()->progress(), 0.0f) << "no patch drawn";
}

TEST_F(TerrainStageGL, WithoutThePatchBitNoPatchIsDrawn) {
  FakeTerrainDataset* d = attach();
  const Camera c = camera(*d, 30000);
  RenderingOptions o = options(false);
  o.setFlag(RenderingOptions::FlagTerrainPatches, false);
  renderUntilComplete(c, o);
  // Without patches and without boxes the clear colour remains at the centre, though the frames
  // still settle.
  EXPECT_TRUE(near(centre(), {0, 0, 64})) << colourText(centre());
  EXPECT_FLOAT_EQ(terrain->drawingVisitor()->progress(), 0.0f);
}
