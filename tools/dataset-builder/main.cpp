// korvane-dataset-builder: makes a local terrain dataset from an elevation
// model (anything GDAL reads) and an optional image.
//
//   korvane-dataset-builder --dem trinidad.nc --source-srs EPSG:4326
//       --z-scale 0.3048 --center 37.5775,-105.4856 --tiles 8 -o out/blanca
//
// writes out/blanca.wb, out/blanca.bb, out/blanca.ini and the regions file
// out/blanca-regions.ini. Engine information
// lines only with --verbose; warnings and errors always.

#include "DatasetBuilder.h"
#include "StagedOutput.h"
#include "ToolCommandLine.h"
#include "tools/ToolLogging.h"

#include <boost/program_options.hpp>
#include <cpl_error.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace po = boost::program_options;
using datasetbuilder::BuildOptions;

namespace {

// GDAL's failures reach the user inside the builder's own one-line reasons
// (from CPLGetLastErrorMsg); printed by GDAL too they would come twice, the
// first time as a bare "ERROR 4:". Its warnings are still shown.
void reportGdalWarnings(CPLErr level, CPLErrorNum, const char* message) {
  if (level == CE_Warning)
    std::fprintf(stderr, "warning: %s\n", message);
}

// The viewer's pictures beside this program: installed, in
// <prefix>/share/korvane/images; in a build tree, where the build draws them.
std::string viewerImages() {
  // The error_code forms keep a missing link or folder from throwing; the search just goes on to
  // the next place.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two steps up from the program: /opt/x/bin/tool looks in /opt/x/share/korvane/images.
    const std::filesystem::path installed = self.parent_path().parent_path() / "share/korvane/images";
    if (std::filesystem::is_directory(installed, ec))
      return installed.string();
  }
  if (std::filesystem::is_directory(KORVANE_BUILD_IMAGE_DIR, ec))
    return KORVANE_BUILD_IMAGE_DIR;
  // Neither folder exists; the build goes on with an empty image folder.
  return std::string();
}

// "a,b" or "a" (then b = a).
bool parsePair(const std::string& text, double& a, double& b) {
  // Reads numbers off a stream, so "2000" gives 2000 and 2000, and "2000,1500" gives both. A wrong
  // separator or a missing second number fails.
  std::istringstream in(text);
  char comma = 0;
  if (!(in >> a))
    return false;
  if (in >> comma) {
    if (comma != ',' || !(in >> b))
      return false;
  } else {
    b = a;
  }
  // Only trailing blanks may follow: "1,2 " passes, "1,2x" does not.
  return in.eof() || (in >> std::ws).eof();
}

// "LAT,LON[,SIZE[,HEIGHT]]"
bool parseModel(const std::string& text, lodmesh::BoxPlacement& box) {
  // Fills the values from the left and leaves the box's own size and height where the text stops.
  // "37.5,-105.4" ends with n = 2 and keeps both defaults; box is changed only on success.
  std::istringstream in(text);
  double values[4] = {0, 0, box.size, box.height};
  int n = 0;
  char comma = ',';
  // The loop goes on only after a comma. A fifth value leaves its comma read and text behind it,
  // so the end-of-text test below refuses it.
  while (n < 4 && comma == ',' && in >> values[n]) {
    ++n;
    if (!(in >> comma))
      break;
  }
  if (n < 2 || !in.eof() || values[2] <= 0 || values[3] <= 0)
    return false;
  box.lat = values[0];
  box.lon = values[1];
  box.size = float(values[2]);
  box.height = float(values[3]);
  return true;
}

} // namespace

// Turns the command line into BuildOptions, checks it, builds into a staging place and commits the
// result. The checks come before staging, so a refused option leaves no output behind. Each
// failure returns at once with the code the command line object gives.
int main(int argc, char** argv) {
  toolcli::ToolCommandLine cli("korvane-dataset-builder", "--dem FILE [options] -o OUTPUT");
  BuildOptions o;
  // Options with optional parts are taken as text and parsed after the command line; an empty
  // string means the option was not given.
  std::string center, size, tiles, spacing;
  std::vector<std::string> models;
  // Kept apart from o, because 0 is a valid no-data value: only vm.count() tells a given 0 from no
  // option.
  double noData = 0;
  unsigned patchSize = 0;
  po::options_description options("Options");
  options.add_options()
      ("dem", po::value(&o.dem)->required(), "elevation model (any raster GDAL reads)")
      ("image", po::value(&o.image), "georeferenced image for the texture instead of the "
                                     "hillshade over height colours")
      ("source-srs", po::value(&o.sourceSrs), "spatial reference of the DEM (and image) when "
                                              "they carry none, e.g. EPSG:4326")
      ("z-scale", po::value(&o.zScale), "heights to metres (0.3048 for feet)")
      ("nodata", po::value(&noData), "the DEM's no-data value, overriding its own")
      ("center", po::value(&center), "centre LAT,LON in degrees (any longitude: -170 and 190 "
                                     "are one); becomes a grid vertex (default: the DEM's "
                                     "centre)")
      ("size", po::value(&size), "WIDTH[,HEIGHT] of the region in metres (default: the whole "
                                 "DEM, padded to whole patches)")
      ("tiles", po::value(&tiles), "NX[,NY] finest patches; overrides --size")
      ("spacing", po::value(&spacing), "DX[,DY] metres per sample (default: the DEM's own "
                                       "pixel size at the centre)")
      ("utm-zone", po::value(&o.utmZone), "UTM zone (default: the zone of the centre)")
      ("patch-size", po::value(&patchSize), "samples per patch side, a power of two (default: "
                                            "64, less for a small DEM)")
      ("resampling", po::value(&o.resampling), "nearest, bilinear or cubic")
      ("texture-size", po::value(&o.textureSize), "texels per cell side")
      ("texture-format", po::value(&o.textureFormat), "dxt1 or raw")
      ("no-texture", "write no texture channel")
      ("bb-format", po::value(&o.bbFormat), "compressed or sparse bounding boxes")
      ("container", po::value(&o.container), "clustered or multi-indexed")
      ("z-factor", po::value(&o.zFactor), "vertical step of the finest level in metres")
      ("name", po::value(&o.name), "dataset and region name (default: the output's name)")
      ("regions-file", po::value(&o.regionsFile),
       "regions file the dataset configuration names (DYNAMIC_REGIONS_CONFIG_FILE; default: "
       "<output>-regions.ini, written with the one region over the dataset)")
      ("model", po::value(&models)->composing(),
       "LAT,LON[,SIZE[,HEIGHT]]: a textured box standing on the terrain, SIZE metres square "
       "(200) and HEIGHT metres tall (100), into <output>-models.wb and .bb; repeatable")
      ("output,o", po::value(&o.output)->required(), "output path without suffix")
      ("quiet,q", "no progress output")
      ("verbose,v", "show the engine's information lines too");
  po::variables_map vm;
  if (const auto exit = cli.parse(argc, argv, options, vm))
    return *exit;
  o.textures = vm.count("no-texture") == 0;
  o.quiet = vm.count("quiet") != 0;
  toollog::showEngineInfo(vm.count("verbose") != 0);
  // Set before the builder runs, so that GDAL's messages during the build go through it.
  CPLSetErrorHandler(reportGdalWarnings);
  o.imageDir = viewerImages();
  if (vm.count("nodata"))
    o.noData = noData;
  if (vm.count("patch-size"))
    o.patchSize = patchSize;
  // Drops the leading "--" to find the option's text in vm, so it serves only options stored as
  // std::string; as<>() throws for others.
  const auto bad = [&](const std::string& option, const std::string& form) {
    return cli.refuse(option, "expected " + form + ", not '" + vm[option.substr(2)].as<std::string>() + "'");
  };
  const auto badChoice = [&](const std::string& option, const std::string& choices) {
    return cli.refuse(option, "must be " + choices);
  };
  if (!center.empty()) {
    datasetbuilder::LatLon c;
    // The comma is asked for separately, because parsePair would take "45" as latitude and
    // longitude 45.
    if (!parsePair(center, c.lat, c.lon) || center.find(',') == std::string::npos)
      return bad("--center", "LAT,LON");
    // Written as a negated pass so that NaN is refused too. The longitude need only be finite, as
    // values past 180 are allowed.
    if (!(std::fabs(c.lat) <= 90) || !std::isfinite(c.lon))
      return cli.refuse("--center", "the latitude must lie between -90 and 90 degrees");
    o.center = c;
  }
  if (!size.empty() && !parsePair(size, o.width, o.height))
    return bad("--size", "WIDTH[,HEIGHT]");
  // NaN fails every comparison, so each test is put the way it passes.
  if (!size.empty() && !(o.width > 0 && o.height > 0 && std::isfinite(o.width) && std::isfinite(o.height)))
    return cli.refuse("--size", "must be positive metres, not '" + size + "'");
  if (!spacing.empty() && !parsePair(spacing, o.spacingX, o.spacingY))
    return bad("--spacing", "DX[,DY]");
  if (!spacing.empty() &&
      !(o.spacingX > 0 && o.spacingY > 0 && std::isfinite(o.spacingX) && std::isfinite(o.spacingY)))
    return cli.refuse("--spacing", "must be positive metres, not '" + spacing + "'");
  if (!tiles.empty()) {
    double x = 0, y = 0;
    // Compared as doubles before the conversion, since 0.5 would become 0 tiles.
    if (!parsePair(tiles, x, y) || x < 1 || y < 1)
      return bad("--tiles", "NX[,NY] of at least 1");
    o.tilesX = unsigned(x);
    o.tilesY = unsigned(y);
  }
  if (o.resampling != "nearest" && o.resampling != "bilinear" && o.resampling != "cubic")
    return badChoice("--resampling", "nearest, bilinear or cubic");
  if (o.textureFormat != "dxt1" && o.textureFormat != "raw")
    return badChoice("--texture-format", "dxt1 or raw");
  if (o.bbFormat != "compressed" && o.bbFormat != "sparse")
    return badChoice("--bb-format", "compressed or sparse");
  if (o.container != "clustered" && o.container != "multi-indexed")
    return badChoice("--container", "clustered or multi-indexed");
  if (!(o.zScale > 0) || !std::isfinite(o.zScale))
    return cli.refuse("--z-scale", "must be a positive factor");
  if (!(o.zFactor > 0) || !std::isfinite(o.zFactor))
    return cli.refuse("--z-factor", "must be a positive number of metres");
  // Checked only when given, so the unset value, which stands for the centre's zone, is not
  // refused.
  if (vm.count("utm-zone") && (o.utmZone < 1 || o.utmZone > 60))
    return cli.refuse("--utm-zone", "must lie between 1 and 60");
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32. The
  // test against 2 is needed as well, because 0 and 1 pass the bit test.
  if (vm.count("patch-size") && (patchSize < 2 || (patchSize & (patchSize - 1)) != 0))
    return cli.refuse("--patch-size", "must be a power of two of at least 2");
  if (o.textureSize < 1)
    return cli.refuse("--texture-size", "must be at least 1");
  for (const std::string& text : models) {
    // A fresh box each time, so a size given for one model does not carry over to the next.
    lodmesh::BoxPlacement box;
    if (!parseModel(text, box))
      return cli.refuse("--model", "expected LAT,LON[,SIZE[,HEIGHT]] with positive SIZE and HEIGHT, not '" +
                                       text + "'");
    o.models.push_back(box);
  }
  // Must follow the check above, which knows only the user's word "nearest" and would refuse
  // "near".
  if (o.resampling == "nearest")
    o.resampling = "near"; // GDAL's name

  // Written beside the output and put in place when complete.
  toolcli::StagedOutput staged(cli.tool());
  std::string error;
  if (!staged.prepare(toolcli::StagedOutput::folderOf(o.output), error))
    return cli.fail(error);
  const std::string output = o.output;
  // o.output is about to point into the staging place, so the path the user asked for is kept here
  // for the builder.
  o.finalOutput = output;
  o.output = staged.path(toolcli::StagedOutput::nameOf(output));
  datasetbuilder::DatasetBuilder builder(o);
  datasetbuilder::BuildResult result;
  // Successful calls do not clear errno, so a value left from before the build could pass for the
  // reason of a failure.
  errno = 0;
  if (!builder.run(result, error)) {
    // The engine's writers say what failed; the system says why.
    const int reason = errno;
    // Adds the reason only to a "cannot ..." message that has none: "cannot write x" gains ": "
    // and the system's text, while ScratchRaster's errors already carry theirs.
    if (reason && error.compare(0, 7, "cannot ") == 0 && error.find(": ") == std::string::npos)
      error += ": " + toolcli::systemError(reason);
    return cli.fail(staged.unstage(error));
  }
  // Large outputs take seconds to reach the disk; say how far they are.
  int shown = -1;
  const auto flushed = [&](std::uint64_t done, std::uint64_t total) {
    // Whole tenths, rounded down: 35 of 100 bytes gives 3, shown as 30%. An empty total counts as
    // done and avoids dividing by zero.
    const int tenth = total ? int(10 * done / total) : 10;
    if (tenth == shown)
      return;
    shown = tenth;
    std::printf("[%3d%%] writing to the disk (%.1f of %.1f MB)\n", 10 * tenth, double(done) / (1 << 20),
                double(total) / (1 << 20));
    // Output to a pipe is held back in a buffer; flushing shows each line while the disk is still
    // busy.
    std::fflush(stdout);
  };
  // With --quiet an empty function is passed, so no progress is printed.
  if (!staged.commit(error, o.quiet ? toolcli::StagedOutput::Progress() : flushed))
    return cli.fail(staged.unstage(error));
  // The user's own path again, for the messages below.
  o.output = output;
  if (!o.quiet)
    std::printf("Wrote %s.wb, .bb and .ini: %u levels, %u cells\n", o.output.c_str(),
                result.levels, result.cells);
  // With --regions-file the default regions file is not the one named, so this line is left out.
  if (!o.quiet && o.regionsFile.empty())
    std::printf("Wrote %s-regions.ini: the region the viewer starts in, at its start view\n", o.output.c_str());
  if (!o.quiet && result.models)
    std::printf("Wrote %s-models.wb and .bb: %u boxes\n", o.output.c_str(), result.models);
  return 0;
}
