#include "ProgramFixture.h"

#include <QColor>
#include <QImage>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>

namespace fs = boost::filesystem;

namespace programrun {

long pixelsOf(const QImage& picture, bool (*colour)(const QColor&)) {
  long n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (colour(picture.pixelColor(x, y)))
        ++n;
  return n;
}

bool summitIconColour(const QColor& c) {
  return std::abs(c.red() - 140) < 25 && std::abs(c.green() - 69) < 25 && c.blue() < 50;
}

ProgramFixture::ProgramFixture(Needs needs) : m_needs(needs) {
  if (kWaitFactor > 1)
    m_env.setVariable("KORVANE_TEST_WAIT_FACTOR", std::to_string(kWaitFactor));
}

void ProgramFixture::SetUp() {
  if (m_needs == Needs::nothing)
    return;
  if (!std::getenv("DISPLAY")) {
    GTEST_SKIP() << "needs a display";
  }
  ASSERT_TRUE(KORVANE_PROGRAM_HAS_TEST_HOOKS)
      << "the windowed program tests drive the program through its test hooks: configure the build with "
         "-DKORVANE_TEST_HOOKS=ON (scripts/test does)";
  if (m_needs == Needs::sample) {
    ASSERT_TRUE(fs::exists(kSampleConfiguration)) << "build the viewer_sample target";
  }
}

fs::path ProgramFixture::data() const { return m_env.dir() / "xdg-data/de.altiplex.viewer2/3D Altiplex Viewer 2"; }

fs::path ProgramFixture::start() const {
  fs::create_directories(m_env.dir() / "start");
  return m_env.dir() / "start";
}

std::string ProgramFixture::log(const std::string& suffix) const {
  return testsupport::readFile(data() / ("out" + suffix + ".log"));
}

} // namespace programrun
