// Frames of the shape render stage on Mesa: what is drawn, the geometry
// budget, visibility, textures across context changes, and renderables
// changed from another thread while frames run.

#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/shapes/tests/gl/ShapeStageGLSupport.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <vector>

using namespace shapestage;

namespace {

// Draws shapes through the render stage into a real GL frame and checks both the pixels and what
// the stage reports about that frame. A typical test adds shapes in pure colours, runs a frame,
// then counts the pixels of a colour to tell which shape was drawn, and asks the stage for its
// visible ids or whether it wants another redraw. Stage, camera and image loader come from the
// fixture and keep their state from frame to frame, so the order of changes and frames inside a
// test matters. The image loader's journal shows which images were asked for, and one test changes
// shapes from a second thread while frames run.
const float kFrameLon = static_cast<float>(CentreLongitude);
const float kFrameLat = static_cast<float>(CentreLatitude);

// East-west through the centre, 150 m long.
std::shared_ptr<LineString3<float>> crossingLine(float northOffset = 0.0f) {
  // The offset is in degrees of latitude, so -0.0005 puts the line about 56 m south of the centre.
  // Both ends get the same offset, which keeps the line running east-west at height 0.
  return geographicLine(
      {{kFrameLon - 0.001f, kFrameLat + northOffset, 0}, {kFrameLon + 0.001f, kFrameLat + northOffset, 0}});
}

ShapeRenderableID addWideLine(ShapeRenderStage& stage, const Vector4<float>& colour,
                              float northOffset = 0.0f) {
  return stage.addLinestring(crossingLine(northOffset), colour, {1, 1, 0, 1}, 1.0f, 20.0f, 20.0f,
                             60000.0f, 50000.0f, false, false);
}

} // namespace

// Rendering without a context must return after logging this one error, instead of calling into
// GL.
TEST_F(ShapeStageGL, WithoutAContextNothingIsDrawn) {
  stage->deinitializeGLContext();
  testsupport::LogCapture log;
  stage->onRender(camera, 0);
  EXPECT_EQ(log.count("[e] Rendering invoked without initialized GL context."), 1u);
}

// The icon hangs under the group and the line stands alone, so one frame shows both a shape's own
// visibility and a group that counts as visible through its child.
TEST_F(ShapeStageGL, LinesAndIconsAreDrawnAndCountAsVisible) {
  loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
  const ShapeRenderableID line = addWideLine(*stage, {1, 0, 0, 1}, -0.0005f);
  const ShapeRenderableID group = stage->addGroupNode();
  const ShapeRenderableID icon = addIcon(*stage);
  stage->addToParent(group, icon);
  const std::uint64_t before = stage->visibleSetGeneration();
  frame();
  EXPECT_FALSE(stage->redrawRequested());
  EXPECT_GT(countColour({255, 0, 0}), 100);
  EXPECT_GT(countColour({0, 255, 0}), 100);
  EXPECT_EQ(stage->getVisibleLineStrings(), std::vector<ShapeRenderableID>{line});
  EXPECT_EQ(stage->getVisibleIcons(), std::vector<ShapeRenderableID>{icon});
  for (ShapeRenderableID id : {line, icon, group})
    EXPECT_TRUE(stage->isVisible(id)) << id;
  std::vector<ShapeRenderableID> visible{line, icon, group};
  // The ids are sorted because listVisible() is compared element by element and is expected in
  // ascending order.
  std::sort(visible.begin(), visible.end());
  EXPECT_EQ(stage->listVisible(), visible);
  // A frame that draws other shapes than the one before says so; one that
  // draws the same does not.
  const std::uint64_t drawn = stage->visibleSetGeneration();
  // Only a difference is asked for, not a step of one: the counter tells that the set changed, not
  // by how much.
  EXPECT_NE(drawn, before);
  frame();
  EXPECT_EQ(stage->visibleSetGeneration(), drawn);

  // Only the group is switched off, not the icon. The green pixels must go all the same, because a
  // disabled parent hides its children.
  stage->disableRendering(group);
  stage->disableRendering(line);
  EXPECT_TRUE(stage->redrawRequested());
  frame();
  EXPECT_NE(stage->visibleSetGeneration(), drawn);
  EXPECT_EQ(countColour({255, 0, 0}), 0);
  EXPECT_EQ(countColour({0, 255, 0}), 0);
  for (ShapeRenderableID id : {line, icon, group})
    EXPECT_FALSE(stage->isVisible(id)) << id;
  EXPECT_TRUE(stage->listVisible().empty());
}

// Five lines need building and a frame rebuilds three at most, so the first frame cannot finish
// them and must ask for another one.
TEST_F(ShapeStageGL, AtMostThreeLinesAreRebuiltPerFrame) {
  std::vector<ShapeRenderableID> lines;
  for (int i = 0; i < 5; ++i)
    lines.push_back(addWideLine(*stage, {1, 0, 0, 1}, 0.0002f * static_cast<float>(i)));
  frame();
  // A, B and C were rebuilt; the lines after D wait at the front.
  EXPECT_EQ(stage->getActiveLineStrings(),
            (std::vector<ShapeRenderableID>{lines[4], lines[0], lines[1], lines[2], lines[3]}));
  EXPECT_TRUE(stage->redrawRequested());
  std::vector<ShapeRenderableID> drawn = stage->getVisibleLineStrings();
  EXPECT_EQ(drawn.size(), 5u);
  // The size alone would also be 5 if reordering had dropped one line and listed another twice;
  // the set proves that five different lines were drawn.
  EXPECT_EQ(std::set<ShapeRenderableID>(drawn.begin(), drawn.end()).size(), 5u);

  // Nothing waits any more: the order stays and no frame is asked for.
  frame();
  // Two frames are enough for five lines at three a frame, so the second one leaves nothing to ask
  // for.
  EXPECT_FALSE(stage->redrawRequested());
  EXPECT_EQ(stage->getActiveLineStrings().size(), 5u);
  EXPECT_EQ(stage->getVisibleLineStrings().size(), 5u);
}

// The frame's batch is reserved from these counts before the lines are
// appended to it.
TEST_F(ShapeStageGL, ALinesTrianglesAreCountedAsTheyAreAppended) {
  // This line is built directly with an id of its own and is not added to the stage, so its counts
  // can be compared with what it appends. updateGeometry() has to run first, and the check for a
  // count above zero keeps the comparisons below from passing on an empty line.
  LineStringRenderableExtruded line(crossingLine(), {1, 0, 0, 1}, {1, 1, 0, 1}, 0.5f, 20.0f, 20.0f,
                                    60000.0f, 50000.0f, false, false, 1000, *stage);
  ASSERT_TRUE(line.updateGeometry());
  ASSERT_GT(line.triangleVertexCount(), 0u);
  for (const bool flat : {false, true}) {
    // After what another line left there.
    std::vector<float> positions(8, 0.0f), colours(8, 0.0f);
    // The eight floats stand for two earlier vertices of four components each, and the three
    // indices for an earlier triangle. The appended indices must therefore start at 2, which is 8
    // / 4, and not at 0.
    std::vector<unsigned> indices(3, 0u);
    line.appendTriangles({1, 0, 0}, 1.0f, 0.5f, flat, positions, colours, indices);
    EXPECT_EQ(positions.size(), 8 + 4 * line.triangleVertexCount()) << flat;
    EXPECT_EQ(colours.size(), positions.size()) << flat;
    ASSERT_EQ(indices.size(), 3 + line.triangleIndexCount(flat)) << flat;
    // The search skips the three indices that were there before; their zeros would otherwise be
    // the minimum.
    EXPECT_EQ(*std::min_element(indices.begin() + 3, indices.end()), 2u) << flat;
    EXPECT_LT(*std::max_element(indices.begin() + 3, indices.end()),
              2u + line.triangleVertexCount())
        << flat;
  }
  // The flat form uses fewer indices over the same number of vertices, which is why only the index
  // count takes the flag.
  EXPECT_GT(line.triangleIndexCount(false), line.triangleIndexCount(true));
}

TEST_F(ShapeStageGL, NewGeometryWaitsForTheBudgetAndKeepsTheOldLine) {
  const ShapeRenderableID line = addWideLine(*stage, {1, 0, 0, 1});
  frame();
  const int before = countColour({255, 0, 0});
  ASSERT_GT(before, 100);
  // The line moves about 89 m north. Red must still fill more than 100 pixels in the very next
  // frame, so changed geometry may not leave a frame without the line.
  stage->updateLinestring(line, crossingLine(0.0008f));
  EXPECT_TRUE(stage->redrawRequested());
  frame();
  EXPECT_GT(countColour({255, 0, 0}), 100);
}

TEST_F(ShapeStageGL, Switching2DModeOnTwiceInvalidatesOnce) {
  addWideLine(*stage, {1, 0, 0, 1});
  frame();
  ASSERT_FALSE(stage->redrawRequested());
  stage->enable2DMapRendering(true);
  EXPECT_TRUE(stage->redrawRequested());
  frame();
  ASSERT_FALSE(stage->redrawRequested());
  // The mode is already on, so this call must not ask for a redraw. The request was cleared by the
  // frame before, otherwise the check could not tell the two calls apart.
  stage->enable2DMapRendering(true);
  EXPECT_FALSE(stage->redrawRequested());
  EXPECT_GT(countColour({255, 0, 0}), 100);
}

TEST_F(ShapeStageGL, TexturesLoadAgainAfterTheContextReturns) {
  loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
  addIcon(*stage);
  frame();
  // The second frame shows that a loaded image is kept: the journal still holds a single call.
  frame();
  EXPECT_EQ(calls(*journal), std::vector<std::string>{"lift.png"});
  stage->deinitializeGLContext();
  EXPECT_FALSE(stage->isGLContextInitialized());
  stage->initializeGLContext(manager);
  frame();
  // Textures belong to the context, so the image is asked for once more after the context returns,
  // and the first frame then already draws it.
  EXPECT_EQ(calls(*journal), (std::vector<std::string>{"lift.png", "lift.png"}));
  EXPECT_GT(countColour({0, 255, 0}), 100);
}

TEST_F(ShapeStageGL, AnIconWithoutImageStillCountsAsVisible) {
  const ShapeRenderableID icon = addIcon(*stage, 0.0f, "missing.png");
  const ShapeRenderableID proxy = addIcon(*stage, 0.0f, "lift.png", "#proxy#");
  frame();
  frame();
  EXPECT_TRUE(stage->isVisible(icon));
  EXPECT_TRUE(stage->isVisible(proxy));
  // The failed load is not retried every frame.
  EXPECT_EQ(calls(*journal), std::vector<std::string>{"missing.png"});
}

TEST_F(ShapeStageGL, LabelsAreDrawnWithTheFontEngine) {
  loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
  ASSERT_TRUE(stage->initializeFontRenderer({"/usr/share/fonts/truetype/dejavu"}, {"DejaVu Sans"},
                                            0, 96, 96));
  // Needs red and blue together, so the white label matches while the pure green icon image does
  // not.
  const auto light = [](const testsupport::Rgba& p) { return p[0] > 100 && p[2] > 100; };
  const struct {
    const char* what;
    float alpha;
    const char* image;
    bool drawn;
  } cases[] = {{"above its icon", 1.0f, "lift.png", true},
               // An icon whose image fails keeps its label.
               {"without an image", 1.0f, "missing.png", true},
               // 0.02 x 255 is below 5.
               {"nearly transparent", 0.02f, "missing.png", false}};
  for (const auto& c : cases) {
    auto settings = std::make_shared<ResidentIconRenderSettings>(
        40.0f, 0.0f, 0.0f, 10000.0f, "DejaVu Sans", 16, Vector4<float>(1, 1, 1, c.alpha), true,
        0.5f);
    const ShapeRenderableID icon = addIcon(*stage, 0.0f, c.image, "Gipfelhütte", settings);
    frame();
    EXPECT_EQ(countPixels(light) > 10, c.drawn) << c.what;
    // The icon goes before the next case starts; its label would otherwise be counted there too,
    // and the last case expects almost no light pixels.
    stage->deleteShapeRenderable(icon);
  }
}

// A steady frame draws what it built the frame before; every change of what
// is drawn, without the camera moving, must still show in the next frame.
TEST_F(ShapeStageGL, AChangeShowsInTheFrameAfterASteadyOne) {
  loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
  loader->add("lift_highlight.png", FakeImageLoader::Pixel{255, 0, 255, 255});
  loader->add("status.png", FakeImageLoader::Pixel{0, 0, 255, 255});
  const ShapeRenderableID line = addWideLine(*stage, {1, 0, 0, 1}, -0.0005f);
  const ShapeRenderableID icon = addIcon(*stage);
  const ShapeRenderableID other = addIcon(*stage, 0.0f, "lift.png");
  // This icon uses the green image as well. Left on, it would keep green in the frame when the
  // cases below expect none.
  stage->disableRendering(other);
  frame();
  const std::vector<unsigned char> first = testsupport::readFrame(*context);
  frame();
  EXPECT_EQ(testsupport::readFrame(*context), first) << "a steady frame drew something else";

  const testsupport::Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, magenta{255, 0, 255};
  ShapeStyle forced;
  forced.flags = ShapeStyle::ForcedColor;
  forced.color = {0, 0, 1, 1};
  // The cases build on each other and must stay in this order. The last one finds blue, for
  // example, because the blended status.png from the case before is still shown, and red is there
  // to disappear because the second case gave the line its own colour back.
  const struct {
    const char* what;
    std::function<void()> change;
    testsupport::Rgb gone, shown;
  } cases[] = {
      {"a line's forced colour", [&] { stage->setShapeStyle(line, forced); }, red, blue},
      {"the line's own colour again", [&] { stage->setShapeStyle(line, ShapeStyle()); }, blue, red},
      {"a highlighted icon", [&] { stage->enableHighlight(icon); }, green, magenta},
      {"the icon plain again", [&] { stage->disableHighlight(icon); }, magenta, green},
      {"a blended image", [&] { stage->setBlendingIconNamesForShapeIcon(icon, {"status.png"}); },
       green, blue},
      {"a line switched off", [&] { stage->disableRendering(line); }, red, blue},
  };
  for (const auto& c : cases) {
    c.change();
    frame();
    EXPECT_EQ(countColour(c.gone), 0) << c.what;
    EXPECT_GT(countColour(c.shown), 100) << c.what;
    // And the frame after it keeps it.
    frame();
    EXPECT_EQ(countColour(c.gone), 0) << c.what << ", steady";
    EXPECT_GT(countColour(c.shown), 100) << c.what << ", steady";
  }

  // A second icon switched on is drawn; one deleted is gone.
  stage->setBlendingIconNamesForShapeIcon(icon, {});
  stage->deleteShapeRenderable(icon);
  frame();
  EXPECT_EQ(countColour(green), 0);
  stage->enableRendering(other);
  frame();
  EXPECT_GT(countColour(green), 100);

  // A camera moved far to the side shows nothing of them, and back again
  // everything as before.
  const Camera kept = camera;
  camera = cameraAbove(W, H, 700);
  // Eye and target move by the same 5000 m, so the camera still looks straight down. North serves
  // as the up direction because the vertical would be parallel to the view.
  camera.setLookAt(centre() + upAtCentre() * 700.0 + northAtCentre() * 5000.0,
                   centre() + northAtCentre() * 5000.0, northAtCentre());
  camera.update();
  frame();
  EXPECT_EQ(countColour(green), 0);
  camera = kept;
  frame();
  EXPECT_GT(countColour(green), 100);
}

TEST_F(ShapeStageGL, DeletedRenderablesLeaveTheFrameResults) {
  loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
  const ShapeRenderableID icon = addIcon(*stage);
  const ShapeRenderableID line = addWideLine(*stage, {1, 0, 0, 1});
  frame();
  ASSERT_EQ(stage->getVisibleIcons().size(), 1u);
  stage->deleteShapeRenderable(icon);
  stage->deleteShapeRenderable(line);
  // No frame runs between the deletion and these checks: deleted ids must leave the last frame's
  // results at once.
  EXPECT_TRUE(stage->getVisibleIcons().empty());
  EXPECT_TRUE(stage->getVisibleLineStrings().empty());
  EXPECT_TRUE(stage->redrawRequested());
}

TEST_F(ShapeStageGL, WorkerThreadChangesRenderablesWhileFramesRun) {
  loader->add("lift.png", FakeImageLoader::Pixel{0, 255, 0, 255});
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    std::vector<ShapeRenderableID> mine;
    for (int round = 0; round < 60; ++round) {
      const ShapeRenderableID group = stage->addGroupNode();
      const ShapeRenderableID line =
          addWideLine(*stage, {1, 0, 0, 1}, 0.0001f * static_cast<float>(round % 7));
      const ShapeRenderableID icon = addIcon(*stage, static_cast<float>(round));
      stage->addToParent(group, line);
      stage->addToParent(group, icon);
      // Only the group is remembered. Deleting it has to take its line and icon along, or the
      // checks for empty lists at the end would fail.
      mine.push_back(group);
      stage->updateLinestring(line, crossingLine(0.0003f));
      stage->enableHighlight(group);
      stage->setShapeStyleFlags(group, ShapeStyle::Bold, round % 2 == 0);
      if (ShapeRenderableHandle* handle = stage->getShapeRenderableHandle(icon))
        handle->updateGeometry();
      stage->disableRendering(group);
      stage->disableHighlight(group);
      stage->enableRendering(group);
      (void)stage->isVisible(line);
      (void)stage->getEstimatedDistance(group, centre());
      // At most four groups outlive a round, so deletions overlap with running frames from the
      // fifth round on.
      if (mine.size() > 4) {
        stage->deleteShapeRenderable(mine.front());
        mine.erase(mine.begin());
      }
    }
    for (ShapeRenderableID id : mine)
      stage->deleteShapeRenderable(id);
    stop = true;
  });
  int frames = 0;
  // Frames and picking stay on this thread, where the context is current. At least three frames
  // run even if the worker finishes first.
  while (!stop || frames < 3) {
    frame();
    unsigned x0 = W / 2 - 6, y0 = H / 2 - 6, x1 = W / 2 + 6, y1 = H / 2 + 6;
    if (stage->setupPicking(x0, y0, x1, y1))
      (void)stage->pickShapeID(x0, y0, x1, y1);
    ++frames;
  }
  worker.join();
  // The worker has deleted everything by the time it is joined, so one more frame brings the
  // visible lists up to date before they are checked.
  frame();
  EXPECT_TRUE(stage->getVisibleLineStrings().empty());
  EXPECT_TRUE(stage->getVisibleIcons().empty());
}
