// The dataset builder's GDAL side on awkward inputs made by the test: a
// paletted image with only a world file, a DEM smaller than a patch, no-data
// holes, images beside the region, longitudes from 0 to 360 and a wide crop
// far north. Heights and texels come from the inputs or the build is refused
// with a reason; nothing is made up.

#include "DatasetBuilder.h"
#include "GdalInput.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

using datasetbuilder::BuildOptions;
using datasetbuilder::BuildResult;
using datasetbuilder::DatasetBuilder;
using datasetbuilder::GdalInput;
using datasetbuilder::GridPlan;
using datasetbuilder::LatLon;
using testsupport::TempDir;

// A raster to write: pixel (0, 0) at its north-west corner, one value per
// band and pixel.
struct RasterSpec {
  std::string srs = "EPSG:4326";
  int columns = 80, rows = 80;
  double west = 7.4, north = 46.6;
  double pixelX = 0.0005, pixelY = 0.0005;
  int bands = 1;
  GDALDataType type = GDT_Float32;
  // A tilted plane by default, in feet say.
  std::function<double(int band, int x, int y)> value = [](int, int x, int y) {
    return 1000 + 3 * x + 2 * y;
  };
  std::optional<double> noData;
  std::vector<GDALColorEntry> palette; // a colour table on band 1
  const char* driver = "GTiff";
  bool keepSrs = true; // false: only what the format holds natively (PNG: a world file)
};

std::string writeRaster(const TempDir& dir, const std::string& name, const RasterSpec& spec) {
  GDALAllRegister();
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", spec.columns, spec.rows,
                                   spec.bands, spec.type, nullptr);
  double gt[6] = {spec.west, spec.pixelX, 0, spec.north, 0, -spec.pixelY};
  GDALSetGeoTransform(memory, gt);
  OGRSpatialReference srs;
  EXPECT_EQ(srs.SetFromUserInput(spec.srs.c_str()), OGRERR_NONE);
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  GDALSetProjection(memory, wkt);
  CPLFree(wkt);
  std::vector<double> values(std::size_t(spec.columns) * spec.rows);
  for (int b = 0; b < spec.bands; ++b) {
    for (int y = 0; y < spec.rows; ++y)
      for (int x = 0; x < spec.columns; ++x)
        values[std::size_t(y) * spec.columns + x] = spec.value(b, x, y);
    GDALRasterBandH band = GDALGetRasterBand(memory, b + 1);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, spec.columns, spec.rows, values.data(),
                           spec.columns, spec.rows, GDT_Float64, 0, 0),
              CE_None);
    if (spec.noData)
      GDALSetRasterNoDataValue(band, *spec.noData);
  }
  if (!spec.palette.empty()) {
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    for (std::size_t i = 0; i < spec.palette.size(); ++i)
      GDALSetColorEntry(table, int(i), &spec.palette[i]);
    GDALSetRasterColorTable(GDALGetRasterBand(memory, 1), table);
    GDALDestroyColorTable(table);
  }
  const std::string path = (dir / name).string();
  const char* options[] = {"WORLDFILE=YES", nullptr};
  GDALDatasetH file = GDALCreateCopy(GDALGetDriverByName(spec.driver), path.c_str(), memory, FALSE,
                                     std::string(spec.driver) == "PNG" ? const_cast<char**>(options)
                                                                       : nullptr,
                                     nullptr, nullptr);
  EXPECT_NE(file, nullptr) << CPLGetLastErrorMsg();
  GDALClose(file);
  GDALClose(memory);
  if (!spec.keepSrs)
    boost::filesystem::remove(path + ".aux.xml");
  return path;
}

BuildOptions buildOf(const TempDir& dir, const std::string& dem) {
  BuildOptions o;
  o.dem = dem;
  o.zScale = 0.5;
  o.resampling = "near";
  o.textureSize = 16;
  o.textureFormat = "raw";
  o.output = (dir / "out" / "region").string();
  o.quiet = true;
  return o;
}

// Whether the plan's grid holds every corner and edge point of a model
// given in `srs` (pixel (0, 0) at west, north).
::testing::AssertionResult holdsModel(const GridPlan& plan, const std::string& srs, double west, double north,
                                      double width, double height) {
  OGRSpatialReference source, target;
  source.SetFromUserInput(srs.c_str());
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.importFromWkt(plan.targetWkt.c_str());
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> project(OGRCreateCoordinateTransformation(&source, &target));
  if (!project)
    return ::testing::AssertionFailure() << "no transformation";
  const auto& g = plan.grid;
  const double east = g.originX + g.unitScaleX * g.samplesX(), south = g.originY + g.unitScaleY * g.samplesY();
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 16; ++j) {
      if (i % 16 && j % 16)
        continue; // the outline only
      double x = west + width * i / 16, y = north - height * j / 16;
      if (!project->Transform(1, &x, &y))
        return ::testing::AssertionFailure() << "cannot project";
      if (x < g.originX - 1e-6 || x > east + 1e-6 || y > g.originY + 1e-6 || y < south - 1e-6)
        return ::testing::AssertionFailure() << "model point " << i << "," << j << " at " << x << ", " << y
                                             << " lies off the grid " << g.originX << ".." << east << ", "
                                             << south << ".." << g.originY;
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult planned(GdalInput& input, GridPlan& plan) {
  std::string error;
  if (!input.open(error) || !input.plan(plan, error))
    return ::testing::AssertionFailure() << error;
  return ::testing::AssertionSuccess();
}

// The largest height difference between neighbouring samples: small on a
// plane, large at a pit or wall of made-up heights.
double largestStep(const HeightField& h) {
  double step = 0;
  for (unsigned r = 0; r < h.rows; ++r)
    for (unsigned c = 0; c < h.columns; ++c) {
      if (c + 1 < h.columns)
        step = std::max(step, double(std::fabs(h.at(c + 1, r) - h.at(c, r))));
      if (r + 1 < h.rows)
        step = std::max(step, double(std::fabs(h.at(c, r + 1) - h.at(c, r))));
    }
  return step;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

TEST(GdalInput, PalettedImageGivesItsColoursNotItsIndices) {
  TempDir dir;
  BuildOptions options = buildOf(dir, writeRaster(dir, "dem.tif", RasterSpec{}));
  // A relief image as such maps come: a PNG with a colour table and a world
  // file, west half index 0, east half index 1.
  RasterSpec image;
  image.type = GDT_Byte;
  image.value = [](int, int x, int) { return x < 40 ? 0 : 1; };
  image.palette = {{10, 200, 30, 255}, {200, 40, 90, 255}};
  image.driver = "PNG";
  image.keepSrs = false;
  options.image = writeRaster(dir, "relief.png", image);
  ASSERT_TRUE(boost::filesystem::exists(dir / "relief.wld"));
  options.sourceSrs = "EPSG:4326"; // the image's, too
  options.tilesX = options.tilesY = 2;
  options.patchSize = 16;

  GdalInput input(options);
  GridPlan plan;
  ASSERT_TRUE(planned(input, plan));
  TextureRaster texture;
  std::string error;
  ASSERT_TRUE(input.renderTexture(plan, options.textureSize, texture, error)) << error;
  ASSERT_EQ(texture.width, 32u);
  auto texel = [&](unsigned x, unsigned y) { return &texture.rgb[(y * texture.width + x) * 3]; };
  const std::uint8_t* west = texel(4, 16);
  const std::uint8_t* east = texel(27, 16);
  EXPECT_EQ(west[0], 10);
  EXPECT_EQ(west[1], 200);
  EXPECT_EQ(west[2], 30);
  EXPECT_EQ(east[0], 200);
  EXPECT_EQ(east[1], 40);
  EXPECT_EQ(east[2], 90);
  EXPECT_EQ(input.imageCoverage(), 1.0);
}

TEST(GdalInput, DefaultRegionOfASmallModelFitsItsPatchSize) {
  TempDir dir;
  // 20 x 20 samples of 50 m in UTM: less than a patch of 64.
  RasterSpec small;
  small.srs = "EPSG:32632";
  small.columns = small.rows = 20;
  small.west = 500000;
  small.north = 5200000;
  small.pixelX = small.pixelY = 50;
  const BuildOptions base = buildOf(dir, writeRaster(dir, "small.tif", small));

  {
    // Every sample of the model: two patches of 16 each way, the samples
    // past its edges padding.
    GdalInput input(base);
    GridPlan plan;
    ASSERT_TRUE(planned(input, plan));
    EXPECT_EQ(plan.grid.patchSize, 16u);
    EXPECT_EQ(plan.grid.tilesX, 2u);
    EXPECT_EQ(plan.grid.tilesY, 2u);
    EXPECT_TRUE(plan.padded);
    EXPECT_TRUE(holdsModel(plan, small.srs, small.west, small.north, 1000, 1000));
    EXPECT_TRUE(contains(plan.notes, "Patch size 16: the elevation model spans only 20 x 20 samples"))
        << plan.notes.size();
    EXPECT_TRUE(contains(plan.notes, "The region holds the whole elevation model (20 x 20 samples) in whole "
                                     "patches of 16 (32 x 32)"));
    HeightField heights;
    std::string error;
    ASSERT_TRUE(input.warpHeights(plan, heights, error)) << error;
    EXPECT_GT(input.filledSamples(), 0u);
    EXPECT_LE(largestStep(heights), 4.0);
  }
  {
    // A patch size asked for is kept: the build is refused instead.
    BuildOptions options = base;
    options.patchSize = 64;
    GdalInput input(options);
    GridPlan plan;
    std::string error;
    ASSERT_TRUE(input.open(error)) << error;
    EXPECT_FALSE(input.plan(plan, error));
    EXPECT_NE(error.find("fewer than a patch of 64; choose --patch-size 16 or less"),
              std::string::npos)
        << error;
  }
  {
    // Not even two samples.
    RasterSpec tiny = small;
    tiny.columns = tiny.rows = 1;
    GdalInput input(buildOf(dir, writeRaster(dir, "tiny.tif", tiny)));
    GridPlan plan;
    std::string error;
    ASSERT_TRUE(input.open(error)) << error;
    EXPECT_FALSE(input.plan(plan, error));
    EXPECT_NE(error.find("too few for a region"), std::string::npos) << error;
  }
}

TEST(GdalInput, DefaultRegionOfANarrowModelRunsItsWholeLength) {
  TempDir dir;
  // 12 x 344 samples of 50 m and the other way round: narrower than a
  // patch, but long. The region keeps the model's length, not a square of
  // its width, and all of it.
  for (const bool tall : {true, false}) {
    SCOPED_TRACE(tall ? "tall" : "wide");
    RasterSpec narrow;
    narrow.srs = "EPSG:32632";
    narrow.columns = tall ? 12 : 344;
    narrow.rows = tall ? 344 : 12;
    narrow.west = 500000;
    narrow.north = 5200000;
    narrow.pixelX = narrow.pixelY = 50;
    GdalInput input(buildOf(dir, writeRaster(dir, tall ? "tall.tif" : "wide.tif", narrow)));
    GridPlan plan;
    ASSERT_TRUE(planned(input, plan));
    EXPECT_EQ(plan.grid.patchSize, 8u);
    EXPECT_EQ(tall ? plan.grid.tilesX : plan.grid.tilesY, 2u);
    // 43 patches of 8: all 344 samples.
    EXPECT_EQ(tall ? plan.grid.tilesY : plan.grid.tilesX, 43u);
    EXPECT_TRUE(holdsModel(plan, narrow.srs, narrow.west, narrow.north, 50.0 * narrow.columns,
                           50.0 * narrow.rows));
    EXPECT_TRUE(contains(plan.notes, tall ? "Patch size 8: the elevation model spans only 12 x 344 samples"
                                          : "Patch size 8: the elevation model spans only 344 x 12 samples"))
        << (plan.notes.empty() ? "" : plan.notes[0]);
    HeightField heights;
    std::string error;
    ASSERT_TRUE(input.warpHeights(plan, heights, error)) << error;
    // The padding joins the model without a wall.
    EXPECT_LE(largestStep(heights), 4.0);
  }
}

// A geographic model far from the zone's meridian bows in UTM: a rectangle
// inside it lost a fifth of an Alps model or more. The default region holds
// every sample.
TEST(GdalInput, DefaultRegionHoldsAGeographicModelWhole) {
  TempDir dir;
  // 5 to 13 E, 44 to 49 N in 0.05 degrees: the Alps of the report, coarse.
  RasterSpec alps;
  alps.columns = 160;
  alps.rows = 100;
  alps.west = 5;
  alps.north = 49;
  alps.pixelX = alps.pixelY = 0.05;
  GdalInput input(buildOf(dir, writeRaster(dir, "alps.tif", alps)));
  GridPlan plan;
  ASSERT_TRUE(planned(input, plan));
  EXPECT_TRUE(holdsModel(plan, alps.srs, alps.west, alps.north, 8, 5));
  EXPECT_TRUE(plan.padded);
  HeightField heights;
  std::string error;
  ASSERT_TRUE(input.warpHeights(plan, heights, error)) << error;
  EXPECT_GT(input.filledSamples(), 0u);
}

TEST(GdalInput, HolesAreFilledFromTheirNeighbourhood) {
  struct Case {
    const char* what;
    int size, holeFrom, holeTo; // pixels, the hole square in the middle
    unsigned patchSize;         // two by two patches around the centre
    std::size_t fewest, most;   // samples filled
  };
  const Case cases[] = {
      {"small hole", 80, 37, 43, 16, 20, 50},
      // Wider than GDAL's fill reaches at full size.
      {"wide hole", 160, 40, 120, 64, 5000, 8000},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RasterSpec holed;
    holed.columns = holed.rows = c.size;
    holed.noData = -9999;
    holed.value = [&c](int, int x, int y) {
      const bool hole = x >= c.holeFrom && x < c.holeTo && y >= c.holeFrom && y < c.holeTo;
      return hole ? -9999.0 : 1000.0 + 3 * x + 2 * y;
    };
    BuildOptions options = buildOf(dir, writeRaster(dir, "holed.tif", holed));
    options.tilesX = options.tilesY = 2;
    options.patchSize = c.patchSize;

    GdalInput input(options);
    GridPlan plan;
    ASSERT_TRUE(planned(input, plan)) << c.what;
    HeightField heights;
    std::string error;
    ASSERT_TRUE(input.warpHeights(plan, heights, error)) << c.what << ": " << error;
    EXPECT_GE(input.filledSamples(), c.fewest) << c.what;
    EXPECT_LE(input.filledSamples(), c.most) << c.what;
    // The plane rises 1.5 m a sample eastwards and 1 m southwards; a pit to
    // the region's lowest height would be some 30 m deep or more.
    EXPECT_LE(largestStep(heights), 4.0) << c.what;

    // Neither is the texture black there.
    TextureRaster texture;
    ASSERT_TRUE(input.renderTexture(plan, options.textureSize, texture, error))
        << c.what << ": " << error;
    std::size_t dark = 0;
    for (std::size_t i = 0; i < texture.rgb.size(); i += 3)
      dark += texture.rgb[i] + texture.rgb[i + 1] + texture.rgb[i + 2] < 40;
    EXPECT_EQ(dark, 0u) << c.what;

    // The tool says what it did.
    BuildResult result;
    ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << c.what << ": " << error;
    EXPECT_EQ(result.filledSamples, input.filledSamples()) << c.what;
    EXPECT_TRUE(contains(result.notes, "Filled " + std::to_string(result.filledSamples) +
                                           " height samples in no-data holes"))
        << c.what;
  }
}

TEST(GdalInput, ImageBesideTheRegionIsRefused) {
  TempDir dir;
  const std::string dem = writeRaster(dir, "dem.tif", RasterSpec{});
  struct Case {
    const char* what;
    double west, north;
    bool builds;
  };
  // The region: 32 samples of about 38 x 56 m around the model's centre
  // (7.42 E, 46.58 N), about 0.016 degrees either way.
  const Case cases[] = {
      {"on the region", 7.4, 46.6, true},
      {"west half", 7.4 - 0.02, 46.6, true},
      {"far away", 100, 10, false},
      {"just east", 7.45, 46.6, false},
  };
  for (const Case& c : cases) {
    RasterSpec image;
    image.bands = 3;
    image.type = GDT_Byte;
    image.value = [](int band, int, int) { return 60.0 * (band + 1); };
    image.west = c.west;
    image.north = c.north;
    BuildOptions options = buildOf(dir, dem);
    options.image = writeRaster(dir, "image.tif", image);
    options.tilesX = options.tilesY = 2;
    options.patchSize = 16;
    BuildResult result;
    std::string error;
    EXPECT_EQ(DatasetBuilder(options).run(result, error), c.builds) << c.what << ": " << error;
    if (!c.builds) {
      EXPECT_NE(error.find("does not overlap the region"), std::string::npos)
          << c.what << ": " << error;
      continue;
    }
    if (std::string(c.what) == "west half") {
      EXPECT_GT(result.imageCoverage, 0.2) << c.what;
      EXPECT_LT(result.imageCoverage, 0.8) << c.what;
      EXPECT_TRUE(contains(result.notes, "warning: the image covers only")) << c.what;
    } else {
      EXPECT_EQ(result.imageCoverage, 1.0) << c.what;
      EXPECT_TRUE(result.notes.empty()) << c.what;
    }
  }
}

TEST(GdalInput, LongitudesEastOf180Work) {
  TempDir dir;
  // A crop of a model in longitudes from 0 to 360: 189.98 to 190.04 E.
  RasterSpec pacific;
  pacific.columns = pacific.rows = 60;
  pacific.west = 189.98;
  pacific.north = 20.04;
  pacific.pixelX = pacific.pixelY = 0.001;
  const BuildOptions base = buildOf(dir, writeRaster(dir, "pacific.tif", pacific));

  struct Case {
    const char* what;
    std::optional<LatLon> center;
  };
  // Pixel (30, 29) under the given centres.
  const Case cases[] = {{"the model's centre", std::nullopt},
                        {"east of 180", LatLon{20.0105, 190.0105}},
                        {"west of -180 named", LatLon{20.0105, -169.9895}}};
  std::optional<GridPlan> first;
  for (const Case& c : cases) {
    BuildOptions options = base;
    options.center = c.center;
    options.tilesX = options.tilesY = 2;
    options.patchSize = 16;
    GdalInput input(options);
    GridPlan plan;
    ASSERT_TRUE(planned(input, plan)) << c.what;
    EXPECT_EQ(plan.utmZone, 2) << c.what;
    EXPECT_FALSE(plan.southern) << c.what;
    EXPECT_LT(plan.center.lon, -169.9) << c.what;
    HeightField heights;
    std::string error;
    ASSERT_TRUE(input.warpHeights(plan, heights, error)) << c.what << ": " << error;
    EXPECT_EQ(input.filledSamples(), 0u) << c.what;
    EXPECT_LE(largestStep(heights), 4.0) << c.what;
    if (!c.center)
      continue;
    EXPECT_EQ(heights.at(16, 16), float((1000 + 3 * 30 + 2 * 29) * 0.5)) << c.what;
    if (!first) {
      first = plan;
      continue;
    }
    EXPECT_DOUBLE_EQ(plan.grid.originX, first->grid.originX) << c.what;
    EXPECT_DOUBLE_EQ(plan.grid.originY, first->grid.originY) << c.what;
  }
}

TEST(GdalInput, RegionStaysOnAWideModelFarNorth) {
  TempDir dir;
  // 15 to 27 E, 78 to 80 N around the central meridian of UTM zone 34
  // (21 E): the model's northern edge bows towards the pole away from the
  // meridian by some 6 km, so its corners lie north of its middle.
  RasterSpec arctic;
  arctic.columns = 120;
  arctic.rows = 40;
  arctic.west = 15;
  arctic.north = 80;
  arctic.pixelX = 0.1;
  arctic.pixelY = 0.05;
  BuildOptions options = buildOf(dir, writeRaster(dir, "arctic.tif", arctic));
  // Near the northern edge.
  options.center = LatLon{79.7, 21.0};
  options.spacingX = options.spacingY = 1000;
  options.patchSize = 8;

  // Without a size: the whole model, its bowed edges and corners included.
  GdalInput input(options);
  GridPlan plan;
  ASSERT_TRUE(planned(input, plan));
  EXPECT_TRUE(holdsModel(plan, arctic.srs, arctic.west, arctic.north, 12, 2));
  HeightField heights;
  std::string error;
  ASSERT_TRUE(input.warpHeights(plan, heights, error)) << error;
  EXPECT_LE(largestStep(heights), 6.0);

  // Asked for more than the model holds there: refused, not made up.
  options.tilesX = options.tilesY = 9;
  GdalInput larger(options);
  ASSERT_TRUE(larger.open(error)) << error;
  EXPECT_FALSE(larger.plan(plan, error));
  EXPECT_NE(error.find("reaches past the elevation model"), std::string::npos) << error;
}
