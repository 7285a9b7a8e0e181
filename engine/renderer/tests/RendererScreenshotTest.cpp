// Screenshots of the renderer service on the offscreen context: the file's
// name and folder, its size and orientation decoded again with TurboJPEG,
// two of the same second, the smallest display, and the failures (a
// framebuffer GL cannot make, a temporary folder that cannot be written).

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/renderer/TerrainRenderStage.h"
#include "engine/renderer/tests/DecodedJpeg.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/render/gl/GLFunctions.h"
#include "tests/support/GLPixels.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <vector>

using renderertest::decode;
using renderertest::Decoded;
using renderertest::Engine;
using renderertest::kHeight;
using renderertest::kWidth;
using renderertest::massifCamera;
using renderertest::sampleConfiguration;

namespace fs = boost::filesystem;

namespace {

// Mean colour of rows [from, to) of an RGB picture whose rows run top down.
std::array<double, 3> meanRows(const std::vector<unsigned char>& rgb, int width, int from, int to, int stride) {
  std::array<double, 3> sum{0, 0, 0};
  for (int y = from; y < to; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        sum[c] += rgb[(static_cast<std::size_t>(y) * width + x) * stride + c];
  for (double& s : sum)
    s /= static_cast<double>(width) * (to - from);
  return sum;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

class RendererScreenshot : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.context->valid()) << "no OpenGL context: is the test running under xvfb-run?";
    ASSERT_TRUE(engine.started) << engine.lastError();
    engine.navigation->setCamera(massifCamera(*engine.renderer->getTerrainRenderStage()->getTerrain(0)));
    engine.api->initializeGLContext();
    for (int i = 0; i < 40 && engine.renderer->getTerrainRenderStage()->renderingNeedsRefinement(); ++i)
      engine.api->render();
    engine.api->render();
    m_temporary = temporaryFolder();
  }
  // The temporary folder is the process's, fixed by its first use: a case
  // takes with it the screenshots it left there (or what it put in the way).
  void TearDown() override {
    boost::system::error_code ignored;
    if (!m_temporary.empty())
      fs::remove_all(m_temporary, ignored);
  }
  fs::path temporaryFolder() const {
    return engine.manager->leaseAPI<ConfigurationAPI>()->getPaths().getTemporaryDataPath();
  }

  Engine engine{sampleConfiguration("TERRAIN_NAME_0=blanca\n")};

private:
  fs::path m_temporary;
};

} // namespace

TEST(ScreenshotRows, AreSwappedTopForBottom) {
  struct Case {
    unsigned height;
    std::vector<unsigned char> expected; // one byte per row stands for the row
  } cases[] = {{1, {0}}, {2, {1, 0}}, {4, {3, 2, 1, 0}}, {5, {4, 3, 2, 1, 0}}};
  for (const Case& c : cases) {
    const unsigned width = 2;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * 3 * c.height);
    for (unsigned row = 0; row < c.height; ++row)
      std::fill_n(pixels.begin() + row * width * 3, width * 3, static_cast<unsigned char>(row));
    RendererScreenshots::flipRows(pixels.data(), width, c.height);
    for (unsigned row = 0; row < c.height; ++row)
      for (unsigned i = 0; i < width * 3; ++i)
        EXPECT_EQ(pixels[row * width * 3 + i], c.expected[row]) << c.height << " rows, row " << row;
  }
}

TEST(ScreenshotNames, FollowTheLocalTimeAndNumberLaterOnesOfTheSameSecond) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(RendererScreenshots::screenshotName(t, 1), "20260307T090503.jpg");
  EXPECT_EQ(RendererScreenshots::screenshotName(t, 2), "20260307T090503-2.jpg");
}

TEST(RendererScreenshotWithoutContext, AnswersNothing) {
  Engine engine(sampleConfiguration("TERRAIN_NAME_0=blanca\n"));
  ASSERT_TRUE(engine.started) << engine.lastError();
  testsupport::LogCapture log;
  EXPECT_EQ(engine.api->renderScreenshot(), "");
  EXPECT_EQ(log.count("Setup of the ScreenshotFBO failed!"), 1u);
}

TEST_F(RendererScreenshot, IsWrittenUprightAtTheDisplaysSize) {
  // The frame as drawn, rows bottom up: sky over the massif.
  const std::vector<unsigned char> frame = testsupport::readFrame(*engine.context);
  std::vector<unsigned char> upright(frame.size());
  for (int y = 0; y < kHeight; ++y)
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(y) * kWidth * 4, kWidth * 4,
                upright.begin() + static_cast<std::ptrdiff_t>(kHeight - 1 - y) * kWidth * 4);
  const auto frameTop = meanRows(upright, kWidth, 0, kHeight / 4, 4);
  const auto frameBottom = meanRows(upright, kWidth, kHeight * 3 / 4, kHeight, 4);
  ASSERT_GT(distance(frameTop, frameBottom), 60) << "the view needs two different halves";

  engine.display->setResolution(64, 48);
  const std::string path = engine.api->renderScreenshot();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::path(path).parent_path(), temporaryFolder());
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(^\d{8}T\d{6}\.jpg$)")))
      << path;
  const Decoded shot = decode(path);
  ASSERT_EQ(shot.width, 64);
  ASSERT_EQ(shot.height, 48);
  const auto top = meanRows(shot.rgb, 64, 0, 12, 3);
  const auto bottom = meanRows(shot.rgb, 64, 36, 48, 3);
  EXPECT_LT(distance(top, frameTop), distance(top, frameBottom));
  EXPECT_LT(distance(bottom, frameBottom), distance(bottom, frameTop));
  // The view itself is left as it was.
  EXPECT_EQ(korvaneGL::gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The next frame draws the whole view into the window again.
  engine.display->setResolution(kWidth, kHeight);
  engine.api->render();
  const std::vector<unsigned char> after = testsupport::readFrame(*engine.context);
  const auto afterTop = meanRows(after, kWidth, kHeight * 3 / 4, kHeight, 4);
  const auto afterBottom = meanRows(after, kWidth, 0, kHeight / 4, 4);
  EXPECT_LT(distance(afterTop, frameTop), 20);
  EXPECT_LT(distance(afterBottom, frameBottom), 20);
}

TEST_F(RendererScreenshot, TwoOfTheSameSecondAreBothKept) {
  const std::string first = engine.api->renderScreenshot();
  const std::string second = engine.api->renderScreenshot();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(decode(first).width, kWidth);
  EXPECT_EQ(decode(second).width, kWidth);
}

TEST_F(RendererScreenshot, OnePixelDisplayWorks) {
  engine.display->setResolution(1, 1);
  const std::string path = engine.api->renderScreenshot();
  ASSERT_FALSE(path.empty());
  const Decoded shot = decode(path);
  EXPECT_EQ(shot.width, 1);
  EXPECT_EQ(shot.height, 1);
}

TEST_F(RendererScreenshot, AFramebufferGLCannotMakeAnswersNothing) {
  GLint largest = 0;
  korvaneGL::gl().GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  ASSERT_GT(largest, 0);
  engine.display->setResolution(static_cast<unsigned>(largest) + 1, 4);
  testsupport::LogCapture log;
  EXPECT_EQ(engine.api->renderScreenshot(), "");
  EXPECT_EQ(log.count("Setup of the ScreenshotFBO failed!"), 1u);
  EXPECT_TRUE(fs::is_empty(temporaryFolder()));
  // The next one at a possible size works again.
  engine.display->setResolution(32, 24);
  EXPECT_FALSE(engine.api->renderScreenshot().empty());
}

TEST_F(RendererScreenshot, AFolderThatCannotBeWrittenAnswersNothing) {
  // A file where the temporary folder should be.
  const fs::path folder = temporaryFolder();
  fs::remove_all(folder);
  std::ofstream(folder.string()) << "in the way";
  testsupport::LogCapture log;
  EXPECT_EQ(engine.api->renderScreenshot(), "");
  EXPECT_GE(log.count("Failed to write screenshot"), 1u);
}
