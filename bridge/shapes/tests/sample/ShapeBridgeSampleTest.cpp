// The shape bridge over the whole engine on the sample region with its
// summits collection: the shape tree lists the summits' category, a search
// for a summit's name finds it, and switching the category reaches the
// renderer and takes the summits' icons out of the picture.
// Set KORVANE_TEST_PNG_DIR to keep the pictures in that folder.

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeDatabaseSearch.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeObjectList.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/facade/tests/FacadeTestSupport.h"
#include "engine/foundation/services/SplashScreenAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/renderer/RenderStageKorvaneRenderer.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "tests/support/GLPixels.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/TestViewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr double kBlancaLat = 37.5775, kBlancaLon = -105.4856, kBlancaHeight = 4372;
const std::string kSummits = std::string(KORVANE_SAMPLE_DIR) + "/summits";

// Red, green and blue differ by more than a little.
bool differs(const unsigned char* a, const unsigned char* b) {
  return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2])) > 30;
}

// Pixels that differ between two frames inside the square of half-width
// `radius` around (x, y) of the item (y downwards; frames are bottom up).
int changedAround(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int x, int y, int radius) {
  int changed = 0;
  for (int row = y - radius; row <= y + radius; ++row)
    for (int column = x - radius; column <= x + radius; ++column) {
      if (row < 0 || row >= kHeight || column < 0 || column >= kWidth)
        continue;
      const std::size_t at = (std::size_t(kHeight - 1 - row) * kWidth + std::size_t(column)) * 4;
      changed += differs(&a[at], &b[at]);
    }
  return changed;
}

int changedAnywhere(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int changed = 0;
  for (std::size_t at = 0; at + 3 < a.size(); at += 4)
    changed += differs(&a[at], &b[at]);
  return changed;
}

class ShapeBridgeSample : public ::testing::Test {
protected:
  // Only the first engine start of a process can succeed: each case starts
  // its engine in a process of its own, so the program passes run whole.
  template <class Body> void onTheSample(Body body) {
    facadetest::inOwnProcess([&] {
      start();
      if (!HasFatalFailure())
        body();
      stop();
    });
  }

  void start() {
    ASSERT_TRUE(boost::filesystem::exists(kSummits + ".toc")) << "build the sample_summits target";
    context = std::make_unique<korvaneGL::OffscreenGLContext>(kWidth, kHeight);
    ASSERT_TRUE(context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    const auto config = env.dir().write(
        "dataset/config.ini", renderertest::sampleConfiguration("TERRAIN_NAME_0=blanca\n"
                                                                // Labels in a font every test machine has.
                                                                "FONT_DIR=/usr/share/fonts/truetype/dejavu\n"
                                                                "ALTERNATIVE_FONT_0=DejaVu Sans\n"
                                                                "AVAILABILITY/LOCAL_TOC_SHAPEFILE=1\n"
                                                                "LOCAL_SHAPE_TOC_BASENAME_0=" +
                                                                kSummits + "\n"));
    SubsystemParameters parameters;
    parameters.basePath = KORVANE_SAMPLE_DIR;
    parameters.configPath = config.string();
    application = std::make_shared<KorvaneApplication>();
    application->startup(kWidth, kHeight, DisplayInformationAPI::Upright, parameters, false, nullptr);
    viewer.createDataset(application);
    ASSERT_TRUE(viewer.finishAttach());
    // What the viewer's render thread does once the start has completed.
    application->getDisplayInformationAPI()->setDPI(90, 90);
    application->startupGL();
    database = qmlbridge::createSubsystemInterface<qmlbridge::ShapeDatabase>(viewer);
  }
  void stop() {
    delete database;
    database = nullptr;
    bridgetest::processEvents();
    viewer.resetDataset();
    if (application) {
      application->shutdownGL();
      application->shutdown();
      application.reset();
    }
    RenderManager::destroyInstance();
  }

  // Frames until the terrain is refined, then the picture.
  std::vector<unsigned char> draw(const std::string& name) {
    KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
    NavigationAPI* navigation = application->getNavigationAPI();
    auto* stage = dynamic_cast<RenderStageKorvaneRenderer*>(renderer)->getTerrainRenderStage();
    for (int n = 0; n < 60; ++n) {
      navigation->updateCamera();
      renderer->render();
      if (stage && !stage->renderingNeedsRefinement() && n >= 2)
        break;
    }
    testsupport::keepFrame(*context, name);
    return testsupport::readFrame(*context);
  }

  // The tree of the summits: Blanca Peak and its category, holding all four.
  void buildTree(qmlbridge::ShapeObject*& blanca, qmlbridge::ShapeCollection*& summits) {
    database->generateShapeTree();
    ASSERT_EQ(database->shapeObjects()->count(), 4);
    for (qmlbridge::ShapeObject* shape : database->shapeObjects()->shapes())
      if (shape->name() == "Blanca Peak")
        blanca = shape;
    ASSERT_NE(blanca, nullptr);
    EXPECT_NE(blanca->renderableId(), 0u);
    for (qmlbridge::ShapeCollection* category : database->categoryList())
      if (category->name() == blanca->category())
        summits = category;
    ASSERT_NE(summits, nullptr) << blanca->category().toStdString();
    EXPECT_EQ(summits->shapeCount(), 4);
  }

  void treeListsTheSummits();
  void switchingTheCategoryOff();

  testsupport::TestEnvironment env;
  std::unique_ptr<korvaneGL::OffscreenGLContext> context;
  std::shared_ptr<KorvaneApplication> application;
  bridgetest::TestViewer viewer;
  qmlbridge::ShapeDatabase* database = nullptr;
};

// The summits as the pages see them: the tree, the search and the
// category's switch down to the renderer.
TEST_F(ShapeBridgeSample, TreeListsTheSummitsAndSearchAndSwitchReachTheEngine) {
  onTheSample([this] { treeListsTheSummits(); });
}

void ShapeBridgeSample::treeListsTheSummits() {
  qmlbridge::ShapeObject* blanca = nullptr;
  qmlbridge::ShapeCollection* summits = nullptr;
  buildTree(blanca, summits);
  ASSERT_TRUE(blanca && summits);

  // A search for the name finds it first.
  qmlbridge::ShapeDatabaseSearch search;
  search.setShapeDatabase(database);
  search.setSearchString("blanca peak");
  ASSERT_GE(search.shapes()->count(), 1);
  EXPECT_EQ(search.shapes()->getShape(0), blanca);
  search.setSearchString("Lindsey");
  ASSERT_EQ(search.shapes()->count(), 1);
  EXPECT_EQ(search.shapes()->getShape(0)->name(), "Mount Lindsey");

  // The category's switch reaches every summit's renderable.
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  summits->enable();
  EXPECT_EQ(summits->state(), qmlbridge::ShapeCollection::On);
  for (qmlbridge::ShapeObject* shape : summits->shapes())
    EXPECT_TRUE(renderer->isShapeRenderableEnabled(shape->renderableId())) << shape->name().toStdString();
  database->toggleCategory(blanca->category());
  EXPECT_EQ(summits->state(), qmlbridge::ShapeCollection::Off);
  for (qmlbridge::ShapeObject* shape : summits->shapes())
    EXPECT_FALSE(renderer->isShapeRenderableEnabled(shape->renderableId())) << shape->name().toStdString();

  // Picking the summit's renderable resolves to its shape object.
  EXPECT_EQ(database->resolveRenderable(blanca->renderableId()), blanca);
}

// The summits stand on the terrain (their heights are stored in tenths of
// a metre) and draw their icon image.
TEST_F(ShapeBridgeSample, SwitchingTheCategoryOffTakesTheIconOutOfThePicture) {
  onTheSample([this] { switchingTheCategoryOff(); });
}

void ShapeBridgeSample::switchingTheCategoryOff() {
  qmlbridge::ShapeObject* blanca = nullptr;
  qmlbridge::ShapeCollection* summits = nullptr;
  buildTree(blanca, summits);
  ASSERT_TRUE(blanca && summits);
  // The dataset's own category switches start off; a layer of the pages
  // would switch them on.
  ShapeDatabaseAPI* service = application->getShapeDatabaseAPI();
  for (const std::string& path : service->listShapeCategories("", true))
    ASSERT_TRUE(service->enableShapeRendering(path)) << path;

  // Straight down onto Blanca Peak, the category on.
  application->getNavigationAPI()->setCamera(GeodCoordT<float>(float(kBlancaLat), float(kBlancaLon)),
                                             float(kBlancaHeight + 2500), 0, 0);
  summits->enable();
  const std::vector<unsigned char> shown = draw("shape-bridge-summits-on");
  ASSERT_TRUE(application->getKorvaneRendererAPI()->isShapeVisible(blanca->renderableId()));
  Vector2<float> marker;
  ASSERT_TRUE(blanca->suggestMarkerPosition(Camera(), marker));
  const int x = int(std::lround(marker.x)), y = int(std::lround(marker.y));

  // The category off: the icon leaves the picture, the terrain stays.
  database->toggleCategory(blanca->category());
  const std::vector<unsigned char> hidden = draw("shape-bridge-summits-off");
  EXPECT_GT(changedAround(shown, hidden, x, y, 12), 20) << "the icon is still there";
  EXPECT_LT(changedAnywhere(shown, hidden), kWidth * kHeight / 10) << "more than the icons changed";

  // And on again: the same picture as before.
  summits->toggle();
  const std::vector<unsigned char> again = draw("shape-bridge-summits-again");
  EXPECT_LT(changedAround(shown, again, x, y, 12), 5);
}

} // namespace
