// The real program on a region the dataset builder made, opened by the
// configuration the builder wrote, as a person opens their own data under
// Xvfb: the first view is the jump of the configuration's region button,
// the flight's distance back from the region's highest point, looking at
// it as the button's rotation says (north, tilted from straight down), and
// its first refined frame shows a lit mountainside rather than the clear
// colour or one flat shade. The viewer's test hooks log the camera, grab the
// window and close it.

#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::Process;

namespace {

class BuiltRegionProgramTest : public programrun::ProgramFixture {
protected:
  BuiltRegionProgramTest() : ProgramFixture(Needs::display) {}
};

// The value of "KEY = value" in the configuration, empty when absent.
std::string valueOf(const std::string& configuration, const std::string& key) {
  std::istringstream in(configuration);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 3, key + " = ") == 0)
      return line.substr(key.size() + 3);
  return std::string();
}

} // namespace

TEST_F(BuiltRegionProgramTest, FirstRefinedFrameStandsAndLooksWhereTheBuiltRegionSays) {
  // A piece of the sample's mountains around Blanca Peak, as a person's
  // own model would be built.
  const fs::path region = m_env.dir() / "maps" / "my-region";
  {
    Process builder(KORVANE_DATASET_BUILDER,
                    {"--quiet", "--dem", KORVANE_SAMPLE_DEM, "--source-srs", "EPSG:4326", "--z-scale", "0.3048",
                     "--center", "37.5775,-105.4856", "--tiles", "4", "--texture-size", "64", "-o",
                     region.string()},
                    start(), m_env.dir() / "builder.err");
    ASSERT_EQ(builder.wait(120000), 0) << testsupport::readFile(m_env.dir() / "builder.err");
  }
  const std::string configuration = testsupport::readFile(region.string() + ".ini");
  double lat = 0, lon = 0, height = 0, heading = -1, pitch = -1, roll = 0;
  ASSERT_EQ(std::sscanf(valueOf(configuration, "FLYTO_POSITION_0").c_str(), "(%lf, %lf, %lf)", &lat, &lon, &height),
            3)
      << configuration;
  ASSERT_EQ(std::sscanf(valueOf(configuration, "FLYTO_ROTATION_0").c_str(), "(%lf, %lf, %lf)", &heading, &pitch, &roll),
            3)
      << configuration;
  const double distance = std::atof(valueOf(configuration, "FLYTO_DISTANCE_0").c_str());
  ASSERT_GT(distance, 0) << configuration;
  // Looking at the highest point from the side, not straight down on it.
  ASSERT_GT(pitch, 20) << configuration;

  const fs::path grab = m_env.dir() / "grab.png";
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", std::string("camera"));
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", grab.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  Process korvane(KORVANE_PROGRAM, {"--offline", "--configuration-file", region.string() + ".ini"}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 60000)) << log();
  EXPECT_EQ(korvane.wait(30000), 0) << log();
  EXPECT_EQ(at("start-up error"), std::string::npos) << log();

  // The first refined frame's camera: latitude, longitude, height, heading, pitch.
  const std::string all = log();
  const std::size_t line = all.find("viewer test: camera ");
  ASSERT_NE(line, std::string::npos) << all;
  std::istringstream camera(all.substr(line + 20));
  double camLat = 0, camLon = 0, camHeight = 0, camHeading = 0, camPitch = 0;
  camera >> camLat >> camLon >> camHeight >> camHeading >> camPitch;
  ASSERT_FALSE(camera.fail()) << all;
  EXPECT_NEAR(std::remainder(camHeading - heading, 360.0), 0, 0.5);
  EXPECT_NEAR(camPitch, pitch, 0.5);
  // The flight's distance from the highest point, in the direction the
  // camera looks: metres east, north and up from the camera.
  constexpr double kPi = 3.14159265358979323846;
  const double north = (lat - camLat) * 111132.0;
  const double east = (lon - camLon) * 111320.0 * std::cos(lat * kPi / 180);
  const double up = height - camHeight;
  EXPECT_NEAR(std::sqrt(north * north + east * east + up * up), distance, 0.01 * distance);
  const double towards = std::atan2(east, north) * 180 / kPi;
  EXPECT_NEAR(std::remainder(towards - camHeading, 360.0), 0, 1);
  // Degrees from straight down to the line of sight.
  EXPECT_NEAR(std::atan2(std::hypot(north, east), -up) * 180 / kPi, camPitch, 1);

  const QImage picture(QString::fromStdString(grab.string()));
  ASSERT_FALSE(picture.isNull());
  // Not the clear colour, not one flat shade: a textured, shaded slope.
  const QColor clear = QColor::fromRgbF(0.9, 0.9, 0.95);
  std::set<int> shades;
  long total = 0, other = 0;
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2) {
      const QColor c = picture.pixelColor(x, y);
      ++total;
      if (std::abs(c.red() - clear.red()) + std::abs(c.green() - clear.green()) + std::abs(c.blue() - clear.blue()) > 6)
        ++other;
      shades.insert((c.red() >> 3) << 10 | (c.green() >> 3) << 5 | (c.blue() >> 3));
    }
  EXPECT_GT(double(other) / double(total), 0.99) << "the viewer area still shows the clear colour";
  EXPECT_GT(shades.size(), 200u) << "the viewer area is nearly one flat colour";
}
