// The screenshot framebuffer on its own, on an offscreen context: what is
// drawn into it comes out upright at its size, the view's own framebuffer is
// bound again, the framebuffer is kept for the next one of the same size,
// and files of the same second are numbered rather than overwritten.

#include "engine/image/ImageBuffer.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"
#include "engine/renderer/RendererScreenshots.h"
#include "engine/renderer/tests/DecodedJpeg.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

using korvaneGL::gl;
using renderertest::decode;
using renderertest::Decoded;
namespace fs = boost::filesystem;

namespace {

// The pixel at (x, y), y counted from the top.
std::array<int, 3> at(const Decoded& p, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 3;
  return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

GLint boundFramebuffer() {
  GLint bound = 0;
  gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  return bound;
}

// A framebuffer of our own standing for the view's (the viewer draws into a
// texture, not into 0).
class ViewFramebuffer {
public:
  ViewFramebuffer() {
    auto& f = gl();
    f.GenRenderbuffers(1, &m_color);
    f.BindRenderbuffer(GL_RENDERBUFFER, m_color);
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, 8, 8);
    f.BindRenderbuffer(GL_RENDERBUFFER, 0);
    f.GenFramebuffers(1, &m_name);
    f.BindFramebuffer(GL_FRAMEBUFFER, m_name);
    f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
  }
  ~ViewFramebuffer() {
    auto& f = gl();
    f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    f.DeleteFramebuffers(1, &m_name);
    f.DeleteRenderbuffers(1, &m_color);
  }
  GLint name() const { return static_cast<GLint>(m_name); }

private:
  GLuint m_name = 0, m_color = 0;
};

class Screenshots : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(context.valid()) << "no OpenGL context: is the test running under xvfb-run?";
    fs::create_directories(folder);
    view = std::make_unique<ViewFramebuffer>();
    ASSERT_EQ(gl().CheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }
  void TearDown() override {
    if (context.valid())
      shots.release();
    view.reset();
  }

  testsupport::TestEnvironment env;
  const fs::path folder = env.dir() / "shots";
  korvaneGL::OffscreenGLContext context{64, 48};
  std::unique_ptr<ViewFramebuffer> view;
  bool folderFails = false;
  RendererScreenshots shots{[this] {
    if (folderFails)
      throw std::runtime_error("no temporary folder");
    return folder.string();
  }};
};

} // namespace

TEST_F(Screenshots, AreUprightAtTheirSizeAndGiveTheViewItsFramebufferBack) {
  auto& f = gl();
  ASSERT_TRUE(shots.begin(16, 8));
  EXPECT_NE(boundFramebuffer(), view->name());
  const unsigned name = shots.framebuffer();
  // GL rows run bottom up: green below, red above.
  f.Enable(GL_SCISSOR_TEST);
  f.Scissor(0, 0, 16, 4);
  f.ClearColor(0, 1, 0, 1);
  f.Clear(GL_COLOR_BUFFER_BIT);
  f.Scissor(0, 4, 16, 4);
  f.ClearColor(1, 0, 0, 1);
  f.Clear(GL_COLOR_BUFFER_BIT);
  f.Disable(GL_SCISSOR_TEST);
  const std::string path = shots.finish(16, 8);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::path(path).parent_path(), folder);
  EXPECT_EQ(boundFramebuffer(), view->name());
  EXPECT_EQ(f.GetError(), static_cast<GLenum>(GL_NO_ERROR));

  const Decoded shot = decode(path);
  ASSERT_EQ(shot.width, 16);
  ASSERT_EQ(shot.height, 8);
  for (int x : {0, 8, 15}) {
    const auto top = at(shot, x, 1), bottom = at(shot, x, 6);
    EXPECT_GT(top[0], 200) << x;
    EXPECT_LT(top[1], 60) << x;
    EXPECT_LT(bottom[0], 60) << x;
    EXPECT_GT(bottom[1], 200) << x;
  }

  // The next one of the same size draws into the same framebuffer and starts
  // black; the file is another.
  ASSERT_TRUE(shots.begin(16, 8));
  EXPECT_EQ(shots.framebuffer(), name);
  const std::string second = shots.finish(16, 8);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, path);
  const auto black = at(decode(second), 8, 1);
  EXPECT_LT(black[0] + black[1] + black[2], 30);
}

TEST_F(Screenshots, FailuresWriteNothingAndLeaveTheViewBound) {
  testsupport::LogCapture log;
  // A size GL cannot make: nothing off-screen is kept.
  GLint largest = 0;
  gl().GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
  ASSERT_GT(largest, 0);
  EXPECT_FALSE(shots.begin(static_cast<unsigned>(largest) + 1, 4));
  EXPECT_EQ(shots.framebuffer(), 0u);
  EXPECT_EQ(boundFramebuffer(), view->name());
  // A folder that cannot be had: the view is bound again all the same.
  ASSERT_TRUE(shots.begin(4, 4));
  folderFails = true;
  EXPECT_EQ(shots.finish(4, 4), "");
  EXPECT_EQ(log.count("Failed to write screenshot: no temporary folder"), 1u);
  EXPECT_EQ(boundFramebuffer(), view->name());
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ScreenshotFiles, OfTheSameSecondAreNumberedAndAFolderInTheWayWritesNone) {
  testsupport::TestEnvironment env;
  ImageBuffer image;
  image.init(2, 2, STORAGE_I888);
  std::fill_n(image.pixels(), 12, static_cast<unsigned char>(128));
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  const std::string folder = env.dir().path().string();
  const std::string first = RendererScreenshots::save(image, folder, t);
  const std::string second = RendererScreenshots::save(image, folder, t);
  EXPECT_EQ(fs::path(first).filename(), "20261213T235958.jpg");
  EXPECT_EQ(fs::path(second).filename(), "20261213T235958-2.jpg");
  EXPECT_EQ(decode(first).width, 2);
  EXPECT_EQ(decode(second).height, 2);

  const fs::path inTheWay = env.dir().write("file", "in the way");
  testsupport::LogCapture log;
  EXPECT_EQ(RendererScreenshots::save(image, inTheWay.string(), t), "");
  EXPECT_EQ(log.count("Failed to write screenshot"), 1u);
}
