// The dataset builder on a large elevation model: a generated 8000 x 8000
// (64 megasample) DEM in geographic coordinates, built into a textured
// dataset with one texel per sample, against the anchor: gdalwarp of the
// same DEM into the same UTM zone, then gdaldem hillshade of the result,
// the two GDAL programs that do the reprojection and shading alone.
//
// Both run as child processes on the same machine, one after the other, so
// each run's peak memory (the child's maximum resident set) is its own:
// the counter "peak_MB". The DEM is made once per program run, before the
// clock, in a scratch folder that goes at exit.

#include "bench/AnchorRatioReporter.h"

#include <benchmark/benchmark.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 8000;
constexpr double kArcSecond = 1.0 / 3600.0;

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "korvane-dataset-bench-XXXXXX").string();
    if (::mkdtemp(&pattern[0]))
      dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty())
      fs::remove_all(dir, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Ridges and valleys a few kilometres across over a broad rise: steep
// enough that shading has work on every sample.
float heightAt(int column, int row) {
  const double x = column, y = row;
  return float(1800 + 700 * std::sin(x / 61.0) * std::cos(y / 47.0) + 450 * std::sin((x + 2 * y) / 293.0) +
               0.02 * (x + y));
}

// Writes the DEM (GeoTIFF, Float32, 1 arc-second, WGS84) once; empty on failure.
const std::string& demPath() {
  static const std::string path = [] {
    GDALAllRegister();
    if (scratch().dir.empty())
      return std::string();
    const std::string file = (scratch().dir / "dem.tif").string();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    const char* options[] = {"TILED=YES", nullptr};
    GDALDatasetH dem = GDALCreate(driver, file.c_str(), kSide, kSide, 1, GDT_Float32, const_cast<char**>(options));
    if (!dem)
      return std::string();
    double gt[6] = {-106.5, kArcSecond, 0, 38.5, 0, -kArcSecond};
    GDALSetGeoTransform(dem, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(srs, "WGS84");
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(dem, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH band = GDALGetRasterBand(dem, 1);
    std::vector<float> rows(std::size_t(kSide) * 256);
    bool ok = true;
    for (int first = 0; first < kSide && ok; first += 256) {
      const int count = std::min(256, kSide - first);
      for (int r = 0; r < count; ++r)
        for (int c = 0; c < kSide; ++c)
          rows[std::size_t(r) * kSide + c] = heightAt(c, first + r);
      ok = GDALRasterIO(band, GF_Write, 0, first, kSide, count, rows.data(), kSide, count, GDT_Float32, 0, 0) ==
           CE_None;
    }
    GDALClose(dem);
    return ok ? file : std::string();
  }();
  return path;
}

struct ChildRun {
  bool ok = false;
  long peakKilobytes = 0;
};

// Runs the program with its output to /dev/null and waits for it.
ChildRun run(const std::vector<std::string>& arguments) {
  ChildRun result;
  std::vector<char*> argv;
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return result;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid)
    return result;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.peakKilobytes = usage.ru_maxrss;
  return result;
}

// The builder's zone for the DEM's centre (38.5 - 1.1, -106.5 + 1.1).
const char* const kTargetSrs = "EPSG:32613";

void BM_AnchorGdalwarpThenGdaldemHillshade(benchmark::State& state) {
  if (demPath().empty()) {
    state.SkipWithError("cannot write the DEM");
    return;
  }
  const std::string warped = (scratch().dir / "warped.tif").string();
  const std::string shaded = (scratch().dir / "shaded.tif").string();
  long peak = 0;
  for (auto _ : state) {
    fs::remove(warped);
    fs::remove(shaded);
    const ChildRun warp = run({"gdalwarp", "-q", "-t_srs", kTargetSrs, "-r", "bilinear", "-multi", "-wo",
                               "NUM_THREADS=ALL_CPUS", demPath(), warped});
    const ChildRun shade = run({"gdaldem", "hillshade", "-q", "-compute_edges", warped, shaded});
    if (!warp.ok || !shade.ok) {
      state.SkipWithError("gdalwarp or gdaldem failed");
      return;
    }
    peak = std::max({peak, warp.peakKilobytes, shade.peakKilobytes});
  }
  state.counters["peak_MB"] = double(peak) / 1024.0;
}

void BM_DatasetBuilder(benchmark::State& state) {
  if (demPath().empty()) {
    state.SkipWithError("cannot write the DEM");
    return;
  }
  const std::string output = (scratch().dir / "built" / "large").string();
  long peak = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(scratch().dir / "built", ec);
    // One texel per sample: patches of 64 samples with 64 texels a side.
    const ChildRun build = run({KORVANE_DATASET_BUILDER, "--dem", demPath(), "--texture-size", "64", "-o", output});
    if (!build.ok) {
      state.SkipWithError("the dataset builder failed");
      return;
    }
    peak = std::max(peak, build.peakKilobytes);
  }
  state.counters["peak_MB"] = double(peak) / 1024.0;
}

} // namespace

BENCHMARK(BM_AnchorGdalwarpThenGdaldemHillshade)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DatasetBuilder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  demPath(); // before any clock runs
  AnchorRatioReporter reporter("BM_AnchorGdalwarpThenGdaldemHillshade", "x_anchor");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
