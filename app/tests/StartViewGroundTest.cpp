// A view stored over one elevation model, opened over another of the same
// area: the second model's ground may rise above the stored camera, which
// would then look at the underside of the terrain.

#include "app/ViewerLinks.h"
#include "app/common/StartPositionFile.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "tests/support/NullNavigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// An elevation model as the terrain draws it: samples on a grid of degrees,
// flat triangles between them.
class StartViewModelTerrain : public GeoProcessingAPI {
public:
  StartViewModelTerrain(double west, double north, double step, int columns, int rows, std::vector<float> heights)
      : m_west(west), m_north(north), m_step(step), m_columns(columns), m_rows(rows),
        m_heights(std::move(heights)) {}

  std::shared_ptr<ResidentLineString3<float>> sampleLineString(const LineString3<float>&, float, int) const override {
    return nullptr;
  }
  std::vector<Vector3<float>> sampleCartesianLineString(const std::vector<Vector3<float>>& points, float,
                                                        int) const override {
    return points;
  }
  std::shared_ptr<ResidentLineString3<float>> projectOntoHeightfield(const LineString3<float>&, float) const override {
    return nullptr;
  }
  bool getHeightFieldSample(const GeodCoordT<float>& c, float& height) const override {
    return getDrawnTerrainSample(c, height);
  }
  bool getDrawnTerrainSample(const GeodCoordT<float>& c, float& height) const override {
    const double x = (double(c.lon) - m_west) / m_step, y = (m_north - double(c.lat)) / m_step;
    if (!(x >= 0 && y >= 0 && x <= m_columns - 1 && y <= m_rows - 1))
      return false;
    const int x0 = std::min(int(x), m_columns - 2), y0 = std::min(int(y), m_rows - 2);
    const double fx = x - x0, fy = y - y0;
    const auto at = [this](int col, int row) { return double(m_heights[std::size_t(row * m_columns + col)]); };
    const double h00 = at(x0, y0), h10 = at(x0 + 1, y0), h01 = at(x0, y0 + 1), h11 = at(x0 + 1, y0 + 1);
    height = float(fx >= fy ? h00 + fx * (h10 - h00) + fy * (h11 - h10) : h00 + fy * (h01 - h00) + fx * (h11 - h01));
    return true;
  }

private:
  double m_west, m_north, m_step;
  int m_columns, m_rows;
  std::vector<float> m_heights;
};

class StartViewNavigation : public testsupport::NullNavigation {
public:
  void setCamera(const GeodCoordT<float>&, float height, float, float) override { heights.push_back(height); }
  std::vector<float> heights;
};

// A ridge along 47.25 degrees north between 11.0 and 11.5 east, 3000 m
// high, above a floor of 1000 m.
float startViewRidge(double lat) { return float(1000.0 + 2000.0 * std::max(0.0, 1.0 - std::abs(lat - 47.25) / 0.1875)); }

StartViewModelTerrain startViewModel(double west, double north, double step, int columns, int rows) {
  std::vector<float> heights;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      heights.push_back(startViewRidge(north - r * step));
  return StartViewModelTerrain(west, north, step, columns, rows, heights);
}

} // namespace

// A view stored a little above one model's ground is used over that model
// but not over a finer or shifted model of the same area whose ground
// rises above it there; a view above both grounds is used over both.
TEST(StartPosition, AStoredViewUnderTheOpenedDatasetsGroundIsNotUsed) {
  // A sample a quarter degree, the crest between two rows and shaved off;
  // a sample every 1/16 degree, the crest on a row; the coarse model
  // shifted half a sample, its crest on a row too.
  const StartViewModelTerrain coarse = startViewModel(11.0, 47.375, 0.25, 3, 3);
  const StartViewModelTerrain fine = startViewModel(11.0, 47.5, 0.0625, 9, 9);
  const StartViewModelTerrain shifted = startViewModel(11.0, 47.5, 0.25, 3, 3);
  float coarseGround = 0.0f, fineGround = 0.0f, shiftedGround = 0.0f;
  const GeodCoordT<float> crest(47.25f, 11.25f);
  ASSERT_TRUE(coarse.getDrawnTerrainSample(crest, coarseGround));
  ASSERT_TRUE(fine.getDrawnTerrainSample(crest, fineGround));
  ASSERT_TRUE(shifted.getDrawnTerrainSample(crest, shiftedGround));
  // The fixture shows the fault: the grounds of one place part by far
  // more than a view's usual height above them.
  ASSERT_GT(fineGround - coarseGround, 500.0f);
  ASSERT_GT(shiftedGround - coarseGround, 500.0f);

  const auto above = [](float ground, double metres) { return StartPosition{47.25, 11.25, double(ground) + metres, 0, 70}; };
  const struct {
    const char* what;
    const StartViewModelTerrain& terrain;
    StartPosition stored;
    bool set;
  } cases[] = {
      {"stored over the coarse model, opened over it", coarse, above(coarseGround, 360.0), true},
      {"stored over the coarse model, opened over the fine one", fine, above(coarseGround, 360.0), false},
      {"stored over the fine model, opened over it", fine, above(fineGround, 50.0), true},
      {"stored over the fine model, opened over the coarse one", coarse, above(fineGround, 50.0), true},
      {"stored over the coarse model, opened over the shifted one", shifted, above(coarseGround, 360.0), false},
      {"stored over the shifted model, opened over the coarse one", coarse, above(shiftedGround, 50.0), true},
      {"on the ground exactly", fine, above(fineGround, 0.0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartViewNavigation navigation;
    EXPECT_EQ(ViewerLinks::applyStartPosition(c.stored, navigation, &c.terrain), c.set);
    ASSERT_EQ(navigation.heights.size(), c.set ? 1u : 0u);
    if (c.set) {
      EXPECT_FLOAT_EQ(navigation.heights[0], float(c.stored.height));
    }
  }
}
