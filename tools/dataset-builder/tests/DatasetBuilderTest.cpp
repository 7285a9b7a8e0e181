// The dataset builder on small elevation models and images made by the
// test: what it writes opens as a terrain dataset whose vertices carry the
// model's heights in metres, the texture comes from the image when one is
// given, the configuration names the region; bad input is refused with a
// reason.

#include "DatasetBuilder.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/terrain/dataset/TerrainDataset.h"
#include "engine/image/ImageBuffer.h"
#include "engine/navigation/collision/IsoField.h"
#include "engine/terrain/patch/TerrainPatch.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/regions/MultiDatasetRegion.h"
#include "engine/terrain/texture/TextureMapInstantiator.h"
#include "tests/support/TestEnvironment.h"

#include <gdal.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using datasetbuilder::BuildOptions;
using datasetbuilder::BuildResult;
using datasetbuilder::DatasetBuilder;
using testsupport::TempDir;

constexpr double kWest = 7.4, kNorth = 46.6, kPixel = 0.0005; // degrees
constexpr int kSize = 400;

// Model heights (in feet, say): a tilted plane by pixel.
float modelValue(int px, int py) { return float(1000 + 3 * px + 2 * py); }

// A checkerboard of heights: every cell bends between its samples.
float checkerValue(int px, int py) { return float(2000 + ((px + py) % 2 ? 80 : 0)); }

std::string writeModel(const TempDir& dir, bool withSrs, int bands = 1,
                       const std::string& name = "model.tif", float (*value)(int, int) = modelValue) {
  GDALAllRegister();
  const std::string path = (dir / name).string();
  GDALDriverH tiff = GDALGetDriverByName("GTiff");
  GDALDatasetH model = GDALCreate(tiff, path.c_str(), kSize, kSize, bands,
                                  bands == 1 ? GDT_Float32 : GDT_Byte, nullptr);
  double gt[6] = {kWest, kPixel, 0, kNorth, 0, -kPixel};
  GDALSetGeoTransform(model, gt);
  if (withSrs) {
    OGRSpatialReference srs;
    srs.SetWellKnownGeogCS("WGS84");
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    GDALSetProjection(model, wkt);
    CPLFree(wkt);
  }
  if (bands == 1) {
    std::vector<float> values(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        values[y * kSize + x] = value(x, y);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(model, 1), GF_Write, 0, 0, kSize, kSize,
                           values.data(), kSize, kSize, GDT_Float32, 0, 0),
              CE_None);
  } else {
    const std::uint8_t colour[3] = {10, 200, 30};
    std::vector<std::uint8_t> values(kSize * kSize);
    for (int b = 0; b < bands; ++b) {
      std::fill(values.begin(), values.end(), colour[b % 3]);
      EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(model, b + 1), GF_Write, 0, 0, kSize, kSize,
                             values.data(), kSize, kSize, GDT_Byte, 0, 0),
                CE_None);
    }
  }
  GDALClose(model);
  return path;
}

BuildOptions smallBuild(const TempDir& dir, const std::string& dem) {
  BuildOptions o;
  o.dem = dem;
  o.zScale = 0.5;
  // A pixel centre, so the centre vertex is that pixel.
  o.center = datasetbuilder::LatLon{kNorth - 200.5 * kPixel, kWest + 150.5 * kPixel};
  o.tilesX = 2;
  o.tilesY = 2;
  o.patchSize = 16;
  o.resampling = "near";
  o.textureSize = 16;
  o.textureFormat = "raw";
  o.output = (dir / "out" / "small").string();
  o.quiet = true;
  return o;
}

TEST(DatasetBuilder, WritesADatasetWithTheModelsHeights) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true));
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  EXPECT_EQ(result.levels, 2u);
  EXPECT_EQ(result.cells, 5u);
  EXPECT_EQ(result.utmZone, 32);
  // The dataset's files and nothing else: the scratch files of the heights
  // and the texture are gone.
  std::set<std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(dir / "out"))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"small-iso.fld", "small-regions.ini", "small.bb", "small.ini", "small.wb"}));
  // The model's pixel: 0.0005 degrees, about 38 m east and 55.6 m north.
  EXPECT_NEAR(result.grid.unitScaleX, 38.3, 0.5);
  EXPECT_NEAR(result.grid.unitScaleY, -55.6, 0.5);

  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(options.output));
  const GeoRefFactory* f = dataset.getGeoRefFactory();
  // The centre vertex is sample (16, 16): the corner shared by the four
  // finest cells; cell (1, 1, 1) has it at its origin.
  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(0, 1, 1, 1, 0, &slot, 1.f, false));
  auto* patch = slot.as<TerrainPatch>();
  ASSERT_NE(patch, nullptr);
  const float* corner = patch->mesh()->positions(); // ring starts at corner 0
  EXPECT_EQ(corner[0], 0.f);
  EXPECT_EQ(corner[1], 0.f);
  const double metres = corner[2] * f->patchSize() * f->unitScale().x;
  EXPECT_NEAR(metres, modelValue(150, 200) * 0.5, 0.125);
  dataset.syncChannels();
  dataset.releaseInstance(0, 1, 1, 1, slot);

  // The configuration names the region and its start camera.
  const std::string ini = testsupport::readFile(options.output + ".ini");
  EXPECT_NE(ini.find("[small]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("LOCAL_DATASET = small"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CAMERA_POS = ("), std::string::npos) << ini;
  // The start camera stands south of the centre, above every height, and
  // looks north and down at the centre; inside the boundary ellipsoid.
  double lat = 0, lon = 0, height = 0, heading = -1, pitch = -1;
  const std::size_t at = ini.find("CAMERA_POS = (");
  ASSERT_EQ(std::sscanf(ini.c_str() + at, "CAMERA_POS = (%lf, %lf, %lf)\nCAMERA_HEADING = %lf\nCAMERA_PITCH = %lf",
                        &lat, &lon, &height, &heading, &pitch), 5) << ini;
  EXPECT_LT(lat, options.center->lat);
  EXPECT_NEAR(lon, options.center->lon, 1e-3);
  EXPECT_GE(height, modelValue(166, 216) * 0.5 + 299) << "above the highest sample";
  EXPECT_EQ(heading, 0);
  // Degrees from straight down, as the viewer reads CAMERA_PITCH: neither
  // down at the floor nor out at the horizon.
  EXPECT_GT(pitch, 30);
  EXPECT_LT(pitch, 85);
  EXPECT_NE(ini.find("ELLIPSOID_UTM = 32"), std::string::npos) << ini;
  // None asked for: the build's own, beside the dataset.
  EXPECT_NE(ini.find("DYNAMIC_REGIONS_CONFIG_FILE = " + boost::filesystem::absolute(options.output).string() +
                     "-regions.ini\n"),
            std::string::npos)
      << ini;

  // The collision ground: the same heights, as an engine iso file.
  EXPECT_NE(ini.find("ISO_SURFACE_FILE_0 = small-iso.fld"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ISO_ENCRYPTED_0 = 1"), std::string::npos) << ini;
  IsoField ground(trDatum::defaultDatum());
  ASSERT_TRUE(ground.addSurface((options.output + "-iso.fld").c_str(), 0, true, -1));
  const GeodCoordT<float> centre(float(options.center->lat), float(options.center->lon));
  EXPECT_TRUE(ground.isInMap(centre));
  // Float coordinates place the point within a metre or so: on the plane
  // that is a few tenths of the model's steps.
  EXPECT_NEAR(ground.getHeightAt(centre, 0, ISO_BILINEAR, false), modelValue(150, 200) * 0.5, 1.5);
  EXPECT_EQ(ground.getHeightAt(GeodCoordT<float>(10, 10), 0, ISO_BILINEAR, false), 1000.0f);
}

// Lines on the ground are drawn at the collision ground's heights asked as
// the terrain draws them: between the samples too, those are the heights of
// the finest meshes the builder writes. On a checkerboard every cell bends,
// so the curved (bilinear) surface misses the meshes by metres.
TEST(DatasetBuilder, TheCollisionGroundAsDrawnIsTheFinestMeshesSurface) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true, 1, "model.tif", checkerValue));
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(options.output));
  const GeoRefFactory* f = dataset.getGeoRefFactory();
  IsoField ground(trDatum::defaultDatum());
  ASSERT_TRUE(ground.addSurface((options.output + "-iso.fld").c_str(), 0, true, -1));

  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  ASSERT_TRUE(dataset.getInstance(0, 1, 1, 1, 0, &slot, 1.f, false));
  const TerrainPatch::MeshType* mesh = slot.as<TerrainPatch>()->mesh();
  ASSERT_NE(mesh, nullptr);
  const float* positions = mesh->positions();
  const double metresPerUnit = f->patchSize() * f->unitScale().x;
  int surface = 0, bent = 0;
  for (unsigned t = 0; t + 2 < mesh->indexCount(); t += 3) {
    const float* a = positions + 3 * mesh->indices()[t];
    const float* b = positions + 3 * mesh->indices()[t + 1];
    const float* c = positions + 3 * mesh->indices()[t + 2];
    // The skirt's triangles stand upright.
    if (std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) < 1e-9f)
      continue;
    ++surface;
    // Each triangle's centre: inside one cell, off its diagonal. The patch
    // format puts inner vertices a quarter of a code step (1/32 sample)
    // off their samples; on their samples they show which way each cell
    // is split.
    const auto onSample = [&](float coordinate) {
      return std::round(coordinate * float(f->patchSize())) / float(f->patchSize());
    };
    const float u = onSample(a[0]) / 3 + onSample(b[0]) / 3 + onSample(c[0]) / 3;
    const float v = -(onSample(a[1]) / 3 + onSample(b[1]) / 3 + onSample(c[1]) / 3);
    const double metres = (a[2] + b[2] + c[2]) / 3 * metresPerUnit;
    const GeodCoordT<double> g = f->getGeodeticCoordinate(1, 1, 1, u, v);
    const GeodCoordT<float> at(float(g.lat), float(g.lon));
    // Float coordinates place the point within half a metre or so, on
    // slopes of about one in one here.
    EXPECT_NEAR(ground.getHeightAt(at, 0, ISO_TRIANGULATED, false), metres, 1.0) << u << ", " << v;
    bent += std::fabs(ground.getHeightAt(at, 0, ISO_BILINEAR, false) - metres) > 5.0 ? 1 : 0;
  }
  EXPECT_GE(surface, 2 * 16 * 15); // the cell at the edge may be a row short
  EXPECT_EQ(bent, surface) << "bilinear heights meet the meshes: the test shows nothing";
  dataset.syncChannels();
  dataset.releaseInstance(0, 1, 1, 1, slot);
}

TEST(DatasetBuilder, TakesTheTextureFromAnImage) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true));
  options.image = writeModel(dir, true, 4, "image.tif"); // RGBA: alpha is left out
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(options.output));
  InstanceSlot slot;
  dataset.beginNextRequestFrame();
  const unsigned texture = unsigned(dataset.getChannelIndex("texturemap"));
  ASSERT_TRUE(dataset.getInstance(texture, 0, 0, 1, 0, &slot, 1.f, false));
  auto* map = dynamic_cast<TextureMapInstantiator*>(slot.as<TextureMap>());
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->image(), nullptr);
  const unsigned char* texel = map->image()->pixels() + 3 * (8 * 16 + 8);
  EXPECT_EQ(texel[0], 10);
  EXPECT_EQ(texel[1], 200);
  EXPECT_EQ(texel[2], 30);
  dataset.syncChannels();
  dataset.releaseInstance(texture, 0, 0, 1, slot);
}

TEST(DatasetBuilder, OtherFormatsOpenToo) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true));
  options.textureFormat = "dxt1";
  options.bbFormat = "sparse";
  options.container = "multi-indexed";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  TerrainDataset dataset;
  ASSERT_TRUE(dataset.open(options.output));
  EXPECT_TRUE(dataset.hasChannel("texturemap"));
}

// Without a regions file given the build writes its own: the one region
// over the dataset, as the region services read it, named by where it lies
// and made the region the viewer starts in; the viewer's first place stands
// at the region's start camera, where the terrain snapshot stands too.
TEST(DatasetBuilder, WritesTheRegionListTheViewerStartsIn) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true));
  // Written elsewhere first, as the tool stages it.
  const std::string landed = options.output;
  options.finalOutput = landed;
  options.output = (dir / "staged" / "small").string();
  boost::filesystem::create_directories(dir / "staged");
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  INIFile configuration;
  ASSERT_TRUE(configuration.loadINI(options.output + ".ini", false, ""));
  const std::string regionsFile = configuration.getString("DYNAMIC_REGIONS_CONFIG_FILE");
  EXPECT_EQ(regionsFile, boost::filesystem::absolute(landed + "-regions.ini").string());
  EXPECT_EQ(configuration.getString("DEFAULT_REGION"), "small");
  INIFile regions;
  ASSERT_TRUE(regions.loadINI(options.output + "-regions.ini", false, ""));
  ASSERT_EQ(MultiDatasetRegion::regionSections(regions), std::vector<std::string>{"small"});
  const MultiDatasetRegion region("small", regions);
  EXPECT_EQ(region.getName(), "small");
  EXPECT_EQ(region.getLocalDatasets(), std::vector<std::string>{"small"});
  EXPECT_EQ(region.getDisplayName(), "small");
  EXPECT_EQ(region.getCategory(), "trekking");
  EXPECT_EQ(region.getEllipsoidUtmZone(), 32);
  // The marker at the region's centre, the camera south of it looking north
  // and down, inside the ellipsoid.
  EXPECT_NEAR(region.getMapMarkerPosition().x, options.center->lat, 1e-9);
  EXPECT_NEAR(region.getMapMarkerPosition().y, options.center->lon, 1e-9);
  const Vector3<double>& camera = region.getCameraPosition();
  EXPECT_LT(camera.x, options.center->lat);
  EXPECT_NEAR(camera.y, options.center->lon, 0.01);
  EXPECT_GT(region.getCameraPitch(), 0.5);
  EXPECT_LT(region.getCameraPitch(), 1.5);
  EXPECT_GT(region.getEllipsoidLengths().x, 0);
  for (const char* language : {"de", "en", "it"}) {
    MultiDatasetRegion translated = region;
    EXPECT_TRUE(translated.switchToLanguage(language) || translated.getTitle() == "small") << language;
    EXPECT_EQ(translated.getDisplayName(), "small") << language;
  }
  // The first place: the point the start view looks at, the region's
  // middle, with the camera's distance along the line of sight. Backed off
  // by that distance against its own heading and pitch (on the viewer's
  // sphere), as the start's jump does, it stands on the start camera.
  double lat = 0, lon = 0, height = 0, roll = -1, pitch = -1, heading = -1;
  ASSERT_EQ(std::sscanf(configuration.getString("FLASH_BUTTONS/FLYTO_POSITION_0").c_str(), "(%lf, %lf, %lf)", &lat,
                        &lon, &height),
            3);
  EXPECT_NEAR(lat, options.center->lat, 0.002);
  EXPECT_NEAR(lon, options.center->lon, 0.002);
  ASSERT_EQ(std::sscanf(configuration.getString("FLASH_BUTTONS/FLYTO_ROTATION_0").c_str(), "(%lf, %lf, %lf)", &roll,
                        &pitch, &heading),
            3);
  const double distance = std::atof(configuration.getString("FLASH_BUTTONS/FLYTO_DISTANCE_0").c_str());
  EXPECT_GT(distance, 100);
  {
    constexpr double kDegree = 3.14159265358979323846 / 180, kRadius = 6378137.0;
    const double phi = lat * kDegree, lambda = lon * kDegree, r = kRadius + height;
    const double up[3] = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
    const double north[3] = {-std::sin(phi) * std::cos(lambda), -std::sin(phi) * std::sin(lambda), std::cos(phi)};
    const double east[3] = {-std::sin(lambda), std::cos(lambda), 0};
    const double below = (90 - pitch) * kDegree;
    double at[3];
    for (int i = 0; i < 3; ++i)
      at[i] = r * up[i] - distance * (std::cos(below) * (std::cos(heading * kDegree) * north[i] +
                                                         std::sin(heading * kDegree) * east[i]) -
                                      std::sin(below) * up[i]);
    const double length = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
    EXPECT_NEAR(std::asin(at[2] / length) / kDegree, camera.x, 1e-5);
    EXPECT_NEAR(std::atan2(at[1], at[0]) / kDegree, camera.y, 1e-5);
    EXPECT_NEAR(length - kRadius, camera.z, 0.5);
  }
  EXPECT_EQ(configuration.getString("FLASH_BUTTONS/NAME_EN_0"), "small");
  EXPECT_EQ(configuration.getString("FLASH_BUTTONS/NAME_EN_1"), "Highest point");
  EXPECT_EQ(configuration.getString("FLASH_BUTTONS/FLYTO_DISTANCE_1"), "3000");

  // A name that is no INI group is made one; the texts keep it.
  options.name = "Alps [east]/2";
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  INIFile odd;
  ASSERT_TRUE(odd.loadINI(options.output + "-regions.ini", false, ""));
  ASSERT_EQ(MultiDatasetRegion::regionSections(odd), std::vector<std::string>{"Alps__east__2"});
  EXPECT_EQ(MultiDatasetRegion("Alps__east__2", odd).getDisplayName(), "Alps [east]/2");
}

// The region's place "Highest point" looks down at the highest sample of the
// model from its distance back, wherever on the model that is; not at the
// model's centre at that height.
namespace {
int s_peakX = 0, s_peakY = 0;
float peakValue(int px, int py) { return px == s_peakX && py == s_peakY ? 3000.f : float(1000 + (px + py) % 7); }
} // namespace

TEST(DatasetBuilder, TheHighestPointLooksAtTheHighestSample) {
  struct Case {
    const char* what;
    int px, py; // the model's highest pixel; the grid holds pixels 134..166 and 184..216
  };
  const Case cases[] = {
      {"north-west of the centre", 140, 190},
      {"south-east, near the edge", 164, 214},
      {"at the centre", 150, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    s_peakX = c.px;
    s_peakY = c.py;
    BuildOptions options = smallBuild(dir, writeModel(dir, true, 1, "peak.tif", peakValue));
    BuildResult result;
    std::string error;
    ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
    INIFile configuration;
    ASSERT_TRUE(configuration.loadINI(options.output + ".ini", false, ""));
    ASSERT_EQ(configuration.getString("FLASH_BUTTONS/NAME_EN_1"), "Highest point");
    double lat = 0, lon = 0, height = 0;
    ASSERT_EQ(std::sscanf(configuration.getString("FLASH_BUTTONS/FLYTO_POSITION_1").c_str(), "(%lf, %lf, %lf)",
                          &lat, &lon, &height),
              3);
    // The pixel's centre, within the one grid sample that took its height.
    EXPECT_NEAR(lat, kNorth - (c.py + 0.5) * kPixel, 0.75 * kPixel);
    EXPECT_NEAR(lon, kWest + (c.px + 0.5) * kPixel, 0.75 * kPixel);
    EXPECT_NEAR(height, 3000 * 0.5, 1e-3);
    // Looked at from its distance back, downwards.
    EXPECT_EQ(configuration.getString("FLASH_BUTTONS/FLYTO_DISTANCE_1"), "3000");
    double roll = -1, pitch = -1, heading = -1;
    ASSERT_EQ(std::sscanf(configuration.getString("FLASH_BUTTONS/FLYTO_ROTATION_1").c_str(), "(%lf, %lf, %lf)",
                          &roll, &pitch, &heading),
              3);
    EXPECT_GT(pitch, 0);
    EXPECT_LT(pitch, 90);
  }
}

TEST(DatasetBuilder, ConfigurationNamesTheRegionsFileWhenGiven) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true));
  options.regionsFile = "small-regions.ini";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  const std::string ini = testsupport::readFile(options.output + ".ini");
  EXPECT_NE(ini.find("\nDYNAMIC_REGIONS_CONFIG_FILE = small-regions.ini\n"), std::string::npos) << ini;
  EXPECT_LT(ini.find("DYNAMIC_REGIONS_CONFIG_FILE"), ini.find("[small]")) << "a file-level key";
}

// With the program's pictures at hand, the sky is the program's: the six
// faces of the sky box, which the viewer finds in IMAGE_DIR; without them
// there is no sky to name.
TEST(DatasetBuilder, ConfigurationNamesTheProgramsSkyWithItsPictures) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, true));
  options.imageDir = (dir / "images").string();
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  const std::string ini = testsupport::readFile(options.output + ".ini");
  EXPECT_NE(ini.find("\nIMAGE_DIR = " + options.imageDir + "\n"), std::string::npos) << ini;
  const char* const faces[] = {"dn", "up", "ft", "bk", "lf", "rt"};
  for (int face = 0; face < 6; ++face) {
    const std::string line =
        "\nSKYBOX_IMAGE_" + std::to_string(face) + " = skybox_summer_" + faces[face] + ".png\n";
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
    EXPECT_LT(ini.find(line), ini.find("[small]")) << "a file-level key";
  }

  options.imageDir.clear();
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  EXPECT_EQ(testsupport::readFile(options.output + ".ini").find("SKYBOX_IMAGE"), std::string::npos);
}

TEST(DatasetBuilder, RefusesBadInput) {
  TempDir dir;
  const std::string model = writeModel(dir, true);
  struct Case {
    const char* what;
    std::function<void(BuildOptions&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"missing model", [&](BuildOptions& o) { o.dem = (dir / "none.tif").string(); },
       "cannot open the elevation model"},
      {"model without spatial reference",
       [&](BuildOptions& o) { o.dem = writeModel(dir, false, 1, "plain.tif"); },
       "--source-srs"},
      {"unknown spatial reference", [](BuildOptions& o) { o.sourceSrs = "EPSG:nonsense"; },
       "unknown spatial reference"},
      {"missing image", [&](BuildOptions& o) { o.image = (dir / "none.png").string(); },
       "cannot open the image"},
      {"centre far away",
       [](BuildOptions& o) {
         o.center = datasetbuilder::LatLon{10, 10};
         o.tilesX = o.tilesY = 0;
       },
       "outside"},
      {"region past the model",
       [](BuildOptions& o) { o.tilesX = o.tilesY = 20; },
       "reaches past the elevation model"},
      {"no output", [](BuildOptions& o) { o.output.clear(); }, "output"},
      {"patch size", [](BuildOptions& o) { o.patchSize = 48; }, "powers of two"},
      {"too large",
       [](BuildOptions& o) {
         o.tilesX = o.tilesY = 4000;
         o.patchSize = 64;
       },
       "too large"},
      {"texture too large",
       [](BuildOptions& o) {
         o.tilesX = o.tilesY = 6;
         o.textureSize = 4096;
       },
       "choose --texture-size 2048 or less, or --no-texture"},
  };
  for (const Case& c : cases) {
    BuildOptions options = smallBuild(dir, model);
    c.change(options);
    BuildResult result;
    std::string error;
    EXPECT_FALSE(DatasetBuilder(options).run(result, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(DatasetBuilder, GivenSpatialReferenceServesAModelWithoutOne) {
  TempDir dir;
  BuildOptions options = smallBuild(dir, writeModel(dir, false));
  options.sourceSrs = "EPSG:4326";
  BuildResult result;
  std::string error;
  ASSERT_TRUE(DatasetBuilder(options).run(result, error)) << error;
  TerrainDataset dataset;
  EXPECT_TRUE(dataset.open(options.output));
}

} // namespace

// Models a dozen samples across and hundreds long, either way round: the
// builder's result is the same every time, not a success now and then.
TEST(DatasetBuilder, BuildsANarrowModelTheSameEveryTime) {
  TempDir dir;
  GDALAllRegister();
  for (const auto& size : {std::make_pair(12, 344), std::make_pair(344, 12)}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    const std::string path = (dir / "narrow.tif").string();
    GDALDatasetH model = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size.first, size.second,
                                    1, GDT_Float32, nullptr);
    double gt[6] = {kWest, kPixel, 0, kNorth, 0, -kPixel};
    GDALSetGeoTransform(model, gt);
    OGRSpatialReference srs;
    srs.SetWellKnownGeogCS("WGS84");
    GDALSetSpatialRef(model, OGRSpatialReference::ToHandle(&srs));
    std::vector<float> values(std::size_t(size.first) * size.second);
    for (int y = 0; y < size.second; ++y)
      for (int x = 0; x < size.first; ++x)
        values[std::size_t(y) * size.first + x] = 2000 + 40 * std::sin(x * 0.7) * std::cos(y * 0.05);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(model, 1), GF_Write, 0, 0, size.first, size.second,
                           values.data(), size.first, size.second, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(model);
    std::string first;
    for (int run = 0; run < 8; ++run) {
      BuildOptions o;
      o.dem = path;
      o.textures = false;
      o.quiet = true;
      o.output = (dir / ("n" + std::to_string(run))).string();
      BuildResult result;
      std::string error;
      ASSERT_TRUE(DatasetBuilder(o).run(result, error)) << "run " << run << ": " << error;
      const std::string written = testsupport::readFile(o.output + ".wb");
      if (run == 0)
        first = written;
      EXPECT_TRUE(written == first) << "run " << run << " wrote another dataset";
    }
  }
}
