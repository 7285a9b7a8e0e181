// korvane-dataset-builder: makes a local terrain dataset from an elevation
// model (anything GDAL reads) and an optional image.
//
//   korvane-dataset-builder --dem trinidad.nc --source-srs EPSG:4326
//       --z-scale 0.3048 --center 37.5775,-105.4856 --tiles 8 -o out/blanca
//
// writes out/blanca.wb, out/blanca.bb and out/blanca.ini. Engine information
// lines only with --verbose; warnings and errors always.

#include "DatasetBuilder.h"
#include "tools/ToolLogging.h"

#include <boost/program_options.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace po = boost::program_options;
using datasetbuilder::BuildOptions;

namespace {

// "a,b" or "a" (then b = a).
bool parsePair(const std::string& text, double& a, double& b) {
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
  return in.eof() || (in >> std::ws).eof();
}

// "LAT,LON[,SIZE[,HEIGHT]]"
bool parseModel(const std::string& text, lodmesh::BoxPlacement& box) {
  std::istringstream in(text);
  double values[4] = {0, 0, box.size, box.height};
  int n = 0;
  char comma = ',';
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

int main(int argc, char** argv) {
  BuildOptions o;
  std::string center, size, tiles, spacing;
  std::vector<std::string> models;
  double noData = 0;
  unsigned patchSize = 0;
  po::options_description options("korvane-dataset-builder options");
  options.add_options()
      ("help,h", "show this help")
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
      ("size", po::value(&size), "WIDTH[,HEIGHT] of the region in metres (default: as much "
                                 "of the DEM as fits around the centre)")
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
       "regions file the dataset configuration names (DYNAMIC_REGIONS_CONFIG_FILE)")
      ("model", po::value(&models)->composing(),
       "LAT,LON[,SIZE[,HEIGHT]]: a textured box standing on the terrain, SIZE metres square "
       "(200) and HEIGHT metres tall (100), into <output>-models.wb and .bb; repeatable")
      ("output,o", po::value(&o.output)->required(), "output path without suffix")
      ("quiet,q", "no progress output")
      ("verbose,v", "show the engine's information lines too");
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, options), vm);
    if (vm.count("help")) {
      std::cout << options << "\n";
      return 0;
    }
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "korvane-dataset-builder: " << e.what() << "\n" << options << "\n";
    return 2;
  }
  o.textures = vm.count("no-texture") == 0;
  o.quiet = vm.count("quiet") != 0;
  toollog::showEngineInfo(vm.count("verbose") != 0);
  if (vm.count("nodata"))
    o.noData = noData;
  if (vm.count("patch-size"))
    o.patchSize = patchSize;
  auto bad = [](const std::string& what) {
    std::cerr << "korvane-dataset-builder: bad " << what << "\n";
    return 2;
  };
  if (!center.empty()) {
    datasetbuilder::LatLon c;
    if (!parsePair(center, c.lat, c.lon) || center.find(',') == std::string::npos)
      return bad("--center (LAT,LON)");
    o.center = c;
  }
  if (!size.empty() && !parsePair(size, o.width, o.height))
    return bad("--size");
  if (!spacing.empty() && !parsePair(spacing, o.spacingX, o.spacingY))
    return bad("--spacing");
  if (!tiles.empty()) {
    double x = 0, y = 0;
    if (!parsePair(tiles, x, y) || x < 1 || y < 1)
      return bad("--tiles");
    o.tilesX = unsigned(x);
    o.tilesY = unsigned(y);
  }
  if (o.resampling != "nearest" && o.resampling != "bilinear" && o.resampling != "cubic")
    return bad("--resampling");
  if (o.textureFormat != "dxt1" && o.textureFormat != "raw")
    return bad("--texture-format");
  if (o.bbFormat != "compressed" && o.bbFormat != "sparse")
    return bad("--bb-format");
  if (o.container != "clustered" && o.container != "multi-indexed")
    return bad("--container");
  for (const std::string& text : models) {
    lodmesh::BoxPlacement box;
    if (!parseModel(text, box))
      return bad("--model (LAT,LON[,SIZE[,HEIGHT]])");
    o.models.push_back(box);
  }
  if (o.resampling == "nearest")
    o.resampling = "near"; // GDAL's name

  datasetbuilder::DatasetBuilder builder(o);
  datasetbuilder::BuildResult result;
  std::string error;
  if (!builder.run(result, error)) {
    std::cerr << "korvane-dataset-builder: " << error << "\n";
    return 1;
  }
  if (!o.quiet)
    std::printf("Wrote %s.wb, .bb and .ini: %u levels, %u cells\n", o.output.c_str(),
                result.levels, result.cells);
  if (!o.quiet && result.models)
    std::printf("Wrote %s-models.wb and .bb: %u boxes\n", o.output.c_str(), result.models);
  return 0;
}
