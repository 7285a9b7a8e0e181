// The real program on a region the dataset builder made, opened by the
// configuration the builder wrote, as a person opens their own data under
// Xvfb: the program starts in the region of the builder's own regions file,
// and its first view is that region's start camera (which the terrain
// snapshot draws too), looking north over the region with the sky above;
// its first refined frame shows a lit mountainside rather than the clear
// colour or one flat shade. The Regions panel lists the region, marked,
// and its places. The viewer's test hooks log the camera, grab the window
// and close it; an interface script opens the panel.

#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <boost/filesystem/operations.hpp>

#include <array>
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

  // A piece of the sample's mountains around Blanca Peak, as a person's own
  // model would be built; the configuration's path.
  std::string buildRegion() {
    const fs::path region = m_env.dir() / "maps" / "my-region";
    Process builder(KORVANE_DATASET_BUILDER,
                    {"--quiet", "--dem", KORVANE_SAMPLE_DEM, "--source-srs", "EPSG:4326", "--z-scale", "0.3048",
                     "--center", "37.5775,-105.4856", "--tiles", "4", "--texture-size", "64", "-o",
                     region.string()},
                    start(), m_env.dir() / "builder.err");
    EXPECT_EQ(builder.wait(120000), 0) << testsupport::readFile(m_env.dir() / "builder.err");
    return region.string() + ".ini";
  }
};

// The value of "KEY = value" in the configuration, empty when absent.
std::string valueOf(const std::string& configuration, const std::string& key) {
  std::istringstream in(configuration);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 3, key + " = ") == 0)
      return line.substr(key.size() + 3);
  return std::string();
}

// A point of the viewer's globe, a sphere: latitude, longitude (degrees),
// height (metres).
struct GlobePoint {
  double lat, lon, height;
};
constexpr double kGlobeRadius = 6378137.0;
constexpr double kDegree = 3.14159265358979323846 / 180;

std::array<double, 3> cartesian(const GlobePoint& p) {
  const double r = kGlobeRadius + p.height;
  return {r * std::cos(p.lat * kDegree) * std::cos(p.lon * kDegree),
          r * std::cos(p.lat * kDegree) * std::sin(p.lon * kDegree), r * std::sin(p.lat * kDegree)};
}

double metresBetween(const GlobePoint& a, const GlobePoint& b) {
  const std::array<double, 3> p = cartesian(a), q = cartesian(b);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// The point `distance` behind `p` against the view of that heading and
// pitch (degrees; the pitch from straight down).
GlobePoint backOff(const GlobePoint& p, double heading, double pitch, double distance) {
  const double phi = p.lat * kDegree, lambda = p.lon * kDegree;
  const std::array<double, 3> up = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
  const std::array<double, 3> north = {-std::sin(phi) * std::cos(lambda), -std::sin(phi) * std::sin(lambda),
                                       std::cos(phi)};
  const std::array<double, 3> east = {-std::sin(lambda), std::cos(lambda), 0};
  const double below = (90 - pitch) * kDegree;
  std::array<double, 3> at = cartesian(p);
  for (int i = 0; i < 3; ++i)
    at[i] -= distance * (std::cos(below) * (std::cos(heading * kDegree) * north[i] +
                                            std::sin(heading * kDegree) * east[i]) -
                         std::sin(below) * up[i]);
  const double r = std::hypot(at[0], at[1], at[2]);
  return {std::asin(at[2] / r) / kDegree, std::atan2(at[1], at[0]) / kDegree, r - kGlobeRadius};
}

} // namespace

TEST_F(BuiltRegionProgramTest, FirstRefinedFrameStandsAndLooksWhereTheBuiltRegionSays) {
  const std::string configurationFile = buildRegion();
  ASSERT_FALSE(HasFailure());
  const std::string configuration = testsupport::readFile(configurationFile);
  // The region's start camera, in the regions file the configuration names.
  const std::string regionsFile = valueOf(configuration, "DYNAMIC_REGIONS_CONFIG_FILE");
  ASSERT_FALSE(regionsFile.empty()) << configuration;
  EXPECT_EQ(valueOf(configuration, "DEFAULT_REGION"), "my-region") << configuration;
  const std::string regions = testsupport::readFile(regionsFile);
  double lat = 0, lon = 0, height = 0;
  ASSERT_EQ(std::sscanf(valueOf(regions, "CAMERA_POS").c_str(), "(%lf, %lf, %lf)", &lat, &lon, &height), 3)
      << regions;
  const double heading = std::atof(valueOf(regions, "CAMERA_HEADING").c_str());
  const double pitch = std::atof(valueOf(regions, "CAMERA_PITCH").c_str());
  // Looking over the region, neither down at the floor nor at the horizon.
  ASSERT_GT(pitch, 30) << regions;
  ASSERT_LT(pitch, 85) << regions;
  // The first place is the point that camera looks at, with the camera's
  // distance: backed off by it along the place's heading and pitch, as a
  // jump does, the place stands on the camera, within a metre or so.
  double placeLat = 0, placeLon = 0, placeHeight = 0, unused = 0, placePitch = 0, placeHeading = 0;
  ASSERT_EQ(std::sscanf(valueOf(configuration, "FLYTO_POSITION_0").c_str(), "(%lf, %lf, %lf)", &placeLat, &placeLon,
                        &placeHeight),
            3)
      << configuration;
  ASSERT_EQ(std::sscanf(valueOf(configuration, "FLYTO_ROTATION_0").c_str(), "(%lf, %lf, %lf)", &unused, &placePitch,
                        &placeHeading),
            3)
      << configuration;
  const double distance = std::atof(valueOf(configuration, "FLYTO_DISTANCE_0").c_str());
  EXPECT_GT(distance, 1000) << configuration;
  const GlobePoint backedOff = backOff({placeLat, placeLon, placeHeight}, placeHeading, placePitch, distance);
  const GlobePoint startCamera = {lat, lon, height};
  EXPECT_LT(metresBetween(backedOff, startCamera), 1.5) << configuration;

  const fs::path grab = m_env.dir() / "grab.png";
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", std::string("camera"));
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", grab.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  Process korvane(KORVANE_PROGRAM, {"--offline", "--configuration-file", configurationFile}, start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed", 120000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();
  EXPECT_EQ(at("start-up error"), std::string::npos) << log();

  // The first refined frame's camera: latitude, longitude, height, heading, pitch.
  const std::string all = log();
  const std::size_t line = all.find("viewer test: camera ");
  ASSERT_NE(line, std::string::npos) << all;
  std::istringstream camera(all.substr(line + 20));
  double camLat = 0, camLon = 0, camHeight = 0, camHeading = 0, camPitch = 0;
  camera >> camLat >> camLon >> camHeight >> camHeading >> camPitch;
  ASSERT_FALSE(camera.fail()) << all;
  // The region's start camera, within a metre or so.
  EXPECT_NEAR(camLat, lat, 2e-5) << all;
  EXPECT_NEAR(camLon, lon, 2e-5) << all;
  EXPECT_NEAR(camHeight, height, 2) << all;
  EXPECT_NEAR(std::remainder(camHeading - heading, 360.0), 0, 0.5) << all;
  EXPECT_NEAR(camPitch, pitch, 0.5) << all;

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

// The Regions panel shows the built region, marked as the current one, and
// its places: the region's own view first, then its highest point.
TEST_F(BuiltRegionProgramTest, TheRegionsPanelListsTheBuiltRegion) {
  const std::string configurationFile = buildRegion();
  ASSERT_FALSE(HasFailure());
  // No system language: the interface speaks English.
  m_env.setVariable("LC_ALL", std::string("C.UTF-8"));
  const bool passed =
      runScript({programrun::kWaitRefined,
                 {"wait", "terrainViewer.dynamicRegions.currentRegion.internalName", "==", "my-region", "60000"},
                 {"click", "toolButton_regions"},
                 {"wait", "toolPanel.visible", "==", "true"},
                 {"wait", "regionButton_my-region.highlighted", "==", "true"},
                 {"log", "regionButton_my-region.highlighted"},
                 {"texts", "regionPanel"}},
                {"--offline", "--configuration-file", configurationFile});
  EXPECT_EQ(m_exit, 0) << log();
  const std::string all = log();
  ASSERT_TRUE(passed) << all;
  EXPECT_NE(all.find("ui test: regionButton_my-region.highlighted = true"), std::string::npos) << all;
  // The region's button (its name and kind) and its two places.
  EXPECT_NE(all.find("text: my-region (Mountain)"), std::string::npos) << all;
  EXPECT_NE(all.find("text: my-region\n"), std::string::npos) << all;
  EXPECT_NE(all.find("text: Highest point"), std::string::npos) << all;
}
