#include "DatasetBuilder.h"

#include "GdalInput.h"
#include "TexelHeights.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/navigation/collision/IsoFile.h"
#include "engine/terrain/dataset/TerrainDatasetWriter.h"

#include <boost/filesystem.hpp>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <mutex>

namespace datasetbuilder {

namespace {

struct StartCamera {
  double lat = 0, lon = 0, height = 0;
  // Degrees; pitch from straight down (90 looks at the horizon), the
  // meaning of CAMERA_PITCH wherever it is read.
  double heading = 0, pitch = 0;
  // Metres along the line of sight to the region's middle, which it looks at.
  double reach = 0;
};

// A point of the grid's UTM zone in geographic degrees; false when the zone
// cannot be read.
bool toLatLon(const GridPlan& plan, double x, double y, double& lat, double& lon) {
  OGRSpatialReference utm, geographic;
  if (utm.importFromWkt(plan.targetWkt.c_str()) != OGRERR_NONE)
    return false;
  geographic.SetWellKnownGeogCS("WGS84");
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toGeographic(OGRCreateCoordinateTransformation(&utm, &geographic));
  if (!toGeographic || !toGeographic->Transform(1, &x, &y))
    return false;
  lat = y;
  lon = x;
  return true;
}

// Where the viewer first stands: over the southern part of the region,
// above its highest point, looking north at its centre. It stays well
// inside the boundary ellipsoid, so the viewer does not move it.
bool startCamera(const GridPlan& plan, double centreX, double centreY, double halfY, double lowest,
                 double highest, double ellipsoidZ, StartCamera& camera) {
  constexpr double kPi = 3.14159265358979323846;
  const double middle = (lowest + highest) / 2;
  const double distance = 0.6 * halfY; // to the centre; 0.36 of the ellipsoid's reach
  // Up to 0.7 of the ellipsoid's height: 0.36 + 0.49 < 1.
  double rise = std::min(0.7 * ellipsoidZ, distance * std::tan(30 * kPi / 180));
  rise = std::max(rise, (highest - middle) + 300);
  if (!toLatLon(plan, centreX, centreY - distance, camera.lat, camera.lon))
    return false;
  camera.height = middle + rise;
  camera.heading = 0;
  camera.pitch = 90 - std::atan2(rise, distance) * 180 / kPi;
  camera.reach = std::hypot(distance, rise);
  return true;
}

// The point the start view looks at, `reach` metres along its line of
// sight, as a place: a flight to a place ends looking at it from the
// place's distance, and a jump there backs off by that distance along the
// place's own heading and pitch, which are the line's as seen from that
// point (a few kilometres away the ground's normal and north turn a
// little), so the jump lands on the start camera itself. The viewer's
// globe is its sphere.
struct AimedPlace {
  double lat = 0, lon = 0, height = 0;
  double heading = 0, pitch = 0, distance = 0;
};

AimedPlace aimedPlace(const StartCamera& camera, double reach) {
  constexpr double kPi = 3.14159265358979323846;
  const trDatum& globe = trDatum::defaultDatum();
  const GeodCoordT<double> from(camera.lat, camera.lon);
  const double heading = camera.heading * kPi / 180, below = (90 - camera.pitch) * kPi / 180;
  const Vector3<double> level =
      globe.getNorthVector(from) * std::cos(heading) + globe.getEastVector(from) * std::sin(heading);
  const Vector3<double> sight =
      (level * std::cos(below) - globe.getNormalVector(from) * std::sin(below)).normalized();
  const Vector3<double> point = globe.toCartesian(from, camera.height) + sight * reach;
  AimedPlace place;
  const GeodCoordT<double> at = globe.toGeodetic(point, place.height);
  place.lat = at.lat;
  place.lon = at.lon;
  place.heading = std::atan2(sight.dot(globe.getEastVector(at)), sight.dot(globe.getNorthVector(at))) * 180 / kPi;
  place.pitch = std::acos(std::max(-1.0, std::min(1.0, -sight.dot(globe.getNormalVector(at))))) * 180 / kPi;
  place.distance = reach;
  return place;
}

// The dataset configuration the viewer opens: the terrain folder and one
// region over the dataset, with a start camera above its centre and a
// boundary ellipsoid around it.
// A region's internal name: the INI group and the interface's handle, so
// only letters, digits and "_.-"; the texts keep the name as given.
std::string sectionOf(const std::string& name) {
  std::string section;
  for (const char c : name)
    section += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' ? c : '_';
  return section.empty() ? std::string("region") : section;
}

// The region list the region services read: the one region over the
// dataset, with its texts in every language the interface ships, its start
// camera, its boundary ellipsoid and its place on the overview map.
bool writeRegions(const std::string& path, const std::string& name, const std::string& dataset,
                  const GridPlan& plan, const StartCamera& camera, double centreX, double centreY, double centreZ,
                  double halfX, double halfY, double halfZ, std::string& error) {
  std::ofstream out(path);
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  out << std::setprecision(15);
  const std::string section = sectionOf(name);
  out << "# Regions file written by korvane-dataset-builder: the one region over " << dataset << "\n"
      << "\n[" << section << "]\n"
      << "NAME = " << section << "\n"
      << "REGION_NAME = " << section << "\n"
      << "CATEGORY = trekking\n"
      << "LOCAL_DATASET = " << dataset << "\n"
      << "LOCAL_DATASET_ENCRYPTION = 0\n"
      << "TERRAIN_STYLES = summer=texturemap\n";
  for (const char* suffix : {"", "_DE", "_EN", "_IT"})
    out << "TITLE" << suffix << " = " << name << "\n"
        << "DISPLAY_NAME" << suffix << " = " << name << "\n";
  out << "CAMERA_POS = (" << camera.lat << ", " << camera.lon << ", " << camera.height << ")\n"
      << "CAMERA_HEADING = " << camera.heading << "\n"
      << "CAMERA_PITCH = " << camera.pitch << "\n"
      << "ELLIPSOID_UTM = " << plan.utmZone << "\n"
      << "ELLIPSOID_CENTER = (" << centreX << ", " << centreY << ", " << centreZ << ")\n"
      << "ELLIPSOID_LENGTHX = " << halfX << "\n"
      << "ELLIPSOID_LENGTHY = " << halfY << "\n"
      << "ELLIPSOID_LENGTHZ = " << halfZ << "\n"
      << "MAP_MARKER_POS = (" << plan.center.lat << ", " << plan.center.lon << ")\n"
      << "SORT_INDEX = 0\n";
  out.close();
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// `ownRegionsPath`: where the build's own regions file is written
// (`regionsFile` names it where it lands), with the region over the dataset; the viewer then starts
// in that region, and its first place is the region's start view, which the
// terrain snapshot draws too.
bool writeConfiguration(const std::string& path, const std::string& name, const std::string& dataset,
                        const std::string& regionsFile, const std::string& ownRegionsPath,
                        const std::string& imageDir, const GridPlan& plan, float lowest, float highest,
                        double highestX, double highestY, const std::string& isoFile, std::string& error) {
  const bool ownRegions = !ownRegionsPath.empty();
  const GridDescription& grid = plan.grid;
  const double halfX = grid.unitScaleX * grid.samplesX() / 2;
  const double halfY = -grid.unitScaleY * grid.samplesY() / 2;
  const double centreX = grid.originX + halfX, centreY = grid.originY - halfY;
  const double ellipsoidZ = std::max(1000.0, double(highest - lowest) + 5000.0);
  StartCamera camera;
  if (!startCamera(plan, centreX, centreY, halfY, lowest, highest, ellipsoidZ, camera)) {
    error = "cannot place the start camera in UTM zone " + std::to_string(plan.utmZone);
    return false;
  }
  // The region's own place "Highest point" looks at its highest sample;
  // the one place of a region list given looks at the centre.
  double placeLat = plan.center.lat, placeLon = plan.center.lon;
  if (ownRegions && !toLatLon(plan, highestX, highestY, placeLat, placeLon)) {
    error = "cannot place the highest point in UTM zone " + std::to_string(plan.utmZone);
    return false;
  }
  std::ofstream out(path);
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  out << std::setprecision(15);
  out << "# Dataset configuration written by korvane-dataset-builder\n"
      // What the viewer needs to open this file itself (--configuration-file).
      << "PACKAGENAME = " << name << "\n"
      << "DISPLAY_NAME = " << name << "\n"
      << "TERRAIN_NAME_0 = " << name << "\n";
  // The program's pictures: the compass and the sky box's faces, without
  // which the sky is one plain colour with no horizon.
  if (!imageDir.empty()) {
    out << "IMAGE_DIR = " << imageDir << "\n";
    const char* const faces[] = {"dn", "up", "ft", "bk", "lf", "rt"};
    for (int face = 0; face < 6; ++face)
      out << "SKYBOX_IMAGE_" << face << " = skybox_summer_" << faces[face] << ".png\n";
  }
  out << "TERRAIN_DIR = .\n"
      // The ground the camera keeps above: the dataset's own heights.
      << "ISO_SURFACE_FILE_0 = " << isoFile << "\n"
      << "ISO_SURFACE_HEIGHT_0 = 0\n"
      << "ISO_ENCRYPTED_0 = 1\n";
  if (!regionsFile.empty())
    out << "DYNAMIC_REGIONS_CONFIG_FILE = " << regionsFile << "\n";
  if (ownRegions)
    out << "DEFAULT_REGION = " << sectionOf(name) << "\n";
  // Region selection buttons, named in every language the interface ships
  // (a language without a name has no button at all). With the build's own
  // region first the region itself: the point its start view looks at, the
  // region's middle, from as far back as the start camera stands. A jump
  // there, as at the viewer's start, backs off to the start camera; a
  // flight ends looking at the middle from that distance, the point's
  // height above the ground there. Then a flight to the highest point,
  // looking down at it; a jump there stands the flight's distance back
  // from it, not on the summit itself.
  out << "\n[FLASH_BUTTONS]\n";
  int place = 0;
  if (ownRegions) {
    const AimedPlace middle = aimedPlace(camera, camera.reach);
    out << "NAME_DE_0 = " << name << "\n"
        << "NAME_EN_0 = " << name << "\n"
        << "NAME_IT_0 = " << name << "\n"
        << "INTERNAL_NAME_0 = " << sectionOf(name) << "\n"
        << "FLYTO_POSITION_0 = (" << middle.lat << ", " << middle.lon << ", " << middle.height << ")\n"
        << "FLYTO_ROTATION_0 = (0, " << middle.pitch << ", " << middle.heading << ")\n"
        << "FLYTO_DISTANCE_0 = " << middle.distance << "\n";
    place = 1;
  }
  const std::string n = std::to_string(place);
  out << "NAME_DE_" << n << " = " << (ownRegions ? "Höchster Punkt" : name) << "\n"
      << "NAME_EN_" << n << " = " << (ownRegions ? "Highest point" : name) << "\n"
      << "NAME_IT_" << n << " = " << (ownRegions ? "Punto più alto" : name) << "\n"
      << "INTERNAL_NAME_" << n << " = " << (ownRegions ? sectionOf(name) + "-highest" : name) << "\n"
      << "FLYTO_POSITION_" << n << " = (" << placeLat << ", " << placeLon << ", " << double(highest) << ")\n"
      << "FLYTO_ROTATION_" << n << " = (0, 45, 0)\n"
      << "FLYTO_DISTANCE_" << n << " = 3000\n"
      << "FLYTO_ROTATION_FIX = 1\n"
      << "ADJUST_POSITION_WITH_DISTANCE = 1\n";
  out << "\n[" << sectionOf(name) << "]\n"
      << "NAME = " << sectionOf(name) << "\n"
      << "REGION_NAME = " << sectionOf(name) << "\n"
      << "LOCAL_DATASET = " << dataset << "\n"
      << "CAMERA_POS = (" << camera.lat << ", " << camera.lon << ", " << camera.height << ")\n"
      << "CAMERA_HEADING = " << camera.heading << "\n"
      << "CAMERA_PITCH = " << camera.pitch << "\n"
      << "ELLIPSOID_UTM = " << plan.utmZone << "\n"
      << "ELLIPSOID_CENTER = (" << centreX << ", " << centreY << ", "
      << (double(lowest) + double(highest)) / 2 << ")\n"
      << "ELLIPSOID_LENGTHX = " << halfX << "\n"
      << "ELLIPSOID_LENGTHY = " << halfY << "\n"
      << "ELLIPSOID_LENGTHZ = " << ellipsoidZ << "\n";
  out.close();
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return !ownRegions || writeRegions(ownRegionsPath, name, dataset, plan, camera, centreX, centreY,
                                     (double(lowest) + double(highest)) / 2, halfX, halfY, ellipsoidZ, error);
}

// The collision ground: the grid's heights as an engine iso file of raw
// samples, georeferenced in the grid's UTM zone with sample (0, 0) at the
// centre of pixel (0, 0). The 16 bits span the lowest to the highest height.
// Written a band of rows at a time, `progress` told the share done.
bool writeIsoSurface(const std::string& path, const GridPlan& plan, const ScratchRaster& heights,
                     double lowest, double highest, const std::function<void(double)>& progress,
                     std::string& error) {
  // At least a centimetre per step; flat regions need no finer one.
  const double scale = std::max(0.01, (highest - lowest) / 65535.0);
  const GridDescription& grid = plan.grid;
  const double gt[6] = {grid.originX - grid.unitScaleX / 2, grid.unitScaleX, 0.0,
                        grid.originY - grid.unitScaleY / 2, 0.0, grid.unitScaleY};
  // The reader subtracts the offset: height = sample * scale - offset.
  const IsoHeader header = isofile::makeHeader("isos", int(heights.columns()), int(heights.rows()), gt,
                                               scale, -lowest, plan.targetWkt);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const isofile::Bytes head = isofile::writeSingleImageRaw(header, {});
  out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  const unsigned columns = heights.columns(), rows = heights.rows();
  const unsigned bandRows = std::max(1u, (1u << 20) / std::max(1u, columns));
  std::vector<float> values;
  std::vector<unsigned char> bytes;
  std::uint32_t index = 0; // the words are scrambled by their place in the file
  for (unsigned first = 0; first < rows && out; first += bandRows) {
    const unsigned count = std::min(bandRows, rows - first);
    if (!heights.readRows(first, count, values, error))
      return false;
    bytes.resize(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto sample = static_cast<std::uint16_t>(
          std::clamp(std::lround((values[i] - lowest) / scale), 0L, 65535L));
      const std::uint16_t word = isofile::scrambleWord(sample, index++);
      bytes[2 * i] = static_cast<unsigned char>(word & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (progress)
      progress(double(first + count) / rows);
  }
  out.close();
  if (!out) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The builder's scratch rasters as the dataset writer's source.
class ScratchSource : public TerrainDatasetSource {
public:
  ScratchSource(const ScratchRaster& heights, const ScratchRaster* texture)
      : m_heights(heights), m_texture(texture) {}
  unsigned heightColumns() const override { return m_heights.columns(); }
  unsigned heightRows() const override { return m_heights.rows(); }
  bool readHeights(unsigned first, unsigned count, std::vector<float>& heights,
                   std::string& error) const override {
    return m_heights.readRows(first, count, heights, error);
  }
  bool textured() const override { return m_texture != nullptr; }
  unsigned textureWidth() const override { return m_texture ? m_texture->columns() : 0; }
  unsigned textureHeight() const override { return m_texture ? m_texture->rows() : 0; }
  bool readTexture(unsigned first, unsigned count, std::vector<std::uint8_t>& rgb,
                   std::string& error) const override {
    return m_texture->readRows(first, count, rgb, error);
  }

private:
  const ScratchRaster& m_heights;
  const ScratchRaster* m_texture;
};

} // namespace

DatasetBuilder::DatasetBuilder(BuildOptions options) : m_options(std::move(options)) {}

void DatasetBuilder::report(const std::string& stage, unsigned done, unsigned total) {
  if (m_options.quiet || total == 0)
    return;
  const int percent = int(100.0 * done / total);
  if (stage == m_lastStage && percent / 10 == m_lastPercent / 10 && done != total)
    return;
  m_lastStage = stage;
  m_lastPercent = percent;
  std::printf("[%3d%%] %s (%u of %u cells)\n", percent, stage.c_str(), done, total);
  std::fflush(stdout);
}

void DatasetBuilder::reportFraction(const std::string& stage, double fraction) {
  if (m_options.quiet)
    return;
  const int percent = int(100.0 * std::clamp(fraction, 0.0, 1.0));
  if (stage == m_lastStage && percent / 10 == m_lastPercent / 10 && percent != 100)
    return;
  if (stage == m_lastStage && percent == m_lastPercent)
    return;
  m_lastStage = stage;
  m_lastPercent = percent;
  std::printf("[%3d%%] %s\n", percent, stage.c_str());
  std::fflush(stdout);
}

void DatasetBuilder::step(const std::string& what) {
  if (m_options.quiet)
    return;
  std::printf("%s\n", what.c_str());
  std::fflush(stdout);
}

void DatasetBuilder::note(BuildResult& result, const std::string& line) {
  result.notes.push_back(line);
  step(line);
}

void DatasetBuilder::warn(BuildResult& result, const std::string& line) {
  result.notes.push_back("warning: " + line);
  if (!m_options.quiet)
    std::fprintf(stderr, "warning: %s\n", line.c_str());
}

bool DatasetBuilder::run(BuildResult& result, std::string& error) {
  if (m_options.dem.empty() || m_options.output.empty()) {
    error = "an elevation model and an output path are needed";
    return false;
  }
  auto powerOfTwo = [](unsigned v, unsigned lowest, unsigned highest) {
    return v >= lowest && v <= highest && (v & (v - 1)) == 0;
  };
  if (!GridDescription::isValidPatchSize(
          m_options.patchSize.value_or(GridDescription::kDefaultPatchSize)) ||
      !powerOfTwo(m_options.textureSize, 4, 4096)) {
    error = "patch and texture sizes are powers of two (patches 2 to 1024, textures 4 to 4096)";
    return false;
  }
  const boost::filesystem::path output(m_options.output);
  const std::string name = m_options.name.empty() ? output.filename().string() : m_options.name;

  GdalInput input(m_options);
  // GDAL may report from its worker threads.
  auto progressMutex = std::make_shared<std::mutex>();
  input.setProgress([this, progressMutex](const std::string& stage, double fraction) {
    std::lock_guard<std::mutex> lock(*progressMutex);
    reportFraction(stage, fraction);
  });
  GridPlan plan;
  if (!input.open(error) || !input.plan(plan, error))
    return false;
  for (const std::string& line : plan.notes)
    note(result, line);
  if (!m_options.quiet)
    std::printf("Region: %u x %u patches of %u samples, %.2f x %.2f m per sample, UTM zone %d%s\n",
                plan.grid.tilesX, plan.grid.tilesY, plan.grid.patchSize, plan.grid.unitScaleX,
                -plan.grid.unitScaleY, plan.utmZone, plan.southern ? " south" : "");

  // Scratch files of the texture go beside the output too.
  boost::system::error_code ec;
  if (output.has_parent_path())
    boost::filesystem::create_directories(output.parent_path(), ec);

  step("Reprojecting the heights");
  // Heights and texture go to scratch files beside the output and through
  // memory a band at a time, so that a large region fits.
  ScratchRaster heights(plan.grid.samplesX() + 1, plan.grid.samplesY() + 1, sizeof(float), "heights");
  if (!input.warpHeights(plan, heights, error))
    return false;
  const float lowest = input.lowestHeight(), highest = input.highestHeight();
  result.filledSamples = input.filledSamples();
  if (result.filledSamples)
    note(result, "Filled " + std::to_string(result.filledSamples) +
                     (plan.padded ? " height samples past the elevation model's edges and in its no-data holes"
                                  : " height samples in no-data holes of the elevation model") +
                     " from their neighbourhood");

  std::unique_ptr<ScratchRaster> texture;
  if (m_options.textures) {
    step(m_options.image.empty() ? "Shading and colouring the texture"
                                 : "Reprojecting the image");
    texture = std::make_unique<ScratchRaster>(plan.grid.tilesX * m_options.textureSize,
                                              plan.grid.tilesY * m_options.textureSize, 3, "texture");
    if (!input.renderTexture(plan, m_options.textureSize, *texture, error))
      return false;
    result.imageCoverage = input.imageCoverage();
    if (result.imageCoverage < 1) {
      char share[32];
      std::snprintf(share, sizeof share, "%.1f%%", std::floor(1000 * result.imageCoverage) / 10);
      warn(result, "the image covers only " + std::string(share) +
                       " of the region; the texture is black elsewhere");
    }
  }

  TerrainDatasetSpec spec;
  spec.grid = plan.grid;
  spec.comment = "Made by korvane-dataset-builder from " + m_options.dem;
  spec.inputDataset = boost::filesystem::path(m_options.dem).filename().string();
  spec.textureSize = m_options.textureSize;
  spec.textureFormat = m_options.textureFormat == "raw" ? TerrainDatasetSpec::TextureFormat::Raw
                                                        : TerrainDatasetSpec::TextureFormat::Dxt1;
  spec.boundingBoxFormat = m_options.bbFormat == "sparse"
                               ? TerrainDatasetSpec::BoundingBoxFormat::Sparse
                               : TerrainDatasetSpec::BoundingBoxFormat::Compressed;
  spec.container = m_options.container == "multi-indexed"
                       ? quadtree::ContainerFormat::MultiIndexedSparse
                       : quadtree::ContainerFormat::Clustered;

  TerrainDatasetWriter writer(spec);
  if (!writer.write(m_options.output, ScratchSource(heights, texture.get()),
                    [this](const std::string& stage, unsigned done, unsigned total) {
                      report("writing " + stage, done, total);
                    },
                    error))
    return false;
  texture.reset(); // written: its scratch file goes
  step("Writing the collision ground and the configuration");
  const std::string isoPath = m_options.output + "-iso.fld";
  if (!writeIsoSurface(isoPath, plan, heights, lowest, highest,
                       [this](double fraction) { reportFraction("writing the collision ground", fraction); },
                       error))
    return false;
  // Without a regions file given, the build's own beside the output,
  // named by where it lands: the viewer looks a relative name up among its
  // own files, not beside the configuration.
  const bool ownRegions = m_options.regionsFile.empty();
  std::string regionsFile = m_options.regionsFile;
  if (ownRegions) {
    const std::string landed = m_options.finalOutput.empty() ? m_options.output : m_options.finalOutput;
    regionsFile = boost::filesystem::absolute(landed + "-regions.ini").lexically_normal().string();
  }
  const std::string dataset = output.filename().string();
  if (!writeConfiguration(m_options.output + ".ini", name, dataset, regionsFile,
                          ownRegions ? m_options.output + "-regions.ini" : std::string(), m_options.imageDir,
                          plan, lowest, highest, input.highestSampleX(), input.highestSampleY(),
                          boost::filesystem::path(isoPath).filename().string(), error))
    return false;
  if (!m_options.models.empty()) {
    step("Placing the models");
    // A few heights under each box, read one by one.
    std::string readError;
    const auto at = [&heights, &readError](unsigned column, unsigned row) {
      std::vector<float> samples;
      if (!heights.readRows(row, 1, samples, readError))
        return 0.0f;
      return samples[column];
    };
    if (!lodmesh::writeBoxModels(m_options.output + "-models", plan.grid, heights.columns(), heights.rows(), at,
                                 m_options.models, error))
      return false;
    if (!readError.empty()) {
      error = readError;
      return false;
    }
  }
  result.models = unsigned(m_options.models.size());

  result.levels = writer.levels();
  result.cells = writer.cellsWritten();
  result.grid = plan.grid;
  result.utmZone = plan.utmZone;
  return true;
}

} // namespace datasetbuilder
