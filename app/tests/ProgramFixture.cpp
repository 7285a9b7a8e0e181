#include "ProgramFixture.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>

namespace fs = boost::filesystem;

namespace programrun {

void ProgramFixture::SetUp() {
  if (m_needs == Needs::nothing)
    return;
  if (!std::getenv("DISPLAY")) {
    GTEST_SKIP() << "needs a display";
  }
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
